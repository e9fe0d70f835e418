"""Version numbers, placement above the taskbar and the start-up log cleanup, as the real
launcher does them under Wine: the file version in the executable's VERSIONINFO, the version
check against the sandbox's version file, the panel's position and its log lines, and
week-old logs leaving LUMOLog and "logs" at start."""

from __future__ import annotations

import json
import re
from pathlib import Path

import pytest

from harness import (PANEL_SIZE, REPO, SCREEN, TOOLS_BIN, WM_DISPLAYCHANGE, both_builds,
                     read_rgb, wait_until, win_path)

STARTED = "프로그램 시작"
TASKBAR_LINE = "DoAdjustWindowPosition Taskbar 정보 읽기 완료. Taskbar left={}, Top={}, Width={}"
MONITOR_LINE = "DoAdjustWindowPosition Primary Monitor 탐색완료. 화면위치 ({},{})"
ABS_AUTOHIDE = 1  # in the shell's answer to ABM_GETSTATE
DISPLAY_CHANGED = "해상도 변경 이벤트 감지"
USER_AGENT = ("Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
              "Chrome/55.0.2883.87 Safari/537.36")
VERSION_PATH = "/pcbang/lz_launcher.ini"
VERSION_LABEL = (170, 29, 239, 18)  # left, top, width, height on the panel
DAY = 86400


def project_version() -> str:
    """The version CMake gives the programs by default (project(... VERSION a.b.c.d))."""
    text = (REPO / "CMakeLists.txt").read_text()
    return re.search(r"project\(\s*\w+\s+VERSION\s+([0-9.]+)", text).group(1)


def start(launcher):
    process = launcher.start()
    panel = launcher.wait_panel()
    log = launcher.install.launcher_log()
    log.wait_for(STARTED)
    return process, panel, log


# ----------------------------------------------------------------------------------------
# Version numbers

def test_file_version_sits_under_the_first_translation(launcher, testctl):
    found = testctl.file_version(launcher.install.launcher)
    assert found["resource"], found
    assert found["translations"][0]["translation"] == "041204B0", found
    assert found["file_version"] == project_version(), found


def version_label_has_red(launcher_panel, display, artifacts, name) -> bool:
    left, top, _, _ = launcher_panel["rect"]
    x, y, w, h = VERSION_LABEL
    shot = read_rgb(display.screenshot(artifacts / f"{name}.png", (left + x, top + y, w, h)))
    data = shot[2]
    return any(data[i] >= 200 and data[i + 1] <= 80 and data[i + 2] <= 80
               for i in range(0, len(data), 3))


def test_newer_server_version_marks_the_label(launcher, sandbox, display, artifacts):
    sandbox.set_version("99.0.0.0")
    process, panel, log = start(launcher)
    local = project_version()
    log.wait_for("(정보)루모런처 Update가 필요합니다.")
    messages = log.messages()
    at = messages.index("(정보)서버 버전:99.0.0.0")
    assert messages[at:at + 4] == [
        "(정보)서버 버전:99.0.0.0",
        f"(정보)로컬버전:{local} 서버버전:99.0.0.0",
        f"(정보)서버에 최신버전이 있습니다. Local={local}, Server=99.0.0.0",
        "(정보)루모런처 Update가 필요합니다.",
    ]
    asked = sandbox.requests(VERSION_PATH, "GET")
    assert asked and all(r["user_agent"] == USER_AGENT for r in asked), asked
    wait_until(lambda: version_label_has_red(panel, display, artifacts, "label"), 10,
               "the red update caption")
    launcher.end_session(panel, process)


def test_current_server_version_leaves_the_label(launcher, sandbox, display, artifacts):
    sandbox.set_version(project_version())
    process, panel, log = start(launcher)
    log.wait_for("(정보)루모런처 최신버전 상태입니다.")
    assert not version_label_has_red(panel, display, artifacts, "label")
    launcher.end_session(panel, process)


@pytest.mark.parametrize("fault, error", [
    ({"status": 404}, "HTTP/1.1 404 Not Found"),
    ({"status": 500, "body": "version=99.0.0.0\r\n"}, "HTTP/1.1 500"),
    ({"body": "version=99.0.0.0\r\n", "truncate": 5}, None),
    # Wine's WinInet now and then answers a reset connection with an empty answer (no status
    # line) instead of an error: the client counts that as no reply as well.
    ({"refuse": True}, None),
], ids=["not-found", "server-error", "truncated", "refused"])
def test_failed_version_request_is_logged_and_changes_nothing(launcher, sandbox, display,
                                                              artifacts, fault, error):
    sandbox.configure(paths={VERSION_PATH: fault})
    process, panel, log = start(launcher)
    failed = "(오류)서버 버전확인. Exception="
    wait_until(lambda: [m for m in log.messages() if m.startswith(failed)], 15,
               "the version request's error line")
    line = next(m for m in log.messages() if m.startswith(failed))
    assert len(line) > len(failed), line  # the client's error text follows
    if error:
        assert line[len(failed):].startswith(error), line
    messages = log.messages()
    assert not [m for m in messages if m.startswith(("(정보)로컬버전", "(정보)루모런처"))], messages
    assert not version_label_has_red(panel, display, artifacts, "label")
    launcher.end_session(panel, process)


# ----------------------------------------------------------------------------------------
# Placement

def expected_position(testctl) -> tuple[tuple[int, int, int], tuple[int, int]]:
    """What the shell reports under Wine, and where the panel must go for it: moved clear of
    a taskbar docked along the bottom (left edge 0) or the right edge, else into the corner
    of the work area; a taskbar that hides itself is no docked one."""
    facts = testctl.sysinfo()
    assert facts["taskbar_answer"] == 1, facts
    left, top, right, bottom = facts["taskbar"]
    width, height = facts["screen_width"], facts["screen_height"]
    docked = not facts["taskbar_state"] & ABS_AUTOHIDE
    x, y = width - PANEL_SIZE[0], height - PANEL_SIZE[1]
    if docked and left == 0 and right >= width and 0 < top < height <= bottom:
        y -= bottom - top
    elif docked and top <= 0 and bottom >= height and 0 < left < width <= right:
        x -= right - left
    else:
        _, _, work_right, work_bottom = facts["work_area"]
        x, y = max(work_right - PANEL_SIZE[0], 0), max(work_bottom - PANEL_SIZE[1], 0)
    return (left, top, right - left), (x, y)


# The taskbar query passes APPBARDATA, whose layout differs between the two builds.
@pytest.mark.parametrize("build", both_builds())
def test_panel_stands_above_the_taskbar_and_says_where(launcher, testctl, build):
    taskbar, (x, y) = expected_position(testctl)
    if SCREEN == (1920, 1080):
        # Wine's desktop reports a one-pixel bottom taskbar (0, H-1, W, H) that hides itself
        # (ABM_GETSTATE answers ABS_AUTOHIDE | ABS_ALWAYSONTOP) over a work area of the
        # whole screen: the panel goes flush into the corner.
        assert (taskbar, (x, y)) == ((0, 1079, 1920), (1500, 774))
    process, panel, log = start(launcher)

    assert tuple(panel["rect"]) == (x, y, x + PANEL_SIZE[0], y + PANEL_SIZE[1])
    messages = log.messages()
    placed = [TASKBAR_LINE.format(*taskbar), MONITOR_LINE.format(x, y)]
    at = messages.index(placed[0])
    assert messages[at:at + 2] == placed
    assert at < messages.index(STARTED)  # step 13 comes before the single-instance check

    # A display change: logged, and the panel placed again (with the lines again).
    answer = testctl.send(panel["hwnd"], WM_DISPLAYCHANGE, 24, (SCREEN[1] << 16) | SCREEN[0])
    assert answer["sent"], answer
    log.wait_for(MONITOR_LINE.format(x, y), count=2)
    messages = log.messages()
    at = messages.index(DISPLAY_CHANGED)
    assert messages[at:at + 3] == [DISPLAY_CHANGED, *placed]
    assert tuple(testctl.info(panel["hwnd"])["rect"]) == tuple(panel["rect"])

    launcher.end_session(panel, process)


# ----------------------------------------------------------------------------------------
# Log cleanup

def age_file(wine, path: Path, seconds: int) -> dict:
    """Sets the stored creation time seconds before local now (tools/filetime)."""
    tool = TOOLS_BIN / "filetime.exe"
    if not tool.is_file():
        pytest.fail(f"{tool} is missing: build the win64 tools (target filetime)", pytrace=False)
    out = wine.run([win_path(tool), "age", win_path(path), str(seconds)]).stdout
    return json.loads(out.decode("utf-8").strip().splitlines()[-1])


def test_week_old_text_logs_go_at_start(launcher, wine):
    folder = launcher.install.log_dir
    (folder / "keep").mkdir(parents=True)
    files = {
        "20190101_lumo.txt": 7 * DAY + 3600,       # a week and an hour: deleted
        "20190102_upgrade.txt": 40 * DAY,          # deleted
        "20190103_lumo.txt": 6 * DAY,              # stays
        "20190101_lumo.log": 40 * DAY,             # another extension: stays
        "keep/20190101_lumo.txt": 40 * DAY,        # subfolders are not searched
    }
    # The folder the log writer uses after midnight goes by the same rule.
    after_midnight = launcher.install.path / "logs"
    after_midnight.mkdir()
    files.update({"../logs/LUMOLauncher_2019-01-01.txt": 40 * DAY,   # deleted
                  "../logs/LUMOLauncher_2019-01-03.txt": 6 * DAY})   # stays
    for name, age in files.items():
        (folder / name).write_bytes(b" \r\n")
        age_file(wine, folder / name, age)

    process, panel, log = start(launcher)

    assert not (folder / "20190101_lumo.txt").exists()
    assert not (folder / "20190102_upgrade.txt").exists()
    assert not (after_midnight / "LUMOLauncher_2019-01-01.txt").exists()
    for name in ("20190103_lumo.txt", "20190101_lumo.log", "keep/20190101_lumo.txt",
                 "../logs/LUMOLauncher_2019-01-03.txt"):
        assert (folder / name).exists(), name
    assert log.exists() and log.count(STARTED) == 1  # today's log stays

    launcher.end_session(panel, process)
