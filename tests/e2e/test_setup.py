"""LUMOSetup.exe under Wine: a silent install that brings the launcher up through the updater,
an install over a running launcher and a retrying updater, a folder that cannot be written,
and the silent uninstall, which leaves no file, value or entry behind but keeps what a later
package added.

The setup of the build the tests run (dist/<build>/LUMOSetup.exe) installs into a folder of
the test (/D=); the Run value and the uninstall entry are removed before and after each test.
"""

from __future__ import annotations

import shutil
from pathlib import Path

import pytest

from harness import (DIST_DIRS, EXIT_TIMEOUT, LAUNCHER_CLASS, LAUNCHER_EXE, LAUNCHER_TITLE,
                     LOG_ENCODING, PREFIX_DIR, RUN_KEY, SETUP_EXE, START_TIMEOUT, UPDATER_EXE,
                     WORK_DIR, holds_for, wait_until, win_path)

RUN_VALUE = "LUMOLauncher"
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\LUMOZone"
UNINSTALLER_EXE = "LUMOUninstall.exe"
PROGRAMS = [LAUNCHER_EXE, UPDATER_EXE]
VERSION_PATH = "/pcbang/lz_launcher.ini"
AUTORUN_OK = "자동실행 상태 정상입니다."
NEWEST = "(정보)최신버전입니다."


class SetupLog:
    """%TEMP%\\LUMOSetup.log of the prefix's user (CP949, one "date time message" a line),
    read from where a test marked it."""

    def __init__(self):
        self.start = 0

    @property
    def path(self) -> Path | None:
        # Wine 8 keeps %TEMP% in the user's profile (C:\users\<user>\Temp); Windows under
        # AppData\Local.
        for pattern in ("drive_c/users/*/Temp/LUMOSetup.log",
                        "drive_c/users/*/AppData/Local/Temp/LUMOSetup.log"):
            found = sorted(PREFIX_DIR.glob(pattern))
            if found:
                return found[0]
        return None

    def mark(self) -> None:
        path = self.path
        self.start = path.stat().st_size if path else 0

    def messages(self) -> list[str]:
        path = self.path
        if not path:
            return []
        text = path.read_bytes()[self.start:].decode(LOG_ENCODING)
        assert text.endswith("\r\n") or not text, text
        return [line[20:] for line in text.split("\r\n") if line]


class Setup:
    """The setup program of the build under test, its uninstaller and what they write."""

    def __init__(self, build, procs, testctl, wine, folder: Path):
        self.exe = DIST_DIRS[build] / SETUP_EXE
        assert self.exe.is_file(), f"{self.exe} is missing: run scripts/build.sh"
        self.programs = DIST_DIRS[build]
        self.procs = procs
        self.testctl = testctl
        self.wine = wine
        self.folder = folder
        self.log = SetupLog()

    @property
    def win_folder(self) -> str:
        return win_path(self.folder)

    def run(self, *args: str, target: str | None = None) -> int:
        """Runs the setup silently into the folder (or the Windows path `target`) and returns
        its exit code."""
        self.log.mark()
        target = target or self.win_folder
        process = self.procs.start(self.exe, "/S", *args, f"/D={target}", cwd=WORK_DIR)
        return process.wait(EXIT_TIMEOUT)

    def uninstall(self, *args: str) -> int:
        self.log.mark()
        process = self.procs.start(self.folder / UNINSTALLER_EXE, "/S", *args, cwd=WORK_DIR)
        return process.wait(EXIT_TIMEOUT)

    def version(self) -> str:
        return self.testctl.file_version(self.programs / LAUNCHER_EXE)["file_version"]

    def run_value(self) -> str | None:
        return self.wine.reg_value(RUN_KEY, RUN_VALUE)

    def entry(self) -> dict[str, tuple[str, str]] | None:
        return self.wine.reg_query(UNINSTALL_KEY)

    def files(self) -> list[str]:
        return sorted(p.relative_to(self.folder).as_posix()
                      for p in self.folder.rglob("*") if p.is_file())

    def forget(self) -> None:
        self.wine.reg_delete(RUN_KEY, RUN_VALUE)
        self.wine.reg_delete(UNINSTALL_KEY)


@pytest.fixture
def setup(build, procs, testctl, wine, test_name):
    """The setup of the build under test, installing into build/e2e/work/<test>/LUMOZone (the
    folder of the test made afresh)."""
    base = WORK_DIR / test_name
    if base.exists():
        shutil.rmtree(base)
    base.mkdir(parents=True)
    made = Setup(build, procs, testctl, wine, base / "LUMOZone")
    made.forget()
    yield made
    made.forget()


def assert_installed(setup: Setup) -> None:
    """The programs byte for byte, the Run value as the updater writes it, the entry."""
    for name in PROGRAMS:
        assert (setup.folder / name).read_bytes() == (setup.programs / name).read_bytes(), name
    assert (setup.folder / UNINSTALLER_EXE).is_file()
    assert not [f for f in setup.files() if f.endswith((".lumotmp", ".lumoold"))]
    assert setup.run_value() == f'"{setup.win_folder}\\{UPDATER_EXE}"'

    entry = setup.entry()
    assert entry is not None, "no uninstall entry"
    version = setup.version()
    uninstaller = f'"{setup.win_folder}\\{UNINSTALLER_EXE}"'
    assert {name: entry[name][1] for name in (
        "DisplayName", "DisplayVersion", "Publisher", "InstallLocation", "DisplayIcon",
        "UninstallString", "QuietUninstallString")} == {
        "DisplayName": "LUMO Zone",
        "DisplayVersion": version,
        "Publisher": "LUMO Zone",
        "InstallLocation": setup.win_folder,
        "DisplayIcon": f'"{setup.win_folder}\\{LAUNCHER_EXE}",0',
        "UninstallString": uninstaller,
        "QuietUninstallString": f"{uninstaller} /S",
    }
    kind, size = entry["EstimatedSize"]
    programs_kb = sum((setup.programs / name).stat().st_size for name in PROGRAMS) // 1024
    assert kind == "REG_DWORD" and programs_kb <= int(size, 16) < programs_kb + 1024, size
    assert setup.log.messages()[-1:] == [
        f"(정보)설치 완료. 폴더={setup.win_folder} 버전={version}"]


def test_silent_install_registers_and_brings_the_launcher_up(setup, sandbox, testctl):
    sandbox.set_version(setup.version())
    assert setup.run() == 0
    assert_installed(setup)
    # The setup carries the programs' version in its own version resource.
    assert testctl.file_version(setup.exe)["file_version"] == setup.version()

    # It started the updater, which found the Run value it looks for, found no update and
    # started the launcher of the new folder.
    panel = testctl.wait_window(LAUNCHER_CLASS, LAUNCHER_TITLE, START_TIMEOUT)
    pids = {p["pid"]: p for p in testctl.procs()}
    assert pids[panel["pid"]]["exe"].lower() == LAUNCHER_EXE.lower()
    updater_log = setup.folder / "LUMOLog"
    log = next(updater_log.glob("*_upgrade.txt")).read_bytes().decode(LOG_ENCODING)
    assert AUTORUN_OK in log and NEWEST in log
    assert f"(정보)프로그램 실행합니다. file={setup.win_folder}\\{LAUNCHER_EXE}" in log
    assert len(sandbox.requests(VERSION_PATH)) >= 1


def test_install_over_a_running_launcher_and_a_retrying_updater(setup, sandbox, procs, testctl):
    # An earlier install: other bytes of the same programs, a log, both programs running;
    # the updater keeps retrying an unreachable version file.
    setup.folder.mkdir()
    for name in PROGRAMS:
        (setup.folder / name).write_bytes((setup.programs / name).read_bytes() + b"\0old")
    (setup.folder / "LUMOLog").mkdir()
    (setup.folder / "LUMOLog" / "20200101_lumo.txt").write_bytes(b" \r\nold log\r\n")
    sandbox.override(VERSION_PATH, refuse=True)
    launcher = procs.start(setup.folder / LAUNCHER_EXE)
    testctl.wait_window(LAUNCHER_CLASS, LAUNCHER_TITLE, START_TIMEOUT)
    updater = procs.start(setup.folder / UPDATER_EXE)
    sandbox.wait_request(VERSION_PATH, count=2)  # the launcher's and the updater's first ask

    assert setup.run("/NOSTART") == 0
    assert not launcher.alive and not updater.alive
    assert_installed(setup)
    assert (setup.folder / "LUMOLog" / "20200101_lumo.txt").read_bytes() == b" \r\nold log\r\n"
    # Neither the ended updater nor the setup (/NOSTART) starts a launcher.
    holds_for(lambda: testctl.pids_of(LAUNCHER_EXE) == [] and testctl.pids_of(UPDATER_EXE) == [],
              3, "no program running")


def test_a_folder_that_cannot_be_written_is_refused_and_nothing_stays(setup):
    blocker = setup.folder.parent / "blocker"
    blocker.write_bytes(b"a file where a folder would be")
    refused = "(오류)설치 실패(코드 2): 설치 폴더에 쓸 수 없습니다. 쓰기 권한이 있는 폴더를 선택하세요. 폴더="
    # A file on the path (which the setup would otherwise swap for its default folder), and a
    # folder the system will not make (nothing can be made under /proc, even as root).
    for target in (win_path(blocker / "LUMO" / "Zone"), r"Z:\proc\LUMOZone"):
        assert setup.run(target=target) == 2, target
        assert setup.log.messages() == [refused + target]
        assert sorted(p.name for p in setup.folder.parent.iterdir()) == ["blocker"]
        assert setup.run_value() is None and setup.entry() is None
    assert not Path("/proc/LUMOZone").exists()


def test_silent_uninstall_leaves_no_file_value_or_entry(setup, procs, testctl):
    assert setup.run("/NOSTART") == 0
    # What running and updating leave in the folder.
    for name in ("LUMOLog/20200101_lumo.txt", "LUMOLog/20200101_upgrade.txt", "logs/x.txt",
                 "tmp/tmp.zip", LAUNCHER_EXE + ".lumoold", UPDATER_EXE + ".lumotmp"):
        (setup.folder / name).parent.mkdir(exist_ok=True)
        (setup.folder / name).write_bytes(b"left")
    launcher = procs.start(setup.folder / LAUNCHER_EXE)
    testctl.wait_window(LAUNCHER_CLASS, LAUNCHER_TITLE, START_TIMEOUT)

    # The uninstaller hands over to its copy in %TEMP% and returns at once.
    assert setup.uninstall() == 0
    wait_until(lambda: not setup.folder.exists(), EXIT_TIMEOUT, "the install folder to go")
    assert launcher.wait(EXIT_TIMEOUT) in (0, 1)  # Wine may not hand on TerminateProcess's 1
    assert setup.run_value() is None
    assert setup.entry() is None
    wait_until(lambda: setup.log.messages(), EXIT_TIMEOUT, "the uninstaller's log line")
    assert setup.log.messages() == [f"(정보)제거 완료. 폴더={setup.win_folder}"]


def test_uninstall_keeps_what_a_later_package_added_and_another_installs_value(setup, wine):
    assert setup.run("/NOSTART") == 0
    (setup.folder / "data").mkdir()
    (setup.folder / "data" / "readme.txt").write_bytes(b"from a package")
    other = r'"C:\LUMO\LUMOUPdate.exe"'
    wine.reg_add(RUN_KEY, RUN_VALUE, other)

    # Run in place (_?=), as a test can wait for it; it cannot delete itself then.
    assert setup.uninstall(f"_?={setup.win_folder}") == 0
    assert setup.files() == [UNINSTALLER_EXE, "data/readme.txt"]
    assert setup.run_value() == other
    assert setup.entry() is None
    assert setup.log.messages() == [f"(정보)제거 완료. 폴더={setup.win_folder}"]
