"""Fixtures of the end-to-end tests: the real Windows programs under Wine.

Session-wide: `display` (Xvfb unless DISPLAY is set), `wine` (a fresh prefix in
build/e2e/wineprefix, Korean code page, Tahoma drawn with NanumGothic), `testctl`,
`sandbox_server` (tools/sandbox on SANDBOX_PORT).
Per test: `sandbox` (reset before the test), `build` (win32, the shipped build, unless a test
parametrizes it), `install` (a copy of dist/<build> in build/e2e/work/<test name>), `procs` (starts programs; ends what the test left running),
`launcher`, `fakechrome`, `packages`, `artifacts`, `screenshot`, `updater`; `newer_launcher`
(session: the launcher built with NEWER_VERSION); `cafe_cache` (the café cache's nginx in
front of the sandbox).
"""

from __future__ import annotations

import shutil
import subprocess
import time
from pathlib import Path

import pytest

from harness import (APP_CLASS, APP_TITLE, ARTIFACTS_DIR, CHROME_APP_PATH_KEY, DEFAULT_BUILD,
                     CafeCache,
                     DIST_DIRS, NO_32BIT_REASON, RUNS_32BIT,
                     E2E_DIR, LAUNCHER_CLASS, LAUNCHER_EXE, LAUNCHER_TITLE, PREFIX_DIR,
                     RUN_KEY, RUN_VALUE,
                     SANDBOX_PORT, SANDBOX_PROBE_PORT, SETUP_EXE, START_TIMEOUT, TOOLS_BIN, WINE32_LOADER, WINE_LOADER,
                     UPDATER_EXE,
                     WORK_DIR, Display, HarnessError, Install, LogFile, PackageBuilder, Processes,
                     Sandbox, TestCtl, Wine, WineProcess, build_newer_launcher, machine_lock,
                     make_install, safe_name, wait_until, win_path, WM_QUERYENDSESSION,
                     EXIT_TIMEOUT)


def _require_file(path: Path, hint: str) -> Path:
    if not path.is_file():
        pytest.fail(f"{path} is missing: {hint}", pytrace=False)
    return path


# ----------------------------------------------------------------------------------------
# Session

@pytest.fixture(scope="session")
def e2e_lock():
    """One end-to-end run at a time on this machine: the sandbox port (and the prefix folder)
    are shared. A second run waits for the first to finish."""
    E2E_DIR.mkdir(parents=True, exist_ok=True)
    with machine_lock(SANDBOX_PORT):
        yield


@pytest.fixture(scope="session")
def display(e2e_lock):
    shown = Display.start()
    yield shown
    shown.stop()


@pytest.fixture(scope="session")
def wine(display):
    for loader, package in ((WINE_LOADER, "wine64"), (WINE32_LOADER, "wine32:i386")):
        if not Path(loader).is_file():
            pytest.exit(f"{loader} is missing (Debian package {package})", returncode=3)
    locales = subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.split()
    if "ko_KR.utf8" not in locales:
        pytest.exit("the ko_KR.UTF-8 locale is missing: localedef -i ko_KR -f UTF-8 ko_KR.UTF-8",
                    returncode=3)
    prefix = Wine(PREFIX_DIR, display.name)
    prefix.create()
    yield prefix
    prefix.kill_all()


@pytest.fixture(scope="session")
def testctl(wine) -> TestCtl:
    exe = _require_file(TOOLS_BIN / "testctl.exe", "build the win64 tools (target testctl)")
    ctl = TestCtl(wine, exe)
    facts = ctl.sysinfo()
    if facts["acp"] != 949:
        raise HarnessError(f"the prefix runs code page {facts['acp']}, not 949: {facts}")
    wine.testctl = ctl  # registry changes through it, not a Wine start each
    yield ctl
    wine.testctl = None
    ctl.close()


@pytest.fixture(scope="session")
def sandbox_server(e2e_lock):
    ARTIFACTS_DIR.mkdir(parents=True, exist_ok=True)
    server = Sandbox.start(SANDBOX_PORT, log=ARTIFACTS_DIR / "sandbox.log",
                           extra_ports=[SANDBOX_PROBE_PORT])
    yield server
    server.stop()


# ----------------------------------------------------------------------------------------
# Per test

@pytest.fixture
def test_name(request) -> str:
    return safe_name(request.node.name)


@pytest.fixture
def artifacts(test_name) -> Path:
    """build/e2e/artifacts/<test name>: screenshots, program output; emptied per test."""
    folder = ARTIFACTS_DIR / test_name
    if folder.exists():
        shutil.rmtree(folder)
    folder.mkdir(parents=True)
    return folder


@pytest.fixture
def screenshot(display, artifacts):
    """screenshot(name, rect=None) -> path of artifacts/<name>.png; rect is
    (left, top, width, height) in screen pixels."""
    def take(name: str, rect=None) -> Path:
        return display.screenshot(artifacts / f"{name}.png", rect)
    return take


@pytest.fixture
def sandbox(sandbox_server) -> Sandbox:
    """The sandbox, reset to its start state (no overrides, empty request log)."""
    sandbox_server.reset()
    return sandbox_server


def pytest_report_header(config):
    if not RUNS_32BIT:
        return f"e2e: {NO_32BIT_REASON}"
    return "e2e: the shipped 32-bit build, and the 64-bit one where a test is about both"


@pytest.fixture
def build() -> str:
    """The Windows build a test runs: the shipped 32-bit one (DEFAULT_BUILD). A test about
    both builds parametrizes this name: @pytest.mark.parametrize("build", both_builds())."""
    return DEFAULT_BUILD


@pytest.fixture
def install(test_name, build) -> Install:
    """build/e2e/work/<test name>: a fresh copy of every file of dist/<build> but the setup."""
    dist = DIST_DIRS[build]
    _require_file(dist / LAUNCHER_EXE, f"run scripts/build.sh (it fills dist/{build})")
    return make_install(test_name, [p for p in sorted(dist.iterdir())
                                    if p.is_file() and p.name != SETUP_EXE])


@pytest.fixture
def procs(wine, artifacts, test_name):
    """Starts Windows programs for the test; at its end, ends them and anything still
    running from the test's folders."""
    helper = Processes(wine, artifacts, [WORK_DIR / test_name])
    yield helper
    helper.cleanup()


class Launcher:
    """Starts the launcher of a test's install folder and finds its windows."""

    def __init__(self, install: Install, procs: Processes, testctl: TestCtl):
        self.install = install
        self.procs = procs
        self.testctl = testctl

    def start(self) -> WineProcess:
        return self.procs.start(self.install.launcher)

    def wait_panel(self, exclude_pids=(), timeout: float = START_TIMEOUT) -> dict:
        """The visible panel window of a launcher (not one of exclude_pids)."""
        return self.testctl.wait_window(LAUNCHER_CLASS, LAUNCHER_TITLE, timeout,
                                        exclude_pids=exclude_pids)

    def panels(self) -> list[dict]:
        return self.testctl.find_all(LAUNCHER_CLASS, LAUNCHER_TITLE)

    def app_window(self, pid: int) -> dict | None:
        """The hidden application window of the launcher process pid."""
        return self.testctl.find(APP_CLASS, APP_TITLE, pid=pid)

    def end_session(self, panel: dict, process: WineProcess) -> dict:
        """Logoff: sends WM_QUERYENDSESSION to the panel and waits for the process to end."""
        answer = self.testctl.send(panel["hwnd"], WM_QUERYENDSESSION)
        process.wait(EXIT_TIMEOUT)
        return answer

    def logoff(self, panel: dict, process: WineProcess) -> dict:
        """Logoff with both messages, WM_QUERYENDSESSION then WM_ENDSESSION back to back as the
        system sends them; waits for the process to end (see TestCtl.end_session)."""
        answer = self.testctl.end_session(panel["hwnd"])
        process.wait(EXIT_TIMEOUT)
        return answer


@pytest.fixture
def launcher(sandbox, install, procs, testctl) -> Launcher:
    """The launcher of a fresh install folder, with the sandbox answering for every host."""
    return Launcher(install, procs, testctl)


class FakeChrome:
    """The chrome.exe stand-in of one test, registered under App Paths."""

    def __init__(self, exe: Path):
        self.exe = exe
        self.log = exe.parent / "chrome-args.txt"

    def command_lines(self) -> list[str]:
        """One entry per start of chrome.exe: its whole command line."""
        if not self.log.is_file():
            return []
        return [line for line in self.log.read_bytes().decode("utf-8").split("\r\n") if line]

    def wait_starts(self, count: int = 1, timeout: float = START_TIMEOUT) -> list[str]:
        return wait_until(lambda: (lambda c: c if len(c) >= count else None)(
            self.command_lines()), timeout, f"{count} start(s) of chrome.exe")


def copy_fake_chrome(procs, kind: str, test_name: str, name: str) -> Path:
    """The chrome.exe stand-in copied as build/e2e/<kind>/<test name>/<name>, a fresh folder
    that the test's processes own (anything still running from it is ended after the test)."""
    source = _require_file(TOOLS_BIN / "chrome.exe", "build the win64 tools (target fakechrome)")
    folder = E2E_DIR / kind / test_name
    if folder.exists():
        shutil.rmtree(folder)
    folder.mkdir(parents=True)
    exe = folder / name
    shutil.copy2(source, exe)
    procs.owned_dirs.append(folder)
    return exe


@pytest.fixture
def fakechrome(wine, procs, test_name) -> FakeChrome:
    """chrome.exe (tools/fakechrome) copied to build/e2e/chrome/<test name>/ and registered as
    the App Paths entry of chrome.exe; it writes its command lines to chrome-args.txt beside
    itself. The registration is removed after the test."""
    exe = copy_fake_chrome(procs, "chrome", test_name, "chrome.exe")
    wine.reg_add(CHROME_APP_PATH_KEY, None, win_path(exe))
    yield FakeChrome(exe)
    wine.reg_delete(CHROME_APP_PATH_KEY)


@pytest.fixture(scope="session")
def newer_launcher() -> Path:
    """A LUMOLauncher.exe whose FileVersion is NEWER_VERSION, hosts at the sandbox
    (harness.build_newer_launcher: LUMO_E2E_NEWER_LAUNCHER, or built once)."""
    return build_newer_launcher(DEFAULT_BUILD)


class Updater:
    """The updater of one test's install folder and what it leaves behind."""

    def __init__(self, install, procs, sandbox, testctl, wine):
        self.install = install
        self.procs = procs
        self.sandbox = sandbox
        self.testctl = testctl
        self.wine = wine
        self.log = install.updater_log()

    @property
    def launcher_path(self) -> str:
        return self.install.win_path + "\\" + LAUNCHER_EXE

    def run(self, *args: str, timeout: float = EXIT_TIMEOUT):
        """Starts the updater and waits for it to end by itself; its exit code must be 0."""
        process = self.procs.start(self.install.updater, *args)
        code = process.wait(timeout)
        assert code == 0, f"the updater exited {code}: {process.output_text()[-2000:]}"
        self.wait_hand_over(timeout)
        return process

    def wait_hand_over(self, timeout: float = EXIT_TIMEOUT) -> None:
        """Waits for the new updater a run handed over to (started from the staged
        LUMOUPdate.exe.lumotmp) to have put itself in place and ended."""
        staged = (UPDATER_EXE + ".lumotmp").lower()
        deadline = time.monotonic() + timeout
        while any(p["exe"].lower() == staged for p in self.testctl.procs()):
            assert time.monotonic() < deadline, "the handed-over updater did not end"
            time.sleep(0.1)

    def messages(self) -> list[str]:
        """The messages of every daily log of the updater, the oldest day first: a test that
        runs past midnight goes on in the next day's file."""
        return [m for path in sorted(self.install.log_dir.glob("*_upgrade.txt"))
                for m in LogFile(path).messages()]

    def run_value(self) -> str | None:
        return self.wine.reg_value(RUN_KEY, RUN_VALUE)

    def local_version(self) -> str:
        return self.testctl.file_version(self.install.launcher)["file_version"]

    def launcher_pids(self) -> list[int]:
        return self.testctl.pids_of(LAUNCHER_EXE)

    def wait_launcher_panel(self, exclude_pids=()) -> dict:
        return self.testctl.wait_window(LAUNCHER_CLASS, LAUNCHER_TITLE, START_TIMEOUT,
                                        exclude_pids=exclude_pids)


@pytest.fixture
def updater(install, procs, sandbox, testctl, wine):
    """A fresh install folder, the sandbox at its start state and no Run value."""
    wine.reg_delete(RUN_KEY, RUN_VALUE)
    yield Updater(install, procs, sandbox, testctl, wine)
    wine.reg_delete(RUN_KEY, RUN_VALUE)


@pytest.fixture
def packages(artifacts) -> PackageBuilder:
    """Builds signed update packages and version files (lumo-pack, sandbox key)."""
    return PackageBuilder(artifacts / "packages")


@pytest.fixture
def cafe_cache(sandbox, artifacts) -> CafeCache:
    """The café cache (deploy/cafe-cache/nginx.conf) under a real nginx, started for the test
    with an empty cache on a free port of the loopback, the sandbox as its distribution host;
    its folder (configuration, cache, logs) is artifacts/cafe-cache. `.port`, `.get(target,
    method)` -> HttpAnswer, `.stop()` and `.start()` (the same port and cache, as a server's
    restart), `.access_lines()`. Ended after the test."""
    cache = CafeCache(artifacts / "cafe-cache", sandbox.port)
    cache.start()
    yield cache
    cache.stop()


# Leave a screenshot behind when a test that had the display fails.
@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    if report.when == "call" and report.failed and "display" in item.fixturenames:
        shown = item.funcargs.get("display")
        if shown is not None:
            try:
                shown.screenshot(ARTIFACTS_DIR / safe_name(item.name) / "failure.png")
            except Exception:  # the report matters more than the picture
                pass
