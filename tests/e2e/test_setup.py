"""LUMOSetup.exe under Wine: a silent install that brings the launcher up through the updater,
an install over a running launcher and a retrying updater, a folder that cannot be written,
and the silent uninstall, which leaves no file, value or entry behind but keeps what a later
package added. Files held by another program (as a virus scanner holds them) are waited for a
bounded time by the setup and the uninstaller; an older setup does not replace a newer install
unless told to; the uninstaller leaves the files of a café folder it was installed into. The
install record a setup leaves when it could not put a program back has the updater's next
start put it back. /CACHE= writes, keeps and removes the café cache's setting, and a value that
is no cache address is refused.

The setup of the build the tests run (dist/<build>/LUMOSetup.exe) installs into a folder of
the test (/D=); the Run value and the uninstall entry are removed before and after each test.
"""

from __future__ import annotations

import re
import shutil
import struct
import subprocess
from pathlib import Path

import pytest

from harness import (DIST_DIRS, EXIT_TIMEOUT, LAUNCHER_CLASS, LAUNCHER_EXE, LAUNCHER_TITLE,
                     LOG_ENCODING, PREFIX_DIR, REPO, RUN_KEY, SETUP_EXE, START_TIMEOUT,
                     TOOL_TIMEOUT, UPDATER_EXE, WORK_DIR, Install, both_builds, holds_for,
                     wait_until, win_path)

RUN_VALUE = "LUMOLauncher"
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\LUMOZone"
UNINSTALLER_EXE = "LUMOUninstall.exe"
PROGRAMS = [LAUNCHER_EXE, UPDATER_EXE]
# The install record, as the updater writes and reads it: the setup's moves, launcher first.
INSTALL_RECORD = "LUMOInstall.journal"
VERSION_PATH = "/pcbang/lz_launcher.ini"
# The café cache's setting, as the updater reads it (updater/CacheSetting.h).
CACHE_SETTING = "LUMOUPdate.ini"
CACHE_SET = "(정보)캐시 서버를 설정했습니다. 주소="
CACHE_REFUSED = "(오류)설치 실패(코드 8): 캐시 서버 주소가 올바르지 않습니다. 형식=http://서버:포트/ 주소="
AUTORUN_OK = "자동실행 상태 정상입니다."
NEWEST = "(정보)최신버전입니다."
# The longest the setup or the uninstaller waits for held files, and a run that waits it out.
HELD_WAIT_MS = 20000
HELD_RUN_TIMEOUT = 90
# A step that waited for a held file: the file, the system's reason (sharing or lock violation,
# access denied) and how long it waited.
WAITED = re.compile(r"\(정보\)사용 중인 파일을 기다렸다가 처리했습니다\. 파일=(.+) 이유=.*\((?:5|32|33)\) "
                    r"대기=(\d+)ms")
GAVE_UP = re.compile(r"\(오류\)사용 중인 파일을 처리할 수 없습니다\. 파일=(.+) 이유=.*\((?:5|32|33)\) "
                     r"대기=(\d+)ms")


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

    def run(self, *args: str, target: str | None = None, exe: Path | None = None,
            timeout: float = EXIT_TIMEOUT) -> int:
        """Runs the setup (or another setup program `exe`) silently into the folder (or the
        Windows path `target`) and returns its exit code."""
        self.log.mark()
        target = target or self.win_folder
        process = self.procs.start(exe or self.exe, "/S", *args, f"/D={target}", cwd=WORK_DIR)
        return process.wait(timeout)

    def run_line(self, options: str, timeout: float = EXIT_TIMEOUT) -> int:
        """Runs the setup silently into the folder with `options` in its command line exactly
        as written, quotes and all (through a batch file: Wine would quote an argument itself);
        returns its exit code."""
        self.log.mark()
        batch = self.folder.parent / "setup.cmd"
        batch.write_bytes(f'@"{win_path(self.exe)}" /S {options} /D={self.win_folder}\r\n'
                          "@exit %ERRORLEVEL%\r\n".encode("ascii"))
        return self.wine.run(["cmd", "/c", win_path(batch)], timeout=timeout,
                             check=False).returncode

    def cache_setting(self) -> bytes | None:
        path = self.folder / CACHE_SETTING
        return path.read_bytes() if path.exists() else None

    def uninstall(self, *args: str, timeout: float = EXIT_TIMEOUT) -> int:
        self.log.mark()
        process = self.procs.start(self.folder / UNINSTALLER_EXE, "/S", *args, cwd=WORK_DIR)
        return process.wait(timeout)

    def hold(self, path: Path, milliseconds: int):
        """Another program holding the file open as a virus scanner does (others may read it,
        not write, rename or delete it) for the given time; returns once it is open."""
        process = self.procs.start(self.testctl.exe, "hold", win_path(path), str(milliseconds))
        wait_until(lambda: "held" in process.output_text() or not process.alive, START_TIMEOUT,
                   f"testctl to hold {path.name}")
        assert "held" in process.output_text(), process.output_text()
        return process

    def earlier_install(self) -> dict[str, bytes]:
        """Other bytes of the same programs (the same version) in the folder, as an earlier
        install left them."""
        self.folder.mkdir(exist_ok=True)
        old = {}
        for name in PROGRAMS:
            old[name] = (self.programs / name).read_bytes() + b"\0old"
            (self.folder / name).write_bytes(old[name])
        return old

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
    assert not [f for f in setup.files() if f.endswith((".lumotmp", ".lumoold", INSTALL_RECORD))]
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
    # The two programs' size in KB, rounded up, as the updater writes it after an update.
    kind, size = entry["EstimatedSize"]
    programs_kb = -(-sum((setup.programs / name).stat().st_size for name in PROGRAMS) // 1024)
    assert (kind, int(size, 16)) == ("REG_DWORD", programs_kb), size
    assert setup.log.messages()[-1:] == [
        f"(정보)설치 완료. 폴더={setup.win_folder} 버전={version}"]


# Each build's setup: the 64-bit one calls the system (the record's flush and move, ending
# programs) with 64-bit handles.
@pytest.mark.parametrize("build", both_builds())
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
    for name in ("LUMOLog/20200101_lumo.txt", "LUMOLog/20200101_upgrade.txt",
                 "logs/LUMOLauncher_2020-01-01.txt", "tmp/tmp.zip", LAUNCHER_EXE + ".lumoold",
                 UPDATER_EXE + ".lumotmp", "LUMOInstall.journal"):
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


# ----------------------------------------------------------------------------------------
# Files held by another program

def test_a_held_program_is_waited_for_then_replaced(setup):
    setup.earlier_install()
    holder = setup.hold(setup.folder / LAUNCHER_EXE, 3000)

    assert setup.run("/NOSTART", timeout=HELD_RUN_TIMEOUT) == 0
    assert_installed(setup)
    assert not holder.alive
    # One line for the step that waited, however many tries it took.
    waited = [WAITED.fullmatch(m) for m in setup.log.messages()[:-1]]
    assert len(waited) == 1 and waited[0], setup.log.messages()
    assert waited[0].group(1) == f"{setup.win_folder}\\{LAUNCHER_EXE}"
    assert 1000 <= int(waited[0].group(2)) < HELD_WAIT_MS


def test_a_program_held_for_ever_rolls_the_install_back(setup):
    # The launcher is replaced first; the updater, held, cannot be, so the old launcher goes back.
    old = setup.earlier_install()
    setup.hold(setup.folder / UPDATER_EXE, 120000)

    assert setup.run("/NOSTART", timeout=HELD_RUN_TIMEOUT) == 4
    assert {name: (setup.folder / name).read_bytes() for name in PROGRAMS} == old
    assert setup.files() == sorted(PROGRAMS)
    assert setup.run_value() is None and setup.entry() is None
    updater = f"{setup.win_folder}\\{UPDATER_EXE}"
    gave_up, failed = setup.log.messages()
    match = GAVE_UP.fullmatch(gave_up)
    assert match and match.group(1) == updater, gave_up
    assert int(match.group(2)) == HELD_WAIT_MS
    assert re.fullmatch(rf"\(오류\)설치 실패\(코드 4\): 파일을 교체할 수 없습니다\. "
                        rf"파일={re.escape(updater)} 이유=.*\((?:5|32|33)\)", failed), failed


def test_a_program_that_cannot_be_put_back_has_its_own_exit_code_and_the_updater_puts_it_back(
        setup, sandbox):
    # The new launcher is in, the held updater cannot be replaced, and the new launcher is held
    # in turn before the old one can go back over it.
    old = setup.earlier_install()
    holders = [setup.hold(setup.folder / UPDATER_EXE, 120000)]
    new_launcher = (setup.programs / LAUNCHER_EXE).read_bytes()
    setup.log.mark()
    process = setup.procs.start(setup.exe, "/S", "/NOSTART", f"/D={setup.win_folder}")
    launcher = setup.folder / LAUNCHER_EXE
    wait_until(lambda: launcher.is_file() and launcher.read_bytes() == new_launcher,
               HELD_WAIT_MS / 1000 * 0.75, "the new launcher in place")
    holders.append(setup.hold(launcher, 120000))

    assert process.wait(HELD_RUN_TIMEOUT) == 6
    # Nothing is lost: the old launcher stays beside the new one, the record of the install
    # (both programs were there to be replaced) stays, and the log names the launcher.
    assert (setup.folder / (LAUNCHER_EXE + ".lumoold")).read_bytes() == old[LAUNCHER_EXE]
    assert launcher.read_bytes() == new_launcher
    assert (setup.folder / UPDATER_EXE).read_bytes() == old[UPDATER_EXE]
    assert setup.files() == sorted(PROGRAMS + [LAUNCHER_EXE + ".lumoold", INSTALL_RECORD])
    assert (setup.folder / INSTALL_RECORD).read_bytes() == (
        b"LUMOINSTALL 1\r\nreplace LUMOLauncher.exe\r\nreplace LUMOUPdate.exe\r\nend 2\r\n")
    # The two steps that waited in vain: the updater's move aside, the old launcher's move back.
    updater_path, launcher_path = (f"{setup.win_folder}\\{name}"
                                   for name in (UPDATER_EXE, LAUNCHER_EXE))
    aside, back, failed = setup.log.messages()
    assert GAVE_UP.fullmatch(aside).group(1) == updater_path, aside
    assert GAVE_UP.fullmatch(back).group(1) == launcher_path + ".lumoold", back
    reason = r"이유=[^()]*\((?:5|32|33)\)"
    assert re.fullmatch(rf"\(오류\)설치 실패\(코드 6\): 이전 프로그램으로 되돌릴 수 없습니다\. "
                        rf"파일={re.escape(launcher_path)} {reason} \(파일을 교체할 수 없습니다\. "
                        rf"파일={re.escape(updater_path)} {reason}\)", failed), failed

    # The scanner lets go; the updater's next start (no update on the server) rolls the
    # recorded install back: the old programs, whole, and nothing of the install left.
    for holder in holders:
        holder.kill()
    sandbox.set_version(setup.version())
    updater = setup.procs.start(setup.folder / UPDATER_EXE)
    assert updater.wait(EXIT_TIMEOUT) == 0, updater.output_text()[-2000:]
    assert {name: (setup.folder / name).read_bytes() for name in PROGRAMS} == old
    assert [f for f in setup.files() if not f.startswith("LUMOLog/")] == sorted(PROGRAMS)
    assert ("(정보)중단된 설치 복구: the install of 2 file(s) was rolled back"
            in Install(setup.folder).updater_log().messages())


def test_an_uninstall_that_failed_on_a_held_program_can_run_again(setup):
    assert setup.run("/NOSTART") == 0
    holder = setup.hold(setup.folder / LAUNCHER_EXE, 120000)

    # In place (_?=), so the test waits for its exit code.
    assert setup.uninstall(f"_?={setup.win_folder}", timeout=HELD_RUN_TIMEOUT) == 4
    launcher = f"{setup.win_folder}\\{LAUNCHER_EXE}"
    gave_up, failed = setup.log.messages()
    assert GAVE_UP.fullmatch(gave_up).group(1) == launcher, gave_up
    assert re.fullmatch(rf"\(오류\)제거 실패\(코드 4\): 파일을 삭제할 수 없습니다\. "
                        rf"파일={re.escape(launcher)} 이유=.*\((?:5|32|33)\)", failed), failed
    # What lets it run again stays: itself, the entry that names it, the Run value.
    assert setup.files() == [LAUNCHER_EXE, UNINSTALLER_EXE]
    assert setup.entry()["UninstallString"][1] == f'"{setup.win_folder}\\{UNINSTALLER_EXE}"'
    assert setup.run_value() == f'"{setup.win_folder}\\{UPDATER_EXE}"'

    holder.kill()
    assert setup.uninstall() == 0
    wait_until(lambda: not setup.folder.exists(), EXIT_TIMEOUT, "the install folder to go")
    assert setup.run_value() is None and setup.entry() is None
    wait_until(lambda: setup.log.messages(), EXIT_TIMEOUT, "the uninstaller's log line")
    assert setup.log.messages() == [f"(정보)제거 완료. 폴더={setup.win_folder}"]


# ----------------------------------------------------------------------------------------
# A café's own folder, a folder written with a trailing backslash, older setups

def test_uninstall_from_a_cafe_folder_leaves_the_cafes_own_files(setup):
    # A folder like D:\Games, with its own logs\ and tmp\ (and files shaped almost like ours).
    setup.folder = setup.folder.parent / "Games"
    cafe = {
        "logs/server.txt": b"cafe", "logs/2020-01-01.txt": b"cafe",
        "logs/LUMOLauncher.txt": b"cafe", "logs/LUMOLauncher_2020-1-01.txt": b"cafe",
        "tmp/cache.bin": b"cafe", "tmp/tmp.zip.part": b"cafe", "LUMOLog/notes.txt": b"cafe",
        "LUMOLog/2020010_lumo.txt": b"cafe", "LUMOLog/2020010x_upgrade.txt": b"cafe",
        "game/game.exe": b"cafe", "game/save.lumo": b"cafe", "readme.lumooldx": b"cafe",
    }
    for name, data in cafe.items():
        (setup.folder / name).parent.mkdir(parents=True, exist_ok=True)
        (setup.folder / name).write_bytes(data)
    assert setup.run("/NOSTART") == 0
    # What running and updating leave.
    ours = ["LUMOLog/20200101_lumo.txt", "LUMOLog/20201231_UPGRADE.txt",
            "logs/LUMOLauncher_2020-01-01.txt", "logs/LUMOUPdate_2020-12-31.txt", "tmp/tmp.zip",
            "LUMOInstall.journal", "LUMOSerial.dat", "LUMOReport.dat", LAUNCHER_EXE + ".lumoold",
            "game/data.pak.lumotmp", "game/sub/data.pak.LUMOOLD"]
    for name in ours:
        (setup.folder / name).parent.mkdir(parents=True, exist_ok=True)
        (setup.folder / name).write_bytes(b"ours")

    assert setup.uninstall(f"_?={setup.win_folder}") == 0
    # In place, it cannot delete itself.
    assert setup.files() == sorted([*cafe, UNINSTALLER_EXE])
    assert all((setup.folder / name).read_bytes() == data for name, data in cafe.items())
    assert setup.run_value() is None and setup.entry() is None
    assert setup.log.messages() == [f"(정보)제거 완료. 폴더={setup.win_folder}"]


def test_a_folder_with_a_trailing_backslash_is_the_same_folder(setup):
    assert setup.run("/NOSTART", target=setup.win_folder + "\\") == 0
    assert_installed(setup)


def older_setup(setup: Setup, folder: Path, version: tuple[int, int, int, int]) -> Path:
    """A setup of the same programs whose launcher carries an older file version."""
    folder.mkdir(parents=True, exist_ok=True)
    for name in PROGRAMS:
        shutil.copyfile(setup.programs / name, folder / name)
    launcher = bytearray((folder / LAUNCHER_EXE).read_bytes())
    # The fixed part of the version resource: signature, structure version, then the file
    # and the product version as most and least significant halves.
    at = launcher.find(struct.pack("<I", 0xFEEF04BD))
    assert at > 0, "no version resource in the launcher"
    ms, ls = (version[0] << 16) | version[1], (version[2] << 16) | version[3]
    launcher[at + 8:at + 24] = struct.pack("<4I", ms, ls, ms, ls)
    (folder / LAUNCHER_EXE).write_bytes(bytes(launcher))
    target = "x86-unicode" if setup.exe.parent.name == "win32" else "amd64-unicode"
    out = folder / SETUP_EXE
    subprocess.run([str(REPO / "scripts" / "make-setup.sh"), str(folder), str(out), target],
                   check=True, capture_output=True, timeout=TOOL_TIMEOUT)
    return out


def test_an_older_setup_is_refused_over_a_newer_install_unless_forced(setup):
    version = setup.version()
    assert tuple(map(int, version.split("."))) > (0, 0, 0, 1)
    older = older_setup(setup, setup.folder.parent / "older", (0, 0, 0, 1))
    assert setup.run("/NOSTART") == 0

    assert setup.run("/NOSTART", exe=older) == 7
    assert setup.log.messages() == [
        f"(오류)설치 실패(코드 7): 더 새로운 버전이 설치되어 있습니다. 설치된 버전={version} "
        "설치할 버전=0.0.0.1"]
    # Nothing changed: the programs, the entry.
    for name in PROGRAMS:
        assert (setup.folder / name).read_bytes() == (setup.programs / name).read_bytes(), name
    assert setup.entry()["DisplayVersion"][1] == version

    assert setup.run("/FORCE", "/NOSTART", exe=older) == 0
    assert (setup.folder / LAUNCHER_EXE).read_bytes() == (older.parent / LAUNCHER_EXE).read_bytes()
    assert setup.entry()["DisplayVersion"][1] == "0.0.0.1"
    assert setup.log.messages() == [
        f"(정보)더 새로운 버전 위에 설치합니다(/FORCE). 설치된 버전={version} 설치할 버전=0.0.0.1",
        f"(정보)설치 완료. 폴더={setup.win_folder} 버전=0.0.0.1"]


# ----------------------------------------------------------------------------------------
# The café's cache server

def setting(address: str) -> bytes:
    return f"[cache]\r\naddress={address}\r\n".encode("ascii")


def test_cache_address_is_written_kept_replaced_removed_and_uninstalled(setup):
    assert setup.run("/NOSTART", "/CACHE=http://cache.cafe.lan:8080/") == 0
    assert setup.cache_setting() == setting("http://cache.cafe.lan:8080/")
    assert setup.log.messages()[-2:-1] == [CACHE_SET + "http://cache.cafe.lan:8080/"]
    # A setup without the option (an update of the programs) keeps it as it is.
    assert setup.run("/NOSTART") == 0
    assert setup.cache_setting() == setting("http://cache.cafe.lan:8080/")
    assert not [m for m in setup.log.messages() if "캐시" in m]

    # Quoted, the option or its value, among other options: each value ends where its
    # argument does.
    assert setup.run_line('/NOSTART "/CACHE=http://10.0.0.2" /FORCE') == 0
    assert setup.cache_setting() == setting("http://10.0.0.2")
    assert setup.run_line('/cache="http://cache:3128" /NOSTART') == 0
    assert setup.cache_setting() == setting("http://cache:3128")
    assert setup.log.messages()[-2:-1] == [CACHE_SET + "http://cache:3128"]

    # /CACHE= alone removes it, and finds nothing to remove the second time.
    for removed in (True, False):
        assert setup.run("/NOSTART", "/CACHE=") == 0
        assert setup.cache_setting() is None
        assert [m for m in setup.log.messages() if "캐시" in m] == (
            [f"(정보)캐시 서버 설정을 지웠습니다. 파일={setup.win_folder}\\{CACHE_SETTING}"]
            if removed else [])
    assert_installed(setup)

    # The uninstaller removes it with the programs.
    assert setup.run("/NOSTART", "/CACHE=http://cache:8080") == 0
    assert setup.uninstall(f"_?={setup.win_folder}") == 0
    assert setup.files() == [UNINSTALLER_EXE]


def test_a_value_that_is_no_cache_address_is_refused_and_nothing_changes(setup):
    # Before an install: nothing is made.
    assert setup.run("/CACHE=https://cache/") == 8
    assert setup.log.messages() == [CACHE_REFUSED + "https://cache/"]
    assert not setup.folder.exists() and setup.run_value() is None and setup.entry() is None

    # Over an install: the programs, the setting and the entry stay as they are.
    assert setup.run("/NOSTART", "/CACHE=http://cache:8080/") == 0
    before = {name: (setup.folder / name).read_bytes() for name in setup.files()}
    entry = setup.entry()
    for value in ("http://cache:8080/pcbang/", "http://user@cache:8080/", "http://cache:65536/",
                  "http://256.1.1.1/", "http://cache_server/", "cache:8080", "http://cache:08080/",
                  "http://" + "a" * 64 + "/"):
        assert setup.run("/NOSTART", f"/CACHE={value}") == 8, value
        assert setup.log.messages() == [CACHE_REFUSED + value]
    assert {name: (setup.folder / name).read_bytes() for name in setup.files()} == before
    assert setup.entry() == entry
