"""The running panel, measured: the launcher under Wine against the sandbox with four banners
rolling, for as long as asked.

Reports
- the time from start to the first banner on screen, next to the time a minimal window
  program (tools/minwindow) takes to show, started the same way from the same folder: the
  floor Wine sets. Both are read by polling screenshots of the panel's place; the starts
  alternate and the median is reported;
- the resident memory of the launcher's process (VmRSS and its anonymous part RssAnon from
  /proc/<pid>/status) at the first banner, after the warm-up and at the end, and its growth
  per banner transition over the measured window (end points and a least-squares slope over
  samples taken every few seconds);
- its CPU time (utime + stime of /proc/<pid>/stat) over the window as a share of one core,
  and that of the prefix's wineserver, which does the message and timer work of every Wine
  program;
- its open handles and GDI / USER objects as the system reports them (testctl handles), and
  the Linux file descriptors of the process.

The rolling timer steps every 3 s (fixed by the program), so the transitions of a window are
its length / 3 s; at the end the screen is checked to still be rolling.

Run through bench/panel/run.sh after `LUMO_SANDBOX_PORT=18181 scripts/build.sh`. It uses the
end-to-end tests' helpers (tests/e2e/harness.py) with its own folder build/bench/panel (Wine
prefix, install folder, artefacts, result.json), its own Xvfb, and takes the machine-wide lock
of the sandbox port, so end-to-end runs wait for it and it waits for them.
"""

from __future__ import annotations

import argparse
import datetime as dt
import json
import os
import platform
import statistics
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from wine_bench import REPO, check_build, use_harness, wine_session  # noqa: E402

BENCH_DIR = use_harness("panel")

from harness import (ARTIFACTS_DIR, DEFAULT_BUILD, DIST_DIRS, LAUNCHER_CLASS,  # noqa: E402
                     LAUNCHER_EXE, LAUNCHER_TITLE, PANEL_SIZE, RUNS_32BIT, TOOLS_BIN,
                     WINE_LOADER, WORK_DIR, Display, HarnessError, Processes, TestCtl, Wine,
                     WineProcess, make_install, pixel, wait_until)
from test_banners import shown  # noqa: E402
from test_version_placement_cleanup import expected_position  # noqa: E402

SCENARIO = "banners-four"
BANNERS = 4
ROLLING_INTERVAL = 3.0  # seconds between two steps of the rolling timer
FLOOR_EXE = "minwindow.exe"
FLOOR_COLOUR = (0xC0, 0x13, 0x89)
START_LIMIT = 60  # seconds a start may take before the run is given up
SAMPLE_EVERY = 5.0  # seconds between two memory samples
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


# ----------------------------------------------------------------------------------------
# What /proc says about a process

def proc_status(pid: int) -> dict[str, int]:
    """VmRSS, RssAnon (KiB) and Threads of /proc/<pid>/status."""
    found = {}
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        key, _, value = line.partition(":")
        if key in ("VmRSS", "RssAnon", "Threads"):
            found[key] = int(value.split()[0])
    return found


def cpu_seconds(pid: int) -> float:
    """utime + stime of the whole process (every thread), in seconds."""
    stat = Path(f"/proc/{pid}/stat").read_text()
    fields = stat[stat.rindex(")") + 2:].split()  # the fields after the command name
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def open_fds(pid: int) -> int:
    return len(os.listdir(f"/proc/{pid}/fd"))


def wineserver_pid(prefix: Path) -> int | None:
    """The wineserver of this prefix (the one process that serves every program in it)."""
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            if not (entry / "comm").read_text().startswith("wineserver"):
                continue
            if f"WINEPREFIX={prefix}".encode() in (entry / "environ").read_bytes().split(b"\0"):
                return int(entry.name)
        except OSError:
            continue
    return None


def machine() -> dict:
    info = dict(line.split(":", 1) for line in Path("/proc/cpuinfo").read_text().splitlines()
                if ":" in line)
    info = {key.strip(): value.strip() for key, value in info.items()}
    wine = subprocess.run([WINE_LOADER, "--version"], capture_output=True,
                          text=True).stdout.strip()
    return {"cpu": f"{info.get('model name', platform.processor())} at "
                   f"{info.get('cpu MHz', '?')} MHz",
            "cpus": os.cpu_count(), "kernel": platform.release(), "wine": wine}


def load_average() -> float:
    return float(Path("/proc/loadavg").read_text().split()[0])


# ----------------------------------------------------------------------------------------
# On screen

Rect = tuple[int, int, int, int]


def panel_rect(testctl: TestCtl) -> Rect:
    """Where the panel goes on this prefix's desktop, by the placement rule the end-to-end
    tests check against what the shell reports (Wine's desktop: flush into the corner of the
    work area). Asked once, before anything starts: the screenshots look there, and the
    minimal window program is put there."""
    _, (left, top) = expected_position(testctl)
    return left, top, *PANEL_SIZE


def floor_shown(shot) -> bool:
    width, height, _ = shot
    return all(pixel(shot, x, y) == FLOOR_COLOUR
               for x, y in ((1, 1), (width - 2, 1), (width // 2, height // 2),
                            (1, height - 2), (width - 2, height - 2)))


def banner_shown(shot) -> bool:
    return shown(shot, BANNERS) is not None


def time_to_screen(procs: Processes, display: Display, rect: Rect, exe: Path, args: list[str],
                   on_screen) -> tuple[WineProcess, float]:
    """Starts exe and polls the panel's place (rect) until on_screen(pixels) holds: the process
    and the seconds from the start to the middle of the first screenshot that showed it."""
    started = time.monotonic()
    process = procs.start(exe, *args)
    deadline = started + START_LIMIT
    while True:
        before = time.monotonic()
        shot = display.grab(rect)
        after = time.monotonic()
        if on_screen(shot):
            return process, (before + after) / 2 - started
        if not process.alive:
            raise HarnessError(f"{exe.name} ended (exit {process.exit_code}) before it showed")
        if after > deadline:
            raise HarnessError(f"{exe.name} did not show within {START_LIMIT} s")


def end(process: WineProcess, display: Display, rect: Rect, on_screen) -> None:
    """Ends a timed start and waits until its window has left the screen."""
    process.kill()
    wait_until(lambda: not on_screen(display.grab(rect)), 20,
               f"{process.name}'s window to go", interval=0.3)


def still_rolling(display: Display, rect: Rect) -> bool:
    """Whether the banner moves on: a whole banner, then another one within two steps."""
    first = wait_until(lambda: (lambda k: k is not None and (k,))(
        shown(display.grab(rect), BANNERS)), 2 * ROLLING_INTERVAL, "a whole banner")[0]
    try:
        wait_until(lambda: shown(display.grab(rect), BANNERS) not in (None, first),
                   3 * ROLLING_INTERVAL, "the next banner")
        return True
    except AssertionError:
        return False


# ----------------------------------------------------------------------------------------
# The run

def slope(points: list[tuple[float, float]]) -> float:
    """Least-squares slope of y over x."""
    mean_x = statistics.fmean(x for x, _ in points)
    mean_y = statistics.fmean(y for _, y in points)
    spread = sum((x - mean_x) ** 2 for x, _ in points)
    return sum((x - mean_x) * (y - mean_y) for x, y in points) / spread if spread else 0.0


def floor_program(build: str) -> Path:
    """minwindow.exe of the build's tree, made there when missing (scripts/build.sh makes
    only the two programs in the 32-bit tree)."""
    exe = REPO / "build" / build / "bin" / FLOOR_EXE
    if not exe.is_file():
        subprocess.run(["cmake", "--build", "--preset", build, "--target", "minwindow"],
                       cwd=REPO, check=True, stdout=subprocess.DEVNULL)
    return exe


def measure(args, floor_source: Path, display: Display, wine: Wine, testctl: TestCtl) -> dict:
    dist = DIST_DIRS[args.build]
    install = make_install("panel", [p for p in sorted(dist.iterdir()) if p.is_file()]
                           + [floor_source])
    procs = Processes(wine, ARTIFACTS_DIR / "panel", [WORK_DIR / "panel"])
    rect = panel_rect(testctl)
    floor_args = [str(value) for value in rect]
    floor_exe = install.path / FLOOR_EXE
    try:
        # Wine's first window program in a fresh prefix pays for loading what the later
        # ones find ready: one start of the floor program, not timed.
        end(time_to_screen(procs, display, rect, floor_exe, floor_args, floor_shown)[0],
            display, rect, floor_shown)
        floor_times, launcher_times, floor_rss = [], [], []
        for i in range(args.starts):
            process, seconds = time_to_screen(procs, display, rect, floor_exe, floor_args,
                                              floor_shown)
            floor_times.append(seconds)
            floor_rss.append(proc_status(process.popen.pid)["VmRSS"])
            end(process, display, rect, floor_shown)
            launcher, seconds = time_to_screen(procs, display, rect, install.launcher, [],
                                               banner_shown)
            launcher_times.append(seconds)
            if i + 1 < args.starts:
                end(launcher, display, rect, banner_shown)
        return roll(args, display, wine, testctl, launcher, rect, {
            "launcher_first_banner_s": launcher_times,
            "floor_window_s": floor_times,
            "floor_rss_kib": floor_rss,
        })
    finally:
        procs.cleanup()


def roll(args, display: Display, wine: Wine, testctl: TestCtl, launcher: WineProcess,
         rect: Rect, result: dict) -> dict:
    """The last launcher started rolls: warm-up, then the measured window."""
    pid = launcher.popen.pid
    window = testctl.find(LAUNCHER_CLASS, LAUNCHER_TITLE)
    left, top, width, height = rect
    if not window or window["rect"] != [left, top, left + width, top + height]:
        raise HarnessError(f"the panel is not where the screenshots looked: {window}")
    display.move_mouse(0, 0)  # a pointer on the banner would pause the rolling
    windows_pid, = testctl.pids_of(LAUNCHER_EXE)
    server = wineserver_pid(wine.prefix)
    first = time.monotonic()
    at_first = {**proc_status(pid), **testctl.handles(windows_pid), "fds": open_fds(pid)}

    time.sleep(max(0.0, args.warmup - (time.monotonic() - first)))
    at_warm = {**proc_status(pid), **testctl.handles(windows_pid), "fds": open_fds(pid)}
    load_before = load_average()
    window_start = time.monotonic()
    cpu_start = cpu_seconds(pid)
    server_start = cpu_seconds(server) if server else None
    samples = [(0.0, at_warm["VmRSS"], at_warm["RssAnon"])]
    while (elapsed := time.monotonic() - window_start) < args.seconds:
        time.sleep(min(SAMPLE_EVERY, args.seconds - elapsed))
        if not launcher.alive:
            raise HarnessError(f"the launcher ended during the run (exit {launcher.exit_code})")
        status = proc_status(pid)
        samples.append((time.monotonic() - window_start, status["VmRSS"], status["RssAnon"]))
    window_seconds = time.monotonic() - window_start
    cpu = cpu_seconds(pid) - cpu_start
    server_cpu = cpu_seconds(server) - server_start if server else None
    load_after = load_average()
    at_end = {**proc_status(pid), **testctl.handles(windows_pid), "fds": open_fds(pid)}
    transitions = window_seconds / ROLLING_INTERVAL

    result.update({
        "build": args.build,
        "window_s": round(window_seconds, 1),
        "warmup_s": args.warmup,
        "transitions": round(transitions, 1),
        "at_first_banner": at_first,
        "after_warmup": at_warm,
        "at_end": at_end,
        "rss_growth_kib_per_transition": (at_end["VmRSS"] - at_warm["VmRSS"]) / transitions,
        "rss_slope_kib_per_transition":
            slope([(t, rss) for t, rss, _ in samples]) * ROLLING_INTERVAL,
        "anon_slope_kib_per_transition":
            slope([(t, anon) for t, _, anon in samples]) * ROLLING_INTERVAL,
        "rss_min_max_kib": [min(r for _, r, _ in samples), max(r for _, r, _ in samples)],
        "cpu_s": round(cpu, 2),
        "cpu_percent_of_one_core": 100 * cpu / window_seconds,
        "wineserver_cpu_percent_of_one_core":
            None if server_cpu is None else 100 * server_cpu / window_seconds,
        "load_average": [load_before, load_after],
        "still_rolling_at_end": still_rolling(display, rect),
    })
    return result


def report(result: dict) -> str:
    def mb(kib: float) -> str:
        return f"{kib / 1024:.1f} MiB"

    def times(values: list[float]) -> str:
        return f"median {statistics.median(values):.2f} s ({', '.join(f'{v:.2f}' for v in values)})"

    first, warm, last = result["at_first_banner"], result["after_warmup"], result["at_end"]
    # A process with a window holds handles: a count of 0 means the system does not count.
    handles = ("not counted by this system (it answers 0)" if not last["handles"] else
               f"{first['handles']} at the first banner, {warm['handles']} after the warm-up, "
               f"{last['handles']} at the end")
    lines = [
        f"machine: {result['machine']['cpu']}, {result['machine']['cpus']} CPUs, "
        f"{result['machine']['wine']}, load average {result['load_average'][0]:.2f} -> "
        f"{result['load_average'][1]:.2f}",
        f"build measured: {result['build']}"
        + ("" if result["build"] == "win32" or RUNS_32BIT else
           " (this machine runs no 32-bit code: the 64-bit build stands in)"),
        f"start to first banner on screen: {times(result['launcher_first_banner_s'])}",
        f"start to a minimal window on screen (Wine's floor): "
        f"{times(result['floor_window_s'])}, "
        f"resident {mb(statistics.median(result['floor_rss_kib']))}",
        f"resident: {mb(first['VmRSS'])} at the first banner, {mb(warm['VmRSS'])} after "
        f"{result['warmup_s']:g} s, {mb(last['VmRSS'])} after {result['window_s']:g} s more "
        f"(~{result['transitions']:g} transitions; min {mb(result['rss_min_max_kib'][0])}, "
        f"max {mb(result['rss_min_max_kib'][1])}); anonymous {mb(warm['RssAnon'])} -> "
        f"{mb(last['RssAnon'])}",
        f"growth per transition: {result['rss_growth_kib_per_transition']:+.2f} KiB (end points),"
        f" {result['rss_slope_kib_per_transition']:+.2f} KiB (slope of the resident samples), "
        f"{result['anon_slope_kib_per_transition']:+.2f} KiB (anonymous)",
        f"CPU: {result['cpu_percent_of_one_core']:.2f} % of one core ({result['cpu_s']:.2f} s in "
        f"{result['window_s']:g} s); the prefix's wineserver "
        + ("not found" if result["wineserver_cpu_percent_of_one_core"] is None else
           f"{result['wineserver_cpu_percent_of_one_core']:.2f} %"),
        f"handles: {handles}; GDI objects {last['gdi']}, USER objects {last['user']} "
        f"(0: not counted); Linux file descriptors {first['fds']} -> {warm['fds']} -> "
        f"{last['fds']}; threads {last['Threads']}",
        f"still rolling at the end: {'yes' if result['still_rolling_at_end'] else 'NO'}",
    ]
    return "\n".join(lines)


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--seconds", type=float, default=300,
                        help="length of the measured window after the warm-up (default 300)")
    parser.add_argument("--warmup", type=float, default=30,
                        help="seconds of rolling before the window opens (default 30)")
    parser.add_argument("--starts", type=int, default=3,
                        help="timed starts of each program (default 3)")
    parser.add_argument("--build", choices=sorted(DIST_DIRS), default=DEFAULT_BUILD,
                        help=f"the Windows build to run (default here: {DEFAULT_BUILD})")
    args = parser.parse_args(argv)
    check_build(parser, args.build, LAUNCHER_EXE)
    floor_source = floor_program(args.build)
    with wine_session(BENCH_DIR) as (display, wine, sandbox):
        testctl = TestCtl(wine, TOOLS_BIN / "testctl.exe")
        sandbox.scenario(SCENARIO)
        result = {"date": dt.datetime.now().isoformat(timespec="seconds"),
                  "machine": machine(), "command": " ".join(["bench/panel/run.sh",
                                                              *(argv or sys.argv[1:])])}
        result.update(measure(args, floor_source, display, wine, testctl))
    (BENCH_DIR / "result.json").write_text(json.dumps(result, indent=1) + "\n")
    print(report(result))
    print(f"(all figures: {BENCH_DIR / 'result.json'})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
