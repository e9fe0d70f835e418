"""The launcher's life: first start and its log, one launcher per session, close requests
that are refused, the end at logoff, and the panel's window (no taskbar button, its size)."""

import datetime as dt
import re

import pytest

from harness import (APP_CLASS, APP_TITLE, LAUNCHER_MUTEX, LOG_ENCODING, PANEL_SIZE, WM_CLOSE,
                     WS_EX_APPWINDOW, WS_VISIBLE, both_builds, holds_for, wait_until)

STARTED = "프로그램 시작"
TRAY_ICON_ID = 1  # the launcher's one icon, on its application window
DUPLICATE = "프로그램 중복 실행 감지로 종료합니다."


@pytest.mark.parametrize("build", both_builds())
def test_first_start_writes_the_daily_log_in_cp949(launcher, testctl, build):
    day_before = dt.date.today()
    process = launcher.start()
    panel = launcher.wait_panel()
    log = launcher.install.launcher_log()
    if not log.exists():  # started just before midnight
        log = launcher.install.log("lumo", day_before)
    log.wait_for(STARTED)

    raw = log.bytes()
    assert raw.startswith(b" \r\n"), raw[:40]
    assert STARTED.encode(LOG_ENCODING) in raw  # CP949, not UTF-8
    lines = log.lines()
    assert lines[0] == " "
    stamp = re.compile(r"^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} \S")
    assert all(stamp.match(line) for line in lines[1:]), lines
    assert log.count(STARTED) == 1 and log.count(DUPLICATE) == 0
    assert testctl.mutex_exists(LAUNCHER_MUTEX)

    launcher.end_session(panel, process)


def test_second_start_ends_itself_and_the_first_goes_on(launcher, testctl):
    first = launcher.start()
    panel = launcher.wait_panel()
    log = launcher.install.launcher_log()
    log.wait_for(STARTED)

    second = launcher.start()
    second.wait()  # ends by itself after its start-up
    log.wait_for(DUPLICATE)
    assert log.count(STARTED) == 1
    assert first.alive
    assert [p["pid"] for p in launcher.panels()] == [panel["pid"]]

    # Once the first has ended, the mutex went with it: the next start runs normally.
    launcher.end_session(panel, first)
    assert not testctl.mutex_exists(LAUNCHER_MUTEX)
    third = launcher.start()
    launcher.wait_panel(exclude_pids=[panel["pid"]])
    log.wait_for(STARTED, count=2)
    assert log.count(DUPLICATE) == 1
    assert third.alive


def test_close_requests_are_refused_and_logoff_ends_it(launcher, testctl, wine):
    process = launcher.start()
    panel = launcher.wait_panel()

    def panel_open():
        return process.alive and (testctl.info(panel["hwnd"]) or {}).get("visible")

    # WM_CLOSE from another program: handled by the time SendMessage returns, and refused.
    assert testctl.send(panel["hwnd"], WM_CLOSE)["sent"]
    assert panel_open()
    # taskkill without /f posts WM_CLOSE to every top-level window of the process, the hidden
    # application window included.
    wine.run(["taskkill", "/pid", str(panel["pid"])], check=False)
    holds_for(panel_open, 3, "the panel stays open after taskkill (WM_CLOSE to its windows)")

    answer = launcher.end_session(panel, process)  # WM_QUERYENDSESSION
    assert answer == {"sent": True, "result": 1}


def test_panel_has_no_taskbar_button_and_the_skin_size(launcher, testctl, screenshot):
    """The tray icon is the panel's only presence in the taskbar area, also after the shell
    restarts: it loses every icon, then announces itself with "TaskbarCreated"."""
    process = launcher.start()
    panel = launcher.wait_panel()
    app = launcher.app_window(panel["pid"])

    assert app is not None, f"no {APP_CLASS!r} {APP_TITLE!r} window in the launcher process"
    assert not app["visible"]
    assert panel["owner"] == app["hwnd"]
    assert panel["exstyle"] & WS_EX_APPWINDOW == 0
    assert panel["style"] & WS_VISIBLE
    assert (panel["client_width"], panel["client_height"]) == PANEL_SIZE
    left, top, right, bottom = panel["rect"]
    assert (right - left, bottom - top) == PANEL_SIZE  # no border
    screenshot("panel", (left, top, right - left, bottom - top))

    def icons():
        return testctl.call_one("tray-icons")["icons"]
    wait_until(lambda: icons() == 1, 10, "the tray icon")
    assert testctl.call_one("tray-delete", app["hwnd"], TRAY_ICON_ID)["deleted"]
    assert icons() == 0
    assert testctl.call_one("broadcast", "TaskbarCreated")["posted"]
    wait_until(lambda: icons() == 1, 10, "the tray icon added again after TaskbarCreated")

    launcher.end_session(panel, process)
