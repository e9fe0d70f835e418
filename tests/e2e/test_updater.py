"""The updater under Wine: its auto-start entry, the version check with its retries, and the
signed package that replaces a running launcher, or is refused and changes nothing (the
launcher left running is not started a second time).

The newer launcher of the update tests is the `newer_launcher` fixture (conftest.py): the
same program built with another FileVersion (NEWER_VERSION).
"""

from __future__ import annotations

import shutil
import subprocess
import time
import zipfile
from pathlib import Path

import pytest

from harness import (EXIT_TIMEOUT, LAUNCHER_EXE, NEWER_VERSION, PACKAGE_PATH, SANDBOX_HOST,
                     UPDATER_EXE, VERSION_PATH, WORK_DIR, WS_EX_APPWINDOW, HarnessError,
                     PackageBuilder, both_builds, snapshot, win_path)

VERSION_AGENT = ("Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
                 "Chrome/55.0.2883.87 Safari/537.36")
PROBE_AGENT = "Mozilla/5.001 (windows; U; NT4.0; en-US; rv:1.0) Gecko/25250101"

STARTED = "LUMOUpdate 실행되었습니다."
AUTORUN_CHECK = "자동 실행 여부 확인 시작되었습니다."
AUTORUN_WRITTEN = "자동실행 등록 완료되었습니다."
AUTORUN_OK = "자동실행 상태 정상입니다."
PASS_START = ["---------------------------", "(정보)버전정보 확인 시작"]
NO_SERVER = "(오류)서버버전정보를 확인할 수 없습니다."
OUT_OF_RETRIES = "(오류)서버버전정보 확인 재시도 횟수 초과. 업데이트 없이 진행합니다."
DONE = "(정보)버전정보 확인 완료"
ALREADY_RUNNING = "(정보)런처가 이미 실행중입니다. 실행하지 않습니다."
REFUSED = "(오류)패키지 검증 실패:"
DOWNLOAD_FAILED = f"(오류)서버 파일다운로드.URL=http://{SANDBOX_HOST}{PACKAGE_PATH} Exception="
VERSION_FAILED = "(오류)서버 버전확인. Exception="


def in_order(messages: list[str], expected: list[str]) -> bool:
    """Whether `expected` appears in `messages` as a contiguous run."""
    n = len(expected)
    return any(messages[i:i + n] == expected for i in range(len(messages) - n + 1))


def asked_before(sandbox, path: str, ended: float) -> list[dict]:
    """The requests for `path` that came before the updater ended (the launcher it started
    asks the version file too)."""
    return [r for r in sandbox.requests(path) if r["time"] < ended]


def size_lines(sandbox, package: Path) -> list[str]:
    """The probe's line: it always asks port 80, where the sandbox answers when it could bind."""
    if sandbox.probe_port_ok:
        return [f"(정보)서버 파일크기:{package.stat().st_size}"]
    return []


# ----------------------------------------------------------------------------------------
# Auto-start entry

def test_autorun_entry_is_written_once_quoted_then_found(updater, sandbox):
    sandbox.set_version(updater.local_version())
    updater.run()
    assert updater.messages()[:3] == [STARTED, AUTORUN_CHECK, AUTORUN_WRITTEN]
    assert updater.run_value() == f'"{win_path(updater.install.updater)}"'

    # The next start finds it (even in debug mode) and leaves it as it is.
    updater.run("Debug")
    assert updater.log.count(AUTORUN_OK) == 1 and updater.log.count(AUTORUN_WRITTEN) == 1
    assert updater.run_value() == f'"{win_path(updater.install.updater)}"'


def test_autorun_entry_carries_debug_when_started_with_it(updater, sandbox):
    sandbox.set_version(updater.local_version())
    updater.run("DEBUG")
    assert updater.run_value() == f'"{win_path(updater.install.updater)}" debug'


# ----------------------------------------------------------------------------------------
# Version check

@pytest.mark.parametrize("build", both_builds())
def test_equal_versions_start_the_launcher_and_the_updater_ends(updater, sandbox, build):
    local = updater.local_version()
    sandbox.set_version(local)
    updater.run()
    assert updater.messages() == [
        STARTED, AUTORUN_CHECK, AUTORUN_WRITTEN, *PASS_START,
        f"(정보)파일경로={updater.launcher_path}",
        f"(정보)로컬 버전:{local}",
        f"(정보)서버 버전:{local}",
        "(정보)최신버전입니다.",
        f"(정보)프로그램 실행합니다. file={updater.launcher_path}",
        DONE,
    ]
    asked = sandbox.requests(VERSION_PATH)
    assert len(asked) == 1 and asked[0]["method"] == "GET"
    assert asked[0]["user_agent"] == VERSION_AGENT
    assert not sandbox.requests(PACKAGE_PATH)
    # The launcher it started shows its panel; no updater is left.
    updater.wait_launcher_panel()
    assert updater.testctl.pids_of(UPDATER_EXE) == []


def test_unreachable_server_is_asked_four_times_then_the_launcher_starts(updater, sandbox):
    sandbox.override(VERSION_PATH, refuse=True)
    process = updater.procs.start(updater.install.updater)

    # While it waits between attempts its window is off screen, 5 x 5, without a taskbar button.
    window = updater.testctl.wait_window("TfmUpgradeMain", "fmUpgradeMain", visible=False)
    assert window["rect"] == [-200, 0, -195, 5], window
    assert not window["exstyle"] & WS_EX_APPWINDOW

    assert process.wait(EXIT_TIMEOUT) == 0
    messages = updater.messages()
    retries = [m for m in messages if m.startswith("2초 후 재시도 예정. 시도횟수:")]
    assert retries == ["2초 후 재시도 예정. 시도횟수:1", "2초 후 재시도 예정. 시도횟수:2",
                       "2초 후 재시도 예정. 시도횟수:3"]
    assert messages.count(NO_SERVER) == 4
    assert sum(m.startswith("(오류)서버 버전확인. Exception=") for m in messages) == 4
    assert messages[-4:] == [NO_SERVER, OUT_OF_RETRIES,
                             f"(정보)프로그램 실행합니다. file={updater.launcher_path}", DONE]
    asked = sandbox.requests(VERSION_PATH)
    assert len(asked) == 4
    gaps = [b["time"] - a["time"] for a, b in zip(asked, asked[1:])]
    assert all(gap > 1.5 for gap in gaps), gaps  # the retries wait their 2 s
    updater.wait_launcher_panel()


# ----------------------------------------------------------------------------------------
# Update package

def test_newer_package_replaces_the_running_launcher(updater, sandbox, packages,
                                                     newer_launcher):
    old_version = updater.local_version()
    package = packages.package({LAUNCHER_EXE: newer_launcher, "data/readme.txt": b"new\r\n"})
    sandbox.set_package(package)
    sandbox.set_version(NEWER_VERSION)

    running = updater.procs.start(updater.install.launcher)
    old_panel = updater.wait_launcher_panel()

    updater.run()
    # Ended by the updater (its log says so below). The updater ends it with exit code 1, but
    # Wine hands that code on only when the program was waiting for a message at that moment:
    # a program busy with a banner's frame ends with 0.
    assert running.wait(EXIT_TIMEOUT) in (0, 1)
    assert updater.local_version() == NEWER_VERSION
    assert updater.install.launcher.read_bytes() == newer_launcher.read_bytes()
    assert (updater.install.path / "data" / "readme.txt").read_bytes() == b"new\r\n"
    tmp = updater.install.path / "tmp"
    assert tmp.is_dir() and list(tmp.iterdir()) == []
    updater.wait_launcher_panel(exclude_pids=[old_panel["pid"]])

    messages = updater.messages()
    folder = updater.install.win_path + "\\"
    assert in_order(messages, [
        f"(정보)로컬 버전:{old_version}",
        f"(정보)서버 버전:{NEWER_VERSION}",
        f"(정보)서버에 최신버전이 있습니다. Local={old_version}, Server={NEWER_VERSION}"])
    after_probe = messages[messages.index(
        f"(정보)서버에 최신버전이 있습니다. Local={old_version}, Server={NEWER_VERSION}") + 1:]
    if not sandbox.probe_port_ok:
        assert after_probe[0].startswith("(오류)FileSize 확인:HttpOpenRequest Error ")
        after_probe = after_probe[1:]
    else:
        assert after_probe[:1] == size_lines(sandbox, package)
        after_probe = after_probe[1:]
    assert after_probe[0].startswith("(정보)다운로드 소요시간:00분 ")
    assert after_probe[1:3] == ["(정보)실행프로세스 종료. PROCESSS=LUMOLauncher.exe",
                                f"(정보) 다운받은 파일 압축해제 처리. 경로:{folder}"]
    assert after_probe[3].startswith("(정보)압축해제 소요시간:00분 ")
    assert after_probe[4:] == [f"(정보)프로그램 실행합니다. file={updater.launcher_path}", DONE]

    gets = sandbox.requests(PACKAGE_PATH, "GET")
    assert len(gets) == 1 and gets[0]["user_agent"] == UPDATER_EXE
    heads = sandbox.requests(PACKAGE_PATH, "HEAD")
    assert len(heads) == (1 if sandbox.probe_port_ok else 0)
    assert all(h["user_agent"] == PROBE_AGENT for h in heads)


def _tampered(packages, newer_launcher, sandbox, tmp, installed):
    good = packages.package({LAUNCHER_EXE: newer_launcher})
    data = bytearray(good.read_bytes())
    # One bit of the launcher's compressed data; the archive's structure stays intact.
    with zipfile.ZipFile(good) as archive:
        entry = archive.getinfo(LAUNCHER_EXE)
    name_len = int.from_bytes(data[entry.header_offset + 26:entry.header_offset + 28], "little")
    extra_len = int.from_bytes(data[entry.header_offset + 28:entry.header_offset + 30], "little")
    start = entry.header_offset + 30 + name_len + extra_len
    data[start + entry.compress_size // 2] ^= 0x01
    bad = tmp / "tampered.zip"
    bad.write_bytes(bytes(data))
    sandbox.set_package(bad)


def _other_key(packages, newer_launcher, sandbox, tmp, installed):
    key = tmp / "other.key"
    subprocess.run([str(packages.tool), "keygen", str(key)], check=True, capture_output=True)
    other = PackageBuilder(tmp / "other", key=key)
    sandbox.set_package(other.package({LAUNCHER_EXE: newer_launcher}))


def _truncated(packages, newer_launcher, sandbox, tmp, installed):
    package = packages.package({LAUNCHER_EXE: newer_launcher})
    sandbox.set_package(package)
    sandbox.override(PACKAGE_PATH, method="GET", truncate=package.stat().st_size // 2)


def _not_found(packages, newer_launcher, sandbox, tmp, installed):
    sandbox.set_package(None)  # the sandbox's HTML page with status 404


def _server_error(packages, newer_launcher, sandbox, tmp, installed):
    sandbox.set_package(packages.package({LAUNCHER_EXE: newer_launcher}))
    sandbox.override(PACKAGE_PATH, method="GET", status=500)


def _altered_after_signing(packages, newer_launcher, sandbox, tmp, installed):
    """A genuine package whose last entry is swapped for other bytes of the same length, far
    behind its start, with the genuine signature grafted on."""
    def build(name, readme, pad):
        out = tmp / f"{name}.unsigned.zip"
        with zipfile.ZipFile(out, "w") as archive:
            stamp = (2020, 1, 1, 0, 0, 0)
            archive.writestr(zipfile.ZipInfo(LAUNCHER_EXE, stamp),
                             newer_launcher.read_bytes() + bytes(pad), zipfile.ZIP_DEFLATED)
            archive.writestr(zipfile.ZipInfo("data/readme.txt", stamp), readme)
        return out

    # Padding only tries other layouts should the publisher's tool fail on one.
    for pad in range(8):
        genuine_unsigned = build("genuine", b"genuine text\r\n", pad)
        try:
            genuine = packages.sign(genuine_unsigned, "genuine")
        except HarnessError:
            continue
        forged_unsigned = build("forged", b"forged text!\r\n", pad).read_bytes()
        signed = genuine.read_bytes()
        size = genuine_unsigned.stat().st_size
        assert len(forged_unsigned) == size
        forged = tmp / "forged.zip"
        forged.write_bytes(forged_unsigned[:size - 2] + signed[size - 2:])
        sandbox.set_package(forged)
        return
    raise HarnessError("lumo-pack could not sign the genuine package")


def _entry_named(name):
    def build(packages, newer_launcher, sandbox, tmp, installed):
        # The signature is good: only the entry's name makes the package unacceptable.
        unsigned = tmp / "evil.unsigned.zip"
        with zipfile.ZipFile(unsigned, "w", zipfile.ZIP_DEFLATED) as archive:
            archive.writestr(LAUNCHER_EXE, newer_launcher.read_bytes())
            archive.writestr(name, b"outside\r\n")
        sandbox.set_package(packages.sign(unsigned, "evil"))
    return build


def _older_launcher(packages, newer_launcher, sandbox, tmp, installed):
    """Validly signed, but its launcher is the installed, older one: a stale or replayed
    package."""
    sandbox.set_package(packages.package({LAUNCHER_EXE: installed,
                                          "data/readme.txt": b"old\r\n"}, "older"))


def _no_launcher(packages, newer_launcher, sandbox, tmp, installed):
    sandbox.set_package(packages.package({"data/readme.txt": b"no launcher\r\n"}, "nolauncher"))


@pytest.mark.parametrize("make_package", [
    pytest.param(_tampered, id="tampered"),
    pytest.param(_altered_after_signing, id="altered-entry-signature-grafted"),
    pytest.param(_other_key, id="signed-with-another-key"),
    pytest.param(_truncated, id="truncated-download"),
    pytest.param(_not_found, id="html-404"),
    pytest.param(_server_error, id="html-500"),
    pytest.param(_entry_named("../x"), id="entry-dotdot"),
    pytest.param(_entry_named("C:\\x"), id="entry-drive"),
    pytest.param(_entry_named("C:/x"), id="entry-drive-slash"),
    pytest.param(_older_launcher, id="launcher-older-than-announced"),
    pytest.param(_no_launcher, id="no-launcher"),
])
def test_refused_package_changes_nothing_and_the_running_launcher_keeps_running(
        updater, sandbox, packages, newer_launcher, wine, artifacts, make_package):
    make_package(packages, newer_launcher, sandbox, artifacts, updater.install.launcher)
    sandbox.set_version(NEWER_VERSION)
    before = snapshot(updater.install.path)
    outside_before = sorted(p.name for p in WORK_DIR.iterdir())
    drive_c = wine.prefix / "drive_c"
    assert not (drive_c / "x").exists()
    updater.procs.start(updater.install.launcher)
    running = updater.wait_launcher_panel()

    updater.run()
    messages = updater.messages()
    # A broken transfer fails the download itself; every other package is refused.
    expected = DOWNLOAD_FAILED if make_package is _truncated else REFUSED
    refusals = [m for m in messages if m.startswith((REFUSED, DOWNLOAD_FAILED))]
    assert len(refusals) == 1 and refusals[0].startswith(expected), messages
    assert len(refusals[0]) > len(expected), messages
    assert not any(m.startswith("(정보)압축해제 소요시간:") for m in messages)
    # The package is checked before the launcher would be ended.
    assert not any(m.startswith("(정보)실행프로세스 종료.") for m in messages), messages
    # The launcher left running is not started a second time.
    assert messages[-2:] == [ALREADY_RUNNING, DONE]

    # Byte for byte as before; the temporary folder is there and empty.
    after = snapshot(updater.install.path)
    assert after == before
    assert list((updater.install.path / "tmp").iterdir()) == []
    assert sorted(p.name for p in WORK_DIR.iterdir()) == outside_before
    assert not (WORK_DIR / "x").exists() and not (drive_c / "x").exists()
    assert updater.local_version() != NEWER_VERSION
    assert updater.launcher_pids() == [running["pid"]]


def test_package_with_the_running_updaters_own_program_goes_in_whole(updater, sandbox, packages,
                                                                     newer_launcher):
    """A running program's file cannot be overwritten or deleted, and moving it aside would leave
    no updater for a moment: the package goes in with the new updater staged beside the old one,
    which hands over to it at the end of its run; the new one takes the updater's name."""
    old_updater = updater.install.updater.read_bytes()
    new_updater = old_updater + b"\0new build"  # still the same program, other bytes
    sandbox.set_package(packages.package({LAUNCHER_EXE: newer_launcher,
                                          UPDATER_EXE: new_updater}))
    sandbox.set_version(NEWER_VERSION)

    updater.run()
    messages = updater.messages()
    assert any(m.startswith("(정보)압축해제 소요시간:") for m in messages), messages
    assert not any(m.startswith("(오류)") for m in messages if "FileSize" not in m), messages
    assert updater.local_version() == NEWER_VERSION
    assert updater.install.updater.read_bytes() == new_updater
    leftovers = sorted(p.name for p in updater.install.path.iterdir() if ".lumo" in p.name)
    assert leftovers == [], leftovers
    assert not (updater.install.path / "LUMOInstall.finished").exists()
    assert list((updater.install.path / "tmp").iterdir()) == []


# ----------------------------------------------------------------------------------------
# Packages from the common archivers

def _python_streamed(folder: Path, out: Path) -> None:
    """Python's writer on a stream it cannot seek: sizes and CRCs in data descriptors."""
    class Unseekable:
        def __init__(self, file):
            self.file = file

        def write(self, data):
            return self.file.write(data)

        def flush(self):
            self.file.flush()

    with out.open("wb") as file, zipfile.ZipFile(Unseekable(file), "w",
                                                 zipfile.ZIP_DEFLATED) as archive:
        for path in sorted(folder.rglob("*")):
            if path.is_file():
                with archive.open(path.relative_to(folder).as_posix(), "w") as entry:
                    entry.write(path.read_bytes())


# Each writer zips the current folder into the file named last.
ARCHIVERS = {
    "info-zip": ["zip", "-qrX", "{out}", "."],
    "info-zip-streamed-stored": ["sh", "-c", "zip -qrX0 - . | cat > {out}"],
    "7-zip": ["7z", "a", "-tzip", "-bd", "{out}", "."],
    "bsdtar-deflated": ["bsdtar", "--format", "zip", "-cf", "{out}", "."],
    "bsdtar-stored": ["bsdtar", "--format", "zip", "--options", "zip:compression=store",
                      "-cf", "{out}", "."],
    "jar": ["jar", "cfM", "{out}", "."],
    "python-streamed": _python_streamed,
}


@pytest.mark.parametrize("archiver", list(ARCHIVERS))
def test_package_from_each_archiver_installs_byte_for_byte(updater, sandbox, packages,
                                                           newer_launcher, artifacts, archiver):
    folder = artifacts / "content"
    (folder / "data" / "sub").mkdir(parents=True)
    (folder / LAUNCHER_EXE).write_bytes(newer_launcher.read_bytes())
    (folder / "data" / "readme.txt").write_bytes(b"new\r\n")
    (folder / "data" / "sub" / "empty.dat").write_bytes(b"")
    (folder / "data" / "sub" / "text.txt").write_bytes(b"line\r\n" * 4000)

    unsigned = artifacts / f"{archiver}.unsigned.zip"
    make = ARCHIVERS[archiver]
    if callable(make):
        make(folder, unsigned)
    else:
        if not shutil.which(make[0] if make[0] != "sh" else "zip"):
            pytest.skip(f"{make[0]} is not installed (scripts/setup.sh installs it)")
        command = [part.replace("{out}", str(unsigned)) for part in make]
        subprocess.run(command, cwd=folder, check=True, capture_output=True, timeout=120)
    sandbox.set_package(packages.sign(unsigned, archiver))
    sandbox.set_version(NEWER_VERSION)

    updater.run()
    messages = updater.messages()
    assert any(m.startswith("(정보)압축해제 소요시간:") for m in messages), messages
    assert not any(m.startswith("(오류)") for m in messages if "FileSize" not in m), messages
    installed = snapshot(updater.install.path)
    for path, digest in snapshot(folder).items():
        assert installed.get(path) == digest, path
    assert list((updater.install.path / "tmp").iterdir()) == []
    assert updater.local_version() == NEWER_VERSION


# ----------------------------------------------------------------------------------------
# Hosts that misbehave: the launcher still starts in time, and nothing stale is installed

def test_a_host_that_never_answers_is_given_up_and_the_launcher_starts(updater, sandbox):
    sandbox.override(VERSION_PATH, delay=3600)
    started = time.monotonic()
    process = updater.procs.start(updater.install.updater)
    assert process.wait(240) == 0
    ended = time.time()
    took = time.monotonic() - started
    # Four attempts of 30 s each and the three 2 s waits between them.
    assert 120 < took < 240, took
    messages = updater.messages()
    failures = [m for m in messages if m.startswith(VERSION_FAILED)]
    # Each attempt ends at the receive time limit (Wine reports it as an aborted connection).
    assert len(failures) == 4, failures
    assert messages[-4:] == [NO_SERVER, OUT_OF_RETRIES,
                             f"(정보)프로그램 실행합니다. file={updater.launcher_path}", DONE]
    assert len(asked_before(sandbox, VERSION_PATH, ended)) == 4
    updater.wait_launcher_panel()


def test_a_redirect_loop_is_given_up_after_ten_and_the_launcher_starts(updater, sandbox):
    sandbox.override(VERSION_PATH, status=302, headers={"Location": VERSION_PATH})
    updater.run(timeout=120)
    ended = time.time()
    messages = updater.messages()
    failures = [m for m in messages if m.startswith(VERSION_FAILED)]
    assert failures == [VERSION_FAILED + "Too many redirects: more than 10 (12156)"] * 4, messages
    assert messages[-2:] == [f"(정보)프로그램 실행합니다. file={updater.launcher_path}", DONE]
    # Each of the four attempts: the address and its ten redirects.
    assert len(asked_before(sandbox, VERSION_PATH, ended)) == 4 * 11
    updater.wait_launcher_panel()


def test_answers_the_server_allows_to_cache_are_asked_again(updater, sandbox, packages,
                                                            newer_launcher):
    cached = {"Cache-Control": "public, max-age=86400",
              "Expires": "Fri, 01 Jan 2100 00:00:00 GMT",
              "Last-Modified": "Mon, 01 Jan 2024 00:00:00 GMT"}
    sandbox.override(VERSION_PATH, headers=cached)
    sandbox.override(PACKAGE_PATH, headers=cached)
    # First a version file that does not match its package: refused, nothing installed.
    sandbox.set_version("9.9.9.8")
    sandbox.set_package(packages.package({LAUNCHER_EXE: newer_launcher}, "first"))
    updater.run()
    assert sum(m.startswith(REFUSED) for m in updater.messages()) == 1
    assert updater.local_version() != NEWER_VERSION

    # Both replaced: only the new version file and the new package install.
    sandbox.set_version(NEWER_VERSION)
    sandbox.set_package(packages.package({LAUNCHER_EXE: newer_launcher,
                                          "data/fresh.txt": b"fresh\r\n"}, "second"))
    updater.run()
    assert updater.local_version() == NEWER_VERSION
    assert (updater.install.path / "data" / "fresh.txt").read_bytes() == b"fresh\r\n"
    assert len(sandbox.requests(PACKAGE_PATH, "GET")) == 2
