"""The updater's time from its start to the launcher's start when it installs a package, under
Wine on disk: what a café PC waits at logon for an update.

Each run starts from the same folder: the programs of dist/<build> (and the data files of the
chosen package, in their older version). The sandbox announces NEWER_VERSION and serves the
package; no launcher runs. The updater is started as Explorer would start it; the launcher's
start is the moment its process shows up under /proc with its Windows program path (Wine
writes it there while it starts the program, before the program's own code runs), polled
every 2 ms. The updater's end (its process gone) is reported beside it. One run is made
first and not counted (the first start in a prefix loads more), then --runs timed ones; the
medians are reported. Given several updater programs (--updater, e.g. the dist/ one and one
built from an older commit), they take turns run by run, so that both meet the same load.

Packages (--package):
- release: what a release ships, both programs (the newer launcher and the updater);
- files:   both programs and 28 data files in the top folder, a subfolder and one below it, a
           few hundred KB in all (tests/e2e/harness.py install_files), so that many files move.

Run through bench/package/updater_time.sh after `LUMO_SANDBOX_PORT=18181 scripts/build.sh`. It
uses the end-to-end tests' helpers with its own folder build/bench/updater (Wine prefix,
install folder, result.json), its own Xvfb, and takes the machine-wide lock of the sandbox
port, so end-to-end runs wait for it and it waits for them.
"""

from __future__ import annotations

import argparse
import datetime as dt
import json
import os
import shutil
import statistics
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from wine_bench import REPO, check_build, use_harness, wine_session  # noqa: E402

BENCH_DIR = use_harness("updater")

from harness import (ARTIFACTS_DIR, DEFAULT_BUILD, DIST_DIRS, LAUNCHER_EXE,  # noqa: E402
                     NEWER_VERSION, UPDATER_EXE, PackageBuilder, Processes, Sandbox, Wine,
                     build_newer_launcher, install_files, make_install, win_path)

START_LIMIT = 60  # seconds a run may take before it is given up
POLL = 0.002


def launcher_pids(prefixes: list[str], before: set[int]) -> list[int]:
    """Pids not in `before` whose program path (argv[0]) is the launcher in one of `prefixes`.
    A process that is starting may show no path or Wine's loader for a moment: each is looked
    at again at the next call."""
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit() or int(name) in before:
            continue
        try:
            argv0 = Path(f"/proc/{name}/cmdline").read_bytes().split(b"\0")[0]
        except OSError:
            continue
        program = argv0.decode("utf-8", "replace").lower()
        if program.endswith(LAUNCHER_EXE.lower()) and any(program.startswith(p)
                                                            for p in prefixes):
            found.append(int(name))
    return found


def one_run(procs: Processes, folder: Path, old_files: dict[str, bytes]) -> dict:
    """Lays out the old install, starts the updater and times it; ends the launcher it
    started."""
    install = make_install(folder.name, [])
    for rel, data in old_files.items():
        (install.path / rel).parent.mkdir(parents=True, exist_ok=True)
        (install.path / rel).write_bytes(data)
    prefixes = [win_path(install.path).lower() + "\\", str(install.path.resolve()).lower() + "/"]
    before = {int(p) for p in os.listdir("/proc") if p.isdigit()}
    started = time.monotonic()
    updater = procs.start(install.updater)
    launcher_at = ended_at = None
    while launcher_at is None or ended_at is None:
        now = time.monotonic()
        if now - started > START_LIMIT:
            raise RuntimeError(f"no launcher within {START_LIMIT} s; see {updater.output}")
        if launcher_at is None and launcher_pids(prefixes, before):
            launcher_at = now
        if ended_at is None and not updater.alive:
            ended_at = now
        time.sleep(POLL)
    if updater.exit_code != 0:
        raise RuntimeError(f"the updater exited {updater.exit_code}")
    if (install.path / LAUNCHER_EXE).read_bytes() == old_files[LAUNCHER_EXE]:
        raise RuntimeError("the package was not installed: see the updater's log in "
                           f"{install.log_dir}")
    procs.cleanup()
    return {"launcher_start_s": launcher_at - started, "updater_end_s": ended_at - started}


def measure(args, wine: Wine, sandbox: Sandbox) -> dict:
    dist = DIST_DIRS[args.build]
    launcher = (dist / LAUNCHER_EXE).read_bytes()
    newer = build_newer_launcher(args.build).read_bytes()
    packages = PackageBuilder(ARTIFACTS_DIR / "packages")
    # Each updater compared: its old install and its package (itself, with other bytes).
    cases = []
    for i, path in enumerate(args.updater or [dist / UPDATER_EXE]):
        updater = Path(path).read_bytes()
        if args.package == "release":
            old = {LAUNCHER_EXE: launcher, UPDATER_EXE: updater}
            new = {LAUNCHER_EXE: newer, UPDATER_EXE: updater + b"\0new build"}
        else:
            old = install_files(launcher, updater, "old")
            new = install_files(newer, updater + b"\0new build", "new", only_in="data/added.txt")
        package = packages.package(new, name=f"package{i}")
        cases.append({"updater": str(path), "old": old, "package": package,
                      "package_files": len(new), "runs": []})
    ini = packages.version_file(NEWER_VERSION).read_bytes().decode("ascii")
    folder = BENCH_DIR / "work" / f"updater-{args.package}"
    procs = Processes(wine, ARTIFACTS_DIR, [folder])
    # The updaters take turns, so that they share the machine's load alike.
    for i in range(args.runs + 1):
        for case in cases:
            sandbox.configure(package=str(case["package"]), version_text=ini)
            run = one_run(procs, folder, case["old"])
            print(f"{Path(case['updater']).name} run {i}{' (not counted)' if i == 0 else ''}: "
                  f"launcher at {run['launcher_start_s'] * 1000:.0f} ms, updater ended at "
                  f"{run['updater_end_s'] * 1000:.0f} ms", file=sys.stderr)
            if i:
                case["runs"].append(run)
    results = []
    for case in cases:
        runs = case["runs"]
        results.append({
            "updater": case["updater"],
            "package_bytes": case["package"].stat().st_size,
            "package_files": case["package_files"],
            "runs": runs,
            "median_launcher_start_s": statistics.median(r["launcher_start_s"] for r in runs),
            "median_updater_end_s": statistics.median(r["updater_end_s"] for r in runs),
        })
    return {"package": args.package, "build": args.build, "updaters": results}


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=10, help="timed runs (default 10)")
    parser.add_argument("--package", choices=("release", "files"), default="release",
                        help="the package installed (default release)")
    parser.add_argument("--build", choices=sorted(DIST_DIRS), default=DEFAULT_BUILD,
                        help=f"the Windows build to run (default here: {DEFAULT_BUILD})")
    parser.add_argument("--updater", action="append", metavar="EXE",
                        help="an updater program to time instead of dist's; given more than "
                             "once, they take turns run by run")
    args = parser.parse_args(argv)
    check_build(parser, args.build, UPDATER_EXE)
    commit = subprocess.run(["git", "-C", str(REPO), "describe", "--always", "--dirty"],
                            capture_output=True, text=True).stdout.strip()
    with wine_session(BENCH_DIR) as (_display, wine, sandbox):
        result = {"date": dt.datetime.now().isoformat(timespec="seconds"),
                  "commit": commit, "load_average": os.getloadavg(),
                  "command": " ".join(["bench/package/updater_time.sh",
                                       *(argv if argv is not None else sys.argv[1:])])}
        result.update(measure(args, wine, sandbox))
    out = BENCH_DIR / f"result-{args.package}.json"
    out.write_text(json.dumps(result, indent=1) + "\n")
    for case in result["updaters"]:
        print(f"{result['package']} package ({case['package_files']} files, "
              f"{case['package_bytes']} bytes), {args.build}, {case['updater']}, "
              f"{len(case['runs'])} runs: median launcher start "
              f"{case['median_launcher_start_s'] * 1000:.0f} ms, median updater end "
              f"{case['median_updater_end_s'] * 1000:.0f} ms")
    print(f"(commit {commit}; all figures: {out})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
