"""Helpers of the end-to-end tests: Wine prefix, display, sandbox client, processes, testctl,
install folders, logs, screenshots, the registry and update packages.

The fixtures in conftest.py build these objects; tests import constants and helpers from here
(`from harness import ...`).
"""

from __future__ import annotations

import base64
import contextlib
import datetime as dt
import fcntl
import getpass
import hashlib
import json
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request
import zipfile
from pathlib import Path
from typing import Any, Callable, Iterable

# ----------------------------------------------------------------------------------------
# Locations and fixed facts

REPO = Path(__file__).resolve().parents[2]
E2E_DIR = Path(os.environ.get("LUMO_E2E_DIR", REPO / "build" / "e2e"))
WORK_DIR = E2E_DIR / "work"            # one install folder per test: WORK_DIR/<test name>
ARTIFACTS_DIR = E2E_DIR / "artifacts"  # screenshots and program output per test
PREFIX_DIR = E2E_DIR / "wineprefix"    # wiped and created afresh by every run
# The programs under test: the shipped 32-bit build, and the 64-bit build for the tests that
# are about it (see the `build` fixture).
DIST_DIRS = {
    "win32": Path(os.environ.get("LUMO_DIST_DIR", REPO / "dist" / "win32")),
    "win64": Path(os.environ.get("LUMO_DIST64_DIR", REPO / "dist" / "win64")),
}
# The helpers of the tests (testctl, the chrome.exe stand-in, filetime) are 64-bit programs,
# as the tools of an operator on 64-bit Windows would be.
TOOLS_BIN = Path(os.environ.get("LUMO_E2E_TOOLS_BIN", REPO / "build" / "win64" / "bin"))
NATIVE_BIN = Path(os.environ.get("LUMO_NATIVE_BIN", REPO / "build" / "native" / "bin"))
SANDBOX_SCRIPT = REPO / "tools" / "sandbox" / "sandbox.py"
SANDBOX_FIXTURES = REPO / "tools" / "sandbox" / "fixtures"
SANDBOX_KEY = REPO / "tests" / "fixtures" / "keys" / "sandbox.key"
SANDBOX_PUBLIC_KEY = REPO / "tests" / "fixtures" / "keys" / "sandbox.pub"

# The builds used by these tests have every host set to 127.0.0.1:SANDBOX_PORT.
SANDBOX_PORT = 18181
SANDBOX_HOST = f"127.0.0.1:{SANDBOX_PORT}"
SANDBOX_URL = f"http://{SANDBOX_HOST}"
# The size probe of the updater connects to port 80 whatever the address says; the sandbox
# also listens there when it can (see Sandbox.probe_port_ok).
SANDBOX_PROBE_PORT = 80
VERSION_PATH = "/pcbang/lz_launcher.ini"
PACKAGE_PATH = "/pcbang/lz_launcher.zip"


def versioned_path(version: str, name: str = "lz_launcher.zip") -> str:
    """The distribution host's address of a versioned file: /pcbang/v/<version>/<name>."""
    return f"/pcbang/v/{version}/{name}"


# The café cache's nginx configuration (see CafeCache).
CAFE_CACHE_CONF = REPO / "deploy" / "cafe-cache" / "nginx.conf"

# One 64-bit prefix runs both kinds of program, as WOW64 does on 64-bit Windows: PE32 programs
# with Wine's 32-bit loader, PE32+ ones and Wine's own tools (reg, regedit, taskkill) with the
# 64-bit one, so that registry edits land in the 64-bit view.
WINE_LOADER = "/usr/lib/wine/wine64"
WINE32_LOADER = "/usr/lib/wine/wine"
WINESERVER = "/usr/bin/wineserver"
LOCALE = "ko_KR.UTF-8"
SCREEN = (1920, 1080)
LOG_ENCODING = "cp949"  # the ANSI code page of a Korean Windows

# The auto-start entry the updater keeps: RUN_KEY's value RUN_VALUE.
RUN_VALUE = "LUMOLauncher"
# The FileVersion of the newer launcher that the update tests install (build_newer_launcher).
NEWER_VERSION = "9.9.9.9"
TOOLCHAINS = {"win32": "toolchain-mingw-i686.cmake", "win64": "toolchain-mingw-x86_64.cmake"}

LAUNCHER_EXE = "LUMOLauncher.exe"
UPDATER_EXE = "LUMOUPdate.exe"
SETUP_EXE = "LUMOSetup.exe"  # made beside the programs in dist/<build>, never installed by copy
LAUNCHER_CLASS, LAUNCHER_TITLE = "TfmLUMOMain", "fmLUMOMain"
APP_CLASS, APP_TITLE = "TApplication", "LUMO Zone"
LAUNCHER_MUTEX = "LumOLauncher_2017_M"
PANEL_SIZE = (420, 306)
CHROME_APP_PATH_KEY = r"HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\chrome.exe"
RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"

# Window messages and styles.
WM_NULL = 0x0000
WM_CLOSE = 0x0010
WM_QUERYENDSESSION = 0x0011
WM_DISPLAYCHANGE = 0x007E
WS_VISIBLE = 0x10000000
WS_EX_TOOLWINDOW = 0x00000080
WS_EX_APPWINDOW = 0x00040000

# Bounds of the waits (seconds). The first program started in a fresh prefix is the slowest.
START_TIMEOUT = 45
EXIT_TIMEOUT = 30
TOOL_TIMEOUT = 60



def stop_process(process: "subprocess.Popen | None") -> None:
    """Ends a helper process we started: politely first, then for sure."""
    if process and process.poll() is None:
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()

class HarnessError(RuntimeError):
    """The test environment is broken (not the program under test)."""


def pe_machine(exe: Path) -> int:
    """The machine field of a PE file's header (0x14C i386, 0x8664 x86-64)."""
    data = Path(exe).read_bytes()[:4096]
    if data[:2] != b"MZ" or len(data) < 0x40:
        raise HarnessError(f"{exe} is not a Windows program")
    offset = int.from_bytes(data[0x3C:0x40], "little")
    if data[offset:offset + 4] != b"PE\0\0":
        raise HarnessError(f"{exe} has no PE header")
    return int.from_bytes(data[offset + 4:offset + 6], "little")


def _runs_32bit_code() -> bool:
    """Whether this machine runs 32-bit x86 code at all. Some kernels are built or booted
    without it (dmesg: "32-bit emulation disabled"); every i386 program, Wine's 32-bit
    loader included, then fails with "Exec format error"."""
    try:
        subprocess.run([WINE32_LOADER, "--version"], capture_output=True, timeout=TOOL_TIMEOUT)
        return True
    except OSError:
        return False


RUNS_32BIT = _runs_32bit_code()
NO_32BIT_REASON = ("this machine runs no 32-bit code (its kernel has 32-bit emulation off), "
                   "so the 64-bit build stands in for the shipped 32-bit one")
# The build a test runs unless it asks for both: the shipped one where the machine can run it.
DEFAULT_BUILD = "win32" if RUNS_32BIT else "win64"


def both_builds() -> list:
    """Parameters of a test about both builds; the 32-bit one is skipped where it cannot run."""
    import pytest  # only the tests need it
    return [pytest.param("win32", marks=pytest.mark.skipif(not RUNS_32BIT,
                                                           reason=NO_32BIT_REASON)),
            "win64"]


def loader_for(exe: Path) -> str:
    """The Wine loader that runs this program: the 32-bit one for PE32, else the 64-bit."""
    return WINE32_LOADER if pe_machine(exe) == 0x14C else WINE_LOADER


# ----------------------------------------------------------------------------------------
# Waiting

def wait_until(predicate: Callable[[], Any], timeout: float, what: str,
               interval: float = 0.2) -> Any:
    """Polls predicate until it returns a true value, which is returned; fails after timeout."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise AssertionError(f"timed out after {timeout:g} s waiting for {what}")
        time.sleep(interval)


def holds_for(predicate: Callable[[], Any], duration: float, what: str,
              interval: float = 0.25) -> None:
    """Checks that predicate stays true for the whole duration (for "nothing happens" claims)."""
    deadline = time.monotonic() + duration
    while True:
        if not predicate():
            raise AssertionError(f"no longer true: {what}")
        if time.monotonic() >= deadline:
            return
        time.sleep(interval)


# ----------------------------------------------------------------------------------------
# One run under Wine at a time

LOCK_TIMEOUT = 3600  # seconds a run waits for another one to finish


def _try_lock(lock) -> bool:
    try:
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        return True
    except BlockingIOError:
        return False


@contextlib.contextmanager
def machine_lock(port: int = SANDBOX_PORT):
    """Holds the machine-wide lock of the sandbox port: the end-to-end tests and the panel
    benchmark share the port (and the engineers of this machine their Wine runs). A second
    run waits for the first to finish."""
    with open(f"/tmp/lumo-e2e-{port}.lock", "w") as lock:
        if not _try_lock(lock):
            sys.__stderr__.write("\nwaiting for another end-to-end run to finish ...\n")
            wait_until(lambda: _try_lock(lock), LOCK_TIMEOUT, "the other end-to-end run",
                       interval=2)
        yield


# ----------------------------------------------------------------------------------------
# Paths

def win_path(path: Path | str) -> str:
    """The Wine path of a Linux path (drive Z: maps to /)."""
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


def safe_name(text: str) -> str:
    """A folder name for a test id."""
    return re.sub(r"[^A-Za-z0-9_.-]+", "_", text).strip("_")[:120] or "test"


# ----------------------------------------------------------------------------------------
# Display

class Display:
    """An X display: the caller's DISPLAY, or an Xvfb started here on a free display number."""

    def __init__(self, name: str, process: subprocess.Popen | None):
        self.name = name
        self.process = process

    @classmethod
    def start(cls) -> "Display":
        if os.environ.get("DISPLAY") and not os.environ.get("LUMO_E2E_XVFB"):
            return cls(os.environ["DISPLAY"], None)
        if not shutil.which("Xvfb"):
            raise HarnessError("Xvfb is not installed (Debian package xvfb)")
        read_fd, write_fd = os.pipe()
        width, height = SCREEN
        process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{width}x{height}x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        number = b""
        deadline = time.monotonic() + 30
        with os.fdopen(read_fd, "rb", buffering=0) as pipe:
            while not number.endswith(b"\n") and time.monotonic() < deadline:
                chunk = pipe.read(16)
                if not chunk:
                    break
                number += chunk
        if not number.strip().isdigit():
            process.kill()
            raise HarnessError("Xvfb did not report its display number")
        return cls(f":{number.strip().decode()}", process)

    def stop(self) -> None:
        stop_process(self.process)

    def screenshot(self, out: Path, rect: tuple[int, int, int, int] | None = None) -> Path:
        """Saves the screen, or rect = (left, top, width, height) of it, as a PNG."""
        out.parent.mkdir(parents=True, exist_ok=True)
        cmd = ["import", "-display", self.name, "-window", "root"]
        if rect:
            left, top, width, height = rect
            cmd += ["-crop", f"{width}x{height}+{left}+{top}", "+repage"]
        subprocess.run(cmd + [str(out)], check=True, timeout=TOOL_TIMEOUT,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        return out

    def grab(self, rect: tuple[int, int, int, int]) -> tuple[int, int, bytes]:
        """The pixels of rect = (left, top, width, height) of the screen, as read_rgb gives
        them, without a file in between (one program run: for polling the screen)."""
        left, top, width, height = rect
        return ppm_rgb(subprocess.run(
            ["import", "-display", self.name, "-window", "root", "-crop",
             f"{width}x{height}+{left}+{top}", "+repage", "-depth", "8", "ppm:-"],
            check=True, capture_output=True, timeout=TOOL_TIMEOUT).stdout)

    def xdotool(self, *args: str) -> str:
        result = subprocess.run(["xdotool", *args], env={**os.environ, "DISPLAY": self.name},
                                check=True, timeout=TOOL_TIMEOUT, capture_output=True, text=True)
        return result.stdout

    def click(self, x: int, y: int, button: int = 1) -> None:
        """A real pointer click at screen coordinates (X server input, as a user would)."""
        self.xdotool("mousemove", "--sync", str(x), str(y))
        self.xdotool("click", str(button))

    def move_mouse(self, x: int, y: int) -> None:
        self.xdotool("mousemove", "--sync", str(x), str(y))


def read_rgb(png: Path, rect: tuple[int, int, int, int] | None = None) -> tuple[int, int, bytes]:
    """Pixels of a PNG (or of rect = (left, top, width, height) of it): width, height and
    packed RGB bytes, row by row."""
    cmd = ["convert", str(png)]
    if rect:
        left, top, width, height = rect
        cmd += ["-crop", f"{width}x{height}+{left}+{top}", "+repage"]
    return ppm_rgb(subprocess.run(cmd + ["-depth", "8", "ppm:-"], check=True,
                                  capture_output=True, timeout=TOOL_TIMEOUT).stdout)


def ppm_rgb(ppm: bytes) -> tuple[int, int, bytes]:
    """Width, height and packed RGB bytes of a binary PPM picture (8 bits a sample)."""
    # Binary PPM: "P6" width height maxval, each followed by one white-space byte.
    fields, offset = [], 0
    while len(fields) < 4:
        while ppm[offset:offset + 1].isspace():
            offset += 1
        end = offset
        while not ppm[end:end + 1].isspace():
            end += 1
        fields.append(ppm[offset:end])
        offset = end
    width, height = int(fields[1]), int(fields[2])
    return width, height, ppm[offset + 1:offset + 1 + width * height * 3]


def pixel(rgb: tuple[int, int, bytes], x: int, y: int) -> tuple[int, int, int]:
    width, _, data = rgb
    i = (y * width + x) * 3
    return data[i], data[i + 1], data[i + 2]


# ----------------------------------------------------------------------------------------
# Wine

class Wine:
    """One Wine prefix and the environment every program of a test run gets."""

    def __init__(self, prefix: Path, display: str):
        self.prefix = prefix
        self.display = display
        self.env = {
            **os.environ,
            "WINEPREFIX": str(prefix),
            "WINEARCH": "win64",
            "WINELOADER": WINE_LOADER,
            "WINEDEBUG": "-all",
            # No desktop menu entries in the user's home, no Mono or Gecko install prompts.
            "WINEDLLOVERRIDES": "winemenubuilder.exe=d;mscoree=d;mshtml=d",
            "LANG": LOCALE,
            "LC_ALL": LOCALE,
            "DISPLAY": display,
        }
        self.env.pop("LANGUAGE", None)

    # -- prefix ------------------------------------------------------------------------------

    def create(self) -> None:
        """A fresh prefix: wineboot, then the registry settings the tests rely on."""
        if self.prefix.exists():
            self.kill_all()
            shutil.rmtree(self.prefix)
        self.prefix.mkdir(parents=True)
        # One wineserver for the whole run, started here so that it holds none of our pipes.
        subprocess.run([WINESERVER, "-p"], env=self.env, timeout=TOOL_TIMEOUT, check=True,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        self.run(["wineboot", "-i"], timeout=300)
        self.wait_prefix_idle()
        # Tahoma is drawn with NanumGothic (Hangul glyphs); no crash dialog blocks a test.
        self.import_reg([
            (r"HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements", "Tahoma", "NanumGothic"),
            (r"HKEY_CURRENT_USER\Software\Wine\WineDbg", "ShowCrashDialog", 0),
        ])

    def wait_prefix_idle(self) -> None:
        """Waits until wineboot's configuration has been written out to the prefix."""
        wait_until(lambda: (self.prefix / "system.reg").is_file(), 60, "the prefix registry")

    def import_reg(self, entries: Iterable[tuple[str, str, str | int]]) -> None:
        """Writes registry values in one regedit run: (full key, value name, str or int)."""
        lines = ["Windows Registry Editor Version 5.00", ""]
        for key, name, data in entries:
            lines.append(f"[{key}]")
            if isinstance(data, int):
                lines.append(f'"{name}"=dword:{data:08x}')
            else:
                escaped = data.replace("\\", "\\\\").replace('"', '\\"')
                lines.append(f'"{name}"="{escaped}"')
            lines.append("")
        reg_file = self.prefix / "drive_c" / "lumo-e2e.reg"
        reg_file.write_bytes(("\r\n".join(lines) + "\r\n").encode("utf-16"))
        self.run(["regedit", "/S", win_path(reg_file)])

    def kill_all(self) -> None:
        """Ends every process of this prefix (session end only)."""
        subprocess.run([WINESERVER, "-k"], env=self.env, timeout=TOOL_TIMEOUT,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run([WINESERVER, "-w"], env=self.env, timeout=TOOL_TIMEOUT,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    # -- running programs -------------------------------------------------------------------

    def run(self, args: list[str], timeout: float = TOOL_TIMEOUT, check: bool = True,
            cwd: Path | None = None, env: dict | None = None) -> subprocess.CompletedProcess:
        """Runs a Windows program (a path, or a built-in such as reg or taskkill) to its end.

        stdout and stderr are bytes (console programs write the console code page)."""
        # Output goes through files, not pipes: a Wine process may hand its standard handles
        # on to programs that outlive it (services, wineserver), and a pipe would then never
        # reach its end.
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            process = subprocess.Popen([WINE_LOADER, *args], env={**self.env, **(env or {})},
                                       cwd=cwd, stdin=subprocess.DEVNULL, stdout=out, stderr=err)
            try:
                code = process.wait(timeout)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
                raise HarnessError(f"{' '.join(args)} did not end within {timeout:g} s") from None
            out.seek(0)
            err.seek(0)
            result = subprocess.CompletedProcess(args, code, out.read(), err.read())
        if check and result.returncode != 0:
            raise HarnessError(f"{args[0]} {' '.join(args[1:])} exited {result.returncode}: "
                               f"{result.stderr.decode(LOG_ENCODING, 'replace')[-2000:]}")
        return result

    QUERY_ATTEMPTS = 3

    def query(self, args: list[str]) -> subprocess.CompletedProcess:
        """Runs a program that only reads (reg query, a testctl query) and always answers
        something, on its output or its error output.

        Now and then a Wine console program ends without anything it wrote reaching us; a
        query that answered nothing at all is then asked again (twice at most), and each such
        run is reported on the error output, which pytest shows with a failing test."""
        for attempt in range(1, self.QUERY_ATTEMPTS + 1):
            result = self.run(args, check=False)
            if result.stdout.strip() or result.stderr.strip():
                return result
            print(f"harness: {' '.join(map(str, args))} answered nothing "
                  f"(exit {result.returncode}, attempt {attempt} of {self.QUERY_ATTEMPTS})",
                  file=sys.stderr)
        raise HarnessError(f"{' '.join(map(str, args))} answered nothing "
                           f"{self.QUERY_ATTEMPTS} times")

    # -- registry ---------------------------------------------------------------------------

    def reg_query(self, key: str, value: str | None = None) -> dict[str, tuple[str, str]] | None:
        """The values of a key as {name: (type, data)} ("" is the default value); None when the
        key (or the one value asked for) does not exist."""
        args = ["reg", "query", key] + (["/ve"] if value == "" else
                                        ["/v", value] if value is not None else [])
        result = self.query(args)
        if result.returncode != 0:
            return None
        values = {}
        for line in result.stdout.decode(LOG_ENCODING, "replace").splitlines():
            match = re.match(r"^\s{2,}(.*?)\s{2,}(REG_[A-Z_]+)\s{2,}(.*)$", line) or \
                re.match(r"^\s{2,}(.*?)\s{2,}(REG_[A-Z_]+)\s*$", line)
            if match:
                name = match.group(1)
                if re.fullmatch(r"\(.*\)", name):  # the default value, e.g. "(기본값)"
                    name = ""
                values[name] = (match.group(2), match.group(3) if match.lastindex == 3 else "")
        return values

    def reg_value(self, key: str, value: str) -> str | None:
        """The data of one value as text, or None."""
        values = self.reg_query(key, value)
        if not values or value not in values:
            return None
        return values[value][1]

    # The session's testctl (set by the testctl fixture) makes registry changes without a Wine
    # start of their own; before it is there, reg.exe makes them.
    testctl: "TestCtl | None" = None

    def reg_add(self, key: str, value: str | None, data: str, kind: str = "REG_SZ") -> None:
        if self.testctl:
            answer = self.testctl.call_one("reg-set", key, value or "", kind, data)
            if not answer.get("set"):
                raise HarnessError(f"reg-set {key} {value!r} failed: {answer}")
            return
        name = ["/ve"] if not value else ["/v", value]
        self.run(["reg", "add", key, *name, "/t", kind, "/d", data, "/f"])

    def reg_delete(self, key: str, value: str | None = None) -> None:
        if self.testctl:
            self.testctl.call("reg-delete", key, *([] if value is None else [value]), check=False)
            return
        name = [] if value is None else (["/ve"] if value == "" else ["/v", value])
        self.run(["reg", "delete", key, *name, "/f"], check=False)


class WineProcess:
    """A Windows program started by a test under Wine. Its Linux process is the program."""

    def __init__(self, name: str, popen: subprocess.Popen, output: Path):
        self.name = name
        self.popen = popen
        self.output = output

    @property
    def alive(self) -> bool:
        return self.popen.poll() is None

    @property
    def exit_code(self) -> int | None:
        return self.popen.poll()

    def wait(self, timeout: float = EXIT_TIMEOUT) -> int:
        """Waits for the program to end by itself; returns its exit code."""
        try:
            return self.popen.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"{self.name} still runs after {timeout:g} s") from None

    def kill(self) -> None:
        """Ends this program (and nothing else)."""
        if self.alive:
            self.popen.send_signal(signal.SIGKILL)
            try:
                self.popen.wait(10)
            except subprocess.TimeoutExpired:
                pass

    def output_text(self) -> str:
        return self.output.read_bytes().decode(LOG_ENCODING, "replace") if self.output.exists() \
            else ""


class Processes:
    """Starts programs for one test and, at its end, ends only what it started, plus any
    process still running from that test's install folder (e.g. a launcher the updater
    started)."""

    def __init__(self, wine: Wine, artifacts: Path, owned_dirs: list[Path]):
        self.wine = wine
        self.artifacts = artifacts
        self.owned_dirs = owned_dirs
        self.started: list[WineProcess] = []

    def start(self, exe: Path, *args: str, cwd: Path | None = None,
              env: dict | None = None) -> WineProcess:
        """Starts a Windows program without waiting (by its Windows path, as Explorer would)."""
        self.artifacts.mkdir(parents=True, exist_ok=True)
        output = self.artifacts / f"{len(self.started) + 1:02d}-{Path(exe).stem}.out"
        with open(output, "wb") as out:
            popen = subprocess.Popen([loader_for(exe), win_path(exe), *args],
                                     env={**self.wine.env, **(env or {})},
                                     cwd=cwd or Path(exe).parent, stdin=subprocess.DEVNULL,
                                     stdout=out, stderr=subprocess.STDOUT,
                                     start_new_session=True)
        process = WineProcess(Path(exe).name, popen, output)
        self.started.append(process)
        return process

    def leftovers(self) -> list[int]:
        """Linux pids of this prefix's programs whose executable lies in an owned folder."""
        # Wine shows a program's path as it was started: Z:\... or the Linux path.
        prefixes = [p for d in self.owned_dirs
                    for p in (win_path(d).lower() + "\\", str(d.resolve()).lower() + "/")]
        found = []
        for entry in Path("/proc").iterdir():
            if not entry.name.isdigit():
                continue
            try:
                cmdline = (entry / "cmdline").read_bytes().split(b"\0")[0]
                environ = (entry / "environ").read_bytes().split(b"\0")
            except OSError:
                continue
            if f"WINEPREFIX={self.wine.prefix}".encode() not in environ:
                continue
            program = cmdline.decode("utf-8", "replace").lower()
            if any(program.startswith(p) for p in prefixes):
                found.append(int(entry.name))
        return found

    def cleanup(self) -> None:
        for process in self.started:
            process.kill()
        for pid in self.leftovers():
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        wait_until(lambda: not self.leftovers(), 20, "the test's programs to end")


# ----------------------------------------------------------------------------------------
# testctl.exe

class TestCtlServer:
    """One run of `testctl serve` in the prefix that answers command after command: a Wine
    start costs about as much as most of the questions a test asks, and a test asks many
    (every poll of a wait is one). Started on the first question; a run that ended or hung is
    replaced by the next question."""

    END = re.compile(rb"^#end (-?\d+)$")

    def __init__(self, wine: Wine, exe: Path):
        self.wine = wine
        self.exe = exe
        self.process: subprocess.Popen | None = None
        self.errors = None  # the run's error output, a file: read from where a command began
        self.pending = b""

    def _start(self) -> None:
        self.close()
        self.errors = tempfile.TemporaryFile()
        self.pending = b""
        self.process = subprocess.Popen(
            [WINE_LOADER, win_path(self.exe), "serve"], env=self.wine.env,
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.errors,
            start_new_session=True)

    def close(self) -> None:
        if self.process is not None:
            with contextlib.suppress(OSError):
                self.process.stdin.close()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
            self.process.stdout.close()
            self.process = None
        if self.errors is not None:
            self.errors.close()
            self.errors = None

    def ask(self, args: list[str], timeout: float = TOOL_TIMEOUT
            ) -> subprocess.CompletedProcess | None:
        """The command's output, error output and status as a run of its own would give them;
        None when the serving run ended before it answered (it is started again next time)."""
        if any("\t" in a or "\n" in a for a in args):
            raise HarnessError(f"testctl serve cannot pass {args!r}")
        if self.process is None or self.process.poll() is not None:
            self._start()
        self.errors.seek(0, os.SEEK_END)
        errors_from = self.errors.tell()
        try:
            self.process.stdin.write(("\t".join(args) + "\n").encode("utf-8"))
            self.process.stdin.flush()
        except OSError:
            self.close()
            return None
        out = bytearray()
        deadline = time.monotonic() + timeout
        fd = self.process.stdout.fileno()
        while True:
            line, sep, rest = self.pending.partition(b"\n")
            if sep:
                self.pending = rest
                end = self.END.match(line.rstrip(b"\r"))
                if end:
                    self.errors.seek(errors_from)
                    return subprocess.CompletedProcess(args, int(end.group(1)), bytes(out),
                                                       self.errors.read())
                out += line + b"\n"
                continue
            left = deadline - time.monotonic()
            if left <= 0:
                self.close()
                raise HarnessError(f"testctl {' '.join(args)} did not answer within "
                                   f"{timeout:g} s")
            ready, _, _ = select.select([fd], [], [], min(left, 0.5))
            if ready:
                chunk = os.read(fd, 65536)
                if not chunk:
                    self.close()
                    return None
                self.pending += chunk
            elif self.process.poll() is not None:
                self.close()
                return None


class TestCtl:
    """Asks tools/testctl (testctl.exe) in the prefix: through one serving run of it
    (TestCtlServer), or a run of its own per call where serve=False."""

    __test__ = False  # not a pytest test class

    def __init__(self, wine: Wine, exe: Path, serve: bool = True):
        self.wine = wine
        self.exe = exe
        self.server = TestCtlServer(wine, exe) if serve else None

    def close(self) -> None:
        if self.server:
            self.server.close()

    # Commands that change nothing and always answer, on the output or (nothing found) the
    # error output, so a run that answered nothing at all may be asked again.
    QUERIES = {"find", "windows", "info", "procs", "sysinfo", "mutex", "file-version",
               "wait-exit", "tray-icons", "handles"}

    def _run(self, args: tuple) -> subprocess.CompletedProcess:
        words = [str(a) for a in args]
        if self.server:
            result = self.server.ask(words)
            if result is None and words[0] in self.QUERIES:
                result = self.server.ask(words)  # a query may be asked again
            if result is None:
                raise HarnessError(f"testctl serve ended before it answered {words}")
            return result
        command = [win_path(self.exe), *words]
        if words[0] in self.QUERIES:
            return self.wine.query(command)
        return self.wine.run(command, check=False)

    def call(self, *args: Any, check: bool = True) -> list[dict]:
        result = self._run(args)
        if check and result.returncode not in (0, 1):
            raise HarnessError(f"testctl {' '.join(map(str, args))}: "
                               f"{result.stderr.decode('utf-8', 'replace')}")
        return [json.loads(line) for line in result.stdout.decode("utf-8").splitlines()
                if line.strip()]

    def call_one(self, *args: Any) -> dict:
        """A command that always answers one line; its absence is a harness failure."""
        result = self._run(args)
        lines = [line for line in result.stdout.decode("utf-8").splitlines() if line.strip()]
        if not lines:
            raise HarnessError(f"testctl {' '.join(map(str, args))} answered nothing "
                               f"(exit {result.returncode}): "
                               f"{result.stderr.decode('utf-8', 'replace')[-2000:]}")
        return json.loads(lines[0])

    def find(self, cls: str | None, title: str | None, pid: int | None = None,
             wait: float = 0) -> dict | None:
        """The first top-level window with this class and title (None: any); None if absent.
        wait > 0 lets testctl itself poll for that many seconds."""
        args = ["find", cls or "-", title or "-"]
        if pid is not None:
            args += ["--pid", pid]
        if wait:
            args += ["--wait", int(wait * 1000)]
        found = self.call(*args)
        return found[0] if found else None

    def find_all(self, cls: str | None, title: str | None, pid: int | None = None) -> list[dict]:
        args = ["find", cls or "-", title or "-", "--all"]
        if pid is not None:
            args += ["--pid", pid]
        return self.call(*args)

    def wait_window(self, cls: str | None, title: str | None, timeout: float = START_TIMEOUT,
                    pid: int | None = None, visible: bool = True,
                    exclude_pids: Iterable[int] = ()) -> dict:
        """Waits for a top-level window (visible unless visible=False) and returns its info."""
        excluded = set(exclude_pids)

        def probe():
            for window in self.find_all(cls, title, pid):
                if window["pid"] in excluded or (visible and not window["visible"]):
                    continue
                return window
            return None
        return wait_until(probe, timeout, f"window {cls!r} {title!r}", interval=0.3)

    def info(self, hwnd: int) -> dict | None:
        found = self.call("info", hwnd)
        return found[0] if found else None

    def send(self, hwnd: int, msg: int, wparam: int = 0, lparam: int = 0,
             timeout_ms: int = 5000) -> dict:
        """SendMessageTimeout from another process: {"sent": bool, "result": n}."""
        return self.call_one("send", hwnd, msg, wparam, lparam, "--timeout", timeout_ms)

    def post(self, hwnd: int, msg: int, wparam: int = 0, lparam: int = 0) -> dict:
        return self.call_one("post", hwnd, msg, wparam, lparam)

    def end_session(self, hwnd: int) -> dict:
        """A logoff for one window as the system makes it: WM_QUERYENDSESSION, then at once
        WM_ENDSESSION with its outcome: {"query_sent", "query_result", "end_sent"}."""
        return self.call_one("end-session", hwnd)

    def procs(self) -> list[dict]:
        """Every Windows process of the prefix: pid, ppid, threads, exe."""
        return self.call("procs")

    def pids_of(self, exe_name: str) -> list[int]:
        return [p["pid"] for p in self.procs() if p["exe"].lower() == exe_name.lower()]

    def wait_exit(self, pid: int, timeout: float = EXIT_TIMEOUT) -> dict:
        return self.call_one("wait-exit", pid, int(timeout * 1000))

    def handles(self, pid: int) -> dict:
        """A process's open handles and its GDI and USER objects: {"handles" (None where the
        system does not count them), "gdi", "user"}."""
        return self.call_one("handles", pid)

    def sysinfo(self) -> dict:
        return self.call_one("sysinfo")

    def mutex_exists(self, name: str) -> bool:
        return self.call_one("mutex", name)["exists"]

    def file_version(self, path: Path) -> dict:
        return self.call_one("file-version", win_path(path))

    def http(self, method: str, url: str, agent: str | None = None) -> dict:
        """A request through WinInet: {"status", "content_length" (None if absent), "bytes",
        "read_error"}, or {"stage", "error"} when it failed before an answer."""
        return self.call_one("http", method, url, *(["--agent", agent] if agent else []))

    def click(self, x: int, y: int, right: bool = False) -> dict:
        """A click through SendInput (Wine's own input queue)."""
        return self.call_one("click", x, y, *(["--right"] if right else []))

    def move_mouse(self, x: int, y: int) -> dict:
        return self.call_one("mouse-move", x, y)


# ----------------------------------------------------------------------------------------
# Install folder and logs

class LogFile:
    """A daily log written by the programs: CP949 text, CR LF lines, a first line " "."""

    LINE = re.compile(r"^(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}) (.*)$")

    def __init__(self, path: Path):
        self.path = path

    def exists(self) -> bool:
        return self.path.is_file()

    def bytes(self) -> bytes:
        return self.path.read_bytes() if self.path.is_file() else b""

    def lines(self) -> list[str]:
        """The lines, decoded as CP949, without their CR LF."""
        text = self.bytes().decode(LOG_ENCODING, "replace")
        lines = text.split("\r\n")
        if lines and lines[-1] == "":
            lines.pop()
        return lines

    def messages(self) -> list[str]:
        """The message part of every time-stamped line."""
        return [m.group(2) for m in map(self.LINE.match, self.lines()) if m]

    def count(self, message: str) -> int:
        return sum(1 for m in self.messages() if m == message)

    def wait_for(self, message: str, timeout: float = START_TIMEOUT, count: int = 1) -> None:
        """Waits until the log holds the exact message (at least count times)."""
        wait_until(lambda: self.count(message) >= count, timeout,
                   f"{count}x {message!r} in {self.path.name}")


class Install:
    """A scratch install folder of one test: a copy of the programs."""

    def __init__(self, path: Path):
        self.path = path

    @property
    def win_path(self) -> str:
        return win_path(self.path)

    def exe(self, name: str = LAUNCHER_EXE) -> Path:
        return self.path / name

    @property
    def launcher(self) -> Path:
        return self.path / LAUNCHER_EXE

    @property
    def updater(self) -> Path:
        return self.path / UPDATER_EXE

    @property
    def log_dir(self) -> Path:
        return self.path / "LUMOLog"

    def log(self, kind: str = "lumo", date: dt.date | None = None) -> LogFile:
        """The daily log LUMOLog/yyyymmdd_<kind>.txt (kind "lumo" or "upgrade"), today by
        default."""
        day = date or dt.date.today()
        return LogFile(self.log_dir / f"{day:%Y%m%d}_{kind}.txt")

    def launcher_log(self) -> LogFile:
        return self.log("lumo")

    def updater_log(self) -> LogFile:
        return self.log("upgrade")

    def files(self) -> list[str]:
        """Every file under the folder, relative, with forward slashes, sorted."""
        return sorted(str(p.relative_to(self.path)) for p in self.path.rglob("*") if p.is_file())


def snapshot(folder: Path) -> dict[str, str]:
    """Every file below `folder` except the programs' own logs: relative path -> SHA-256."""
    found = {}
    for path in sorted(folder.rglob("*")):
        rel = path.relative_to(folder).as_posix()
        if path.is_file() and not rel.startswith(("LUMOLog/", "logs/")):
            found[rel] = hashlib.sha256(path.read_bytes()).hexdigest()
    return found


def install_files(launcher: bytes, updater: bytes, tag: str, data_files: int = 28,
                  only_in: str = "") -> dict[str, bytes]:
    """The files of an install of many files, as a package carries them: both programs and
    `data_files` data files spread over the top folder, a subfolder and one below it (a few
    hundred KB in all, half text, half random bytes). `tag` picks the data's bytes and sizes,
    so two tags make two versions of the same names; `only_in` adds one file of that name
    that only this version has."""
    import random  # only here: the data must not depend on anything else's use of it
    files = {LAUNCHER_EXE: launcher, UPDATER_EXE: updater}
    folders = ("", "data/", "data/sub/")
    for i in range(data_files):
        rng = random.Random(f"{tag}/{i}")
        size = rng.randrange(1_000, 20_000)
        if i % 2:
            data = rng.randbytes(size)
        else:
            data = (f"{tag} line {i}\r\n" * (size // 16 + 1)).encode("ascii")[:size]
        files[f"{folders[i % len(folders)]}file{i:02d}.dat"] = data
    if only_in:
        files[only_in] = f"only in {tag}\r\n".encode("ascii")
    return files


def build_newer_launcher(build: str = DEFAULT_BUILD) -> Path:
    """A LUMOLauncher.exe whose FileVersion is NEWER_VERSION, hosts at the sandbox: taken from
    LUMO_E2E_NEWER_LAUNCHER when set, else built into build/e2e/newer-launcher-<build> with the
    toolchain of `build` (about half a minute the first time, nothing once built)."""
    given = os.environ.get("LUMO_E2E_NEWER_LAUNCHER")
    if given:
        return Path(given)
    tree = E2E_DIR / f"newer-launcher-{build}"
    exe = tree / "bin" / LAUNCHER_EXE
    hosts = [f"-DLUMO_{h}_HOST={SANDBOX_HOST}" for h in
             ("ZONE_API", "PROMO", "DIST", "MEMBER", "SERVICE", "ZONE_HOME", "COMIC",
              "BROWSER_DOWNLOAD")]
    configure = ["cmake", "-S", str(REPO), "-B", str(tree), "-G", "Ninja",
                 f"-DCMAKE_TOOLCHAIN_FILE={REPO / 'cmake' / TOOLCHAINS[build]}",
                 "-DCMAKE_BUILD_TYPE=Release", f"-DLUMO_FILE_VERSION={NEWER_VERSION}", *hosts]
    for cmd in (configure, ["cmake", "--build", str(tree), "--target", "LUMOLauncher"]):
        result = subprocess.run(cmd, capture_output=True, text=True, timeout=900)
        if result.returncode != 0:
            raise HarnessError(f"building the newer launcher failed: {' '.join(cmd)}\n"
                               f"{result.stdout[-2000:]}{result.stderr[-2000:]}")
    return exe


def make_install(test_name: str, sources: Iterable[Path]) -> Install:
    folder = WORK_DIR / safe_name(test_name)
    if folder.exists():
        shutil.rmtree(folder)
    folder.mkdir(parents=True)
    for source in sources:
        shutil.copy2(source, folder / source.name)
    return Install(folder)


# ----------------------------------------------------------------------------------------
# Sandbox

class Sandbox:
    """The sandbox service (tools/sandbox/sandbox.py) and a client of its control API."""

    def __init__(self, port: int = SANDBOX_PORT, process: subprocess.Popen | None = None,
                 probe_port_ok: bool = False):
        self.port = port
        self.process = process
        self.probe_port_ok = probe_port_ok
        # The control API is on loopback: never through a proxy from the environment.
        self._opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))

    @classmethod
    def start(cls, port: int = SANDBOX_PORT, log: Path | None = None,
              extra_ports: Iterable[int] = ()) -> "Sandbox":
        """Starts the service; port 0 picks a free port."""
        cmd = [sys.executable, str(SANDBOX_SCRIPT), "--port", str(port)]
        for extra in extra_ports:
            cmd += ["--extra-port", str(extra)]
        stderr = open(log, "wb") if log else subprocess.DEVNULL
        process = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=stderr, text=True)
        extras_bound = []
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            line = process.stdout.readline()
            if not line:
                raise HarnessError(f"the sandbox did not start on port {port} "
                                   f"(busy? another e2e run?); see {log}")
            match = re.match(r"^(also )?listening on 127\.0\.0\.1:(\d+)$", line.strip())
            if match and match.group(1):
                extras_bound.append(int(match.group(2)))
            elif match:
                return cls(int(match.group(2)), process, bool(extras_bound))
        process.kill()
        raise HarnessError("the sandbox did not start in time")

    def stop(self) -> None:
        stop_process(self.process)

    def url(self, path: str) -> str:
        return f"http://127.0.0.1:{self.port}{path}"

    def _call(self, method: str, path: str, payload: Any = None) -> Any:
        data = None if payload is None else json.dumps(payload).encode()
        request = urllib.request.Request(self.url("/__sandbox/" + path), data=data,
                                         method=method,
                                         headers={"Content-Type": "application/json"})
        with self._opener.open(request, timeout=30) as response:
            return json.loads(response.read() or b"null")

    # -- configuration -----------------------------------------------------------------------

    def reset(self) -> None:
        self._call("POST", "reset", {})

    def configure(self, **config: Any) -> dict:
        """Merges into the configuration: version_text, package, fixtures, scenario, paths."""
        return self._call("POST", "config", config)

    def set_version(self, version: str) -> None:
        """The version file's body becomes "version=<version>" CR LF."""
        self.configure(version_text=f"version={version}\r\n")

    def set_version_text(self, text: str) -> None:
        self.configure(version_text=text)

    def set_package(self, path: Path | None) -> None:
        self.configure(package=str(path) if path else None)

    def override(self, path: str, method: str | None = None, **override: Any) -> None:
        """A fault or custom answer for one path (see sandbox.py: status, body, json, file,
        delay, chunk_delay, truncate, framing, refuse, times, ...)."""
        key = f"{method} {path}" if method else path
        self.configure(paths={key: override})

    def clear_override(self, path: str, method: str | None = None) -> None:
        self.configure(paths={f"{method} {path}" if method else path: None})

    def use_published(self, folder: Path | None) -> None:
        """Serves /pcbang/v/<version>/<file> from <folder>/<version>/<file> (see publish)."""
        self.configure(published=str(folder) if folder else None)

    def use_fixtures(self, folder: Path | None) -> None:
        self.configure(fixtures=str(folder) if folder else None)

    def scenario(self, name: str) -> None:
        self.configure(scenario=name)

    # -- what was received -------------------------------------------------------------------

    def requests(self, path: str | None = None, method: str | None = None) -> list[dict]:
        """Requests received (oldest first): method, path, query (raw, in order), headers
        ([name, value] pairs), user_agent, body (text), body_b64."""
        found = self._call("GET", "requests")
        return [r for r in found
                if (path is None or r["path"] == path) and (method is None or r["method"] == method)]

    def clear_requests(self) -> None:
        self._call("POST", "clear-requests", {})

    def wait_request(self, path: str, method: str | None = None, count: int = 1,
                     timeout: float = START_TIMEOUT) -> list[dict]:
        return wait_until(lambda: (lambda r: r if len(r) >= count else None)(
            self.requests(path, method)), timeout, f"{count}x {method or ''} {path}")


def header(request: dict, name: str) -> str | None:
    """A header of a recorded request, by case-insensitive name."""
    for key, value in request["headers"]:
        if key.lower() == name.lower():
            return value
    return None


def body_bytes(request: dict) -> bytes:
    return base64.b64decode(request["body_b64"])


# ----------------------------------------------------------------------------------------
# Update packages

class PackageBuilder:
    """Builds update packages and version files with the publisher's tool (lumo-pack)."""

    def __init__(self, folder: Path, tool: Path = NATIVE_BIN / "lumo-pack",
                 key: Path = SANDBOX_KEY):
        self.folder = folder
        self.tool = tool
        self.key = key
        folder.mkdir(parents=True, exist_ok=True)

    def _run(self, *args: str, check: bool = True) -> subprocess.CompletedProcess:
        if not self.tool.is_file():
            raise HarnessError(f"{self.tool} is missing: build the native tools "
                               "(cmake --preset native && cmake --build --preset native)")
        result = subprocess.run([str(self.tool), *args], capture_output=True, text=True,
                                timeout=TOOL_TIMEOUT)
        if check and result.returncode != 0:
            raise HarnessError(f"lumo-pack {' '.join(args)}: {result.stderr.strip()}")
        return result

    def verify(self, package: Path, public_key: Path = SANDBOX_PUBLIC_KEY) -> bool:
        """Whether the publisher's tool accepts the package under the (sandbox) public key."""
        key = public_key.read_text().strip()
        return self._run("verify", key, str(package), check=False).returncode == 0

    def zip(self, files: dict[str, bytes | Path], name: str = "package") -> Path:
        """An unsigned ZIP of {entry name: bytes or a file to copy}, deflated."""
        out = self.folder / f"{name}.unsigned.zip"
        with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as archive:
            for entry, content in files.items():
                data = content.read_bytes() if isinstance(content, Path) else content
                archive.writestr(entry, data)
        return out

    def sign(self, unsigned: Path, name: str | None = None) -> Path:
        out = self.folder / f"{name or unsigned.stem.replace('.unsigned', '')}.zip"
        self._run("sign", str(self.key), str(unsigned), str(out))
        return out

    def package(self, files: dict[str, bytes | Path], name: str = "package",
                signed: bool = True) -> Path:
        """A package ready to serve: zipped and (by default) signed with the sandbox key."""
        unsigned = self.zip(files, name)
        return self.sign(unsigned, name) if signed else unsigned

    def version_file(self, version: str, name: str = "lz_launcher.ini") -> Path:
        out = self.folder / name
        self._run("ini", version, str(out))
        return out

    def signed_version_file(self, version: str, *options: str | Path,
                            name: str = "lz_launcher.ini") -> bytes:
        """A version file for `version` with signed lines after line 1: `options` as
        `lumo-pack ini --key` takes them (--package V FILE, --delta FROM FILE, --candidate V
        PERCENT SALT, --expires-days N), signed with the sandbox key."""
        out = self.folder / name
        self._run("ini", "--key", str(self.key), *map(str, options), version, str(out))
        return out.read_bytes()

    def publish(self, sandbox: Sandbox, version: str, files: dict[str, bytes | Path],
                signed: bool = True) -> Path:
        """Serves a package and the matching version file from the sandbox."""
        package = self.package(files, signed=signed)
        ini = self.version_file(version)
        sandbox.configure(package=str(package), version_text=ini.read_bytes().decode("ascii"))
        return package


def publish_versioned(folder: Path, version: str, name: str, content: bytes | Path) -> Path:
    """Places a versioned file where Sandbox.use_published(folder) serves it as
    versioned_path(version, name); returns the file."""
    out = folder / version / name
    out.parent.mkdir(parents=True, exist_ok=True)
    if isinstance(content, Path):
        shutil.copyfile(content, out)
    else:
        out.write_bytes(content)
    return out


# ----------------------------------------------------------------------------------------
# The café cache

def free_port() -> int:
    """A TCP port of the loopback that nothing listens on now."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class HttpAnswer:
    """What a server answered to one request: status (None when the connection closed or was
    reset before a status line), headers (names in lower case), the body bytes that came, and
    whether they are all that Content-Length announced."""

    def __init__(self, status: int | None, headers: dict[str, str], body: bytes):
        self.status = status
        self.headers = headers
        self.body = body

    @property
    def whole(self) -> bool:
        length = self.headers.get("content-length")
        return self.status is not None and length is not None and int(length) == len(self.body)

    def __repr__(self) -> str:
        return f"HttpAnswer({self.status}, {self.headers}, {len(self.body)} bytes)"


def http_exchange(port: int, target: str, method: str = "GET", timeout: float = 60,
                  source: str = "") -> HttpAnswer:
    """One HTTP/1.1 request to 127.0.0.1:port for `target` exactly as given (no client-side
    normalisation of "..", "%2e" or the query), on a connection of its own that the server
    closes after the answer, from the loopback address `source` when given. A connection
    that is reset, or closed before its answer is whole, gives what came."""
    data = b""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout,
                                  source_address=(source, 0) if source else None) as conn:
        conn.sendall(f"{method} {target} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
                     "Connection: close\r\n\r\n".encode("ascii"))
        try:
            while chunk := conn.recv(65536):
                data += chunk
        except ConnectionResetError:
            pass
    head, separator, body = data.partition(b"\r\n\r\n")
    if not separator:
        return HttpAnswer(None, {}, b"")
    lines = head.decode("latin-1").split("\r\n")
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip()
    return HttpAnswer(int(lines[0].split()[1]), headers, body)


class CafeCache:
    """The café cache: deploy/cafe-cache/nginx.conf run by a real nginx (Debian's nginx-light)
    with a prefix folder of its own (configuration, cache, logs, pid), listening on a free port
    of the loopback, in front of an upstream on the loopback (the sandbox) as the distribution
    host. stop() and start() again keep the port and the cache, as a server's restart does."""

    # What the configuration names that a test run replaces: text -> what it becomes, and how
    # often the text must occur (a changed configuration that no longer matches fails loudly).
    DIST_HOST = "dist.lumozone.example"

    def __init__(self, folder: Path, upstream_port: int):
        self.folder = folder
        self.upstream_port = upstream_port
        self.port = free_port()
        self.conf = folder / "nginx.conf"
        self.error_log = folder / "logs" / "lumo-cache.error.log"
        self.access_log = folder / "logs" / "lumo-cache.access.log"
        self.process: subprocess.Popen | None = None

    @staticmethod
    def nginx() -> str:
        found = shutil.which("nginx", path=os.environ.get("PATH", "") + ":/usr/sbin:/sbin")
        if not found:
            raise HarnessError("nginx is missing (Debian package nginx-light; scripts/setup.sh "
                               "installs it)")
        return found

    def render(self) -> str:
        """The configuration with this run's port, upstream and folders."""
        text = CAFE_CACHE_CONF.read_text(encoding="utf-8")
        upstream = f"127.0.0.1:{self.upstream_port}"
        replacements = [
            ("user www-data;", f"user {getpass.getuser()};", 1),
            ("pid /run/nginx.pid;", f"pid {self.folder}/nginx.pid;", 1),
            ("/var/log/nginx/", f"{self.folder}/logs/", 2),
            ("/var/lib/nginx/", f"{self.folder}/temp/", 2),
            ("/var/cache/nginx/lumo-cache", f"{self.folder}/cache", 1),
            (f"server {self.DIST_HOST}:80;", f"server {upstream};", 1),
            (f"proxy_set_header Host {self.DIST_HOST};", f"proxy_set_header Host {upstream};",
             1),
            ("listen 8080;", f"listen 127.0.0.1:{self.port};", 1),
            # The café's network is this machine's own address; the loopback's others
            # (127.0.0.2, ...) stand for the addresses outside it.
            ("allow 192.168.0.0/16;", "allow 127.0.0.1;", 1),
            # The temporary folders nginx was built with and this configuration does not use.
            ("http {\n", "http {\n" + "".join(
                f"    {kind}_temp_path {self.folder}/temp/{kind};\n"
                for kind in ("fastcgi", "uwsgi", "scgi")), 1),
        ]
        for old, new, count in replacements:
            if text.count(old) != count:
                raise HarnessError(f"{CAFE_CACHE_CONF} names {old!r} {text.count(old)} times, "
                                   f"not {count}")
            text = text.replace(old, new)
        for left in (self.DIST_HOST, "/var/", "/run/"):
            if left in text:
                raise HarnessError(f"{CAFE_CACHE_CONF}: {left!r} left after rendering")
        return text

    def start(self) -> None:
        """Starts nginx and waits until it accepts connections."""
        for folder in ("logs", "temp"):
            (self.folder / folder).mkdir(parents=True, exist_ok=True)
        self.conf.write_text(self.render(), encoding="utf-8")
        output = open(self.folder / "nginx.out", "ab")
        self.process = subprocess.Popen(
            [self.nginx(), "-p", f"{self.folder}/", "-c", str(self.conf), "-e",
             str(self.error_log), "-g", "daemon off;"],
            stdin=subprocess.DEVNULL, stdout=output, stderr=subprocess.STDOUT)
        output.close()

        def accepting() -> bool:
            if self.process.poll() is not None:
                log = self.error_log.read_text(errors="replace") if self.error_log.exists() \
                    else ""
                out = (self.folder / "nginx.out").read_text(errors="replace")
                raise HarnessError(f"nginx exited {self.process.returncode}: {out}{log[-2000:]}")
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return True
            except OSError:
                return False
        wait_until(accepting, 30, f"nginx on port {self.port}", interval=0.05)

    def stop(self) -> None:
        """Ends nginx (a fast stop: the workers end with it) and waits for it."""
        stop_process(self.process)
        self.process = None

    def get(self, target: str, method: str = "GET", source: str = "") -> HttpAnswer:
        return http_exchange(self.port, target, method, source=source)

    def access_lines(self) -> list[str]:
        return self.access_log.read_text().splitlines() if self.access_log.exists() else []
