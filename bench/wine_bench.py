"""What the benchmarks that run our programs under Wine share: the end-to-end tests' helpers
(tests/e2e/harness.py) pointed at a folder of the benchmark's own, and one session of them
(the machine-wide lock of the sandbox port, an own Xvfb, a fresh Wine prefix, the sandbox),
taken down on every path.

Call use_harness() before the first import of harness: the harness reads its folders and
display from the environment when it is imported.
"""

from __future__ import annotations

import os
import sys
from contextlib import contextmanager
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]


def use_harness(name: str) -> Path:
    """Points the harness at build/bench/<name> (prefix, install folder, artefacts) and an own
    Xvfb, and makes it importable; returns that folder."""
    bench_dir = REPO / "build" / "bench" / name
    os.environ["LUMO_E2E_DIR"] = str(bench_dir)
    os.environ["LUMO_E2E_XVFB"] = "1"
    sys.path.insert(0, str(REPO / "tests" / "e2e"))
    return bench_dir


def check_build(parser, build: str, program: str) -> None:
    """Stops with a usage error when `build` cannot run here or its `program` is not built."""
    from harness import DIST_DIRS, RUNS_32BIT
    if build == "win32" and not RUNS_32BIT:
        parser.error("this machine runs no 32-bit code: use --build win64")
    if not (DIST_DIRS[build] / program).is_file():
        parser.error(f"{DIST_DIRS[build] / program} is missing: run scripts/build.sh")


@contextmanager
def wine_session(bench_dir: Path):
    """Yields (display, wine, sandbox) with the machine-wide lock held; stops the sandbox, every
    program in the prefix and the display on the way out."""
    from harness import PREFIX_DIR, SANDBOX_PORT, Display, Sandbox, Wine, machine_lock
    bench_dir.mkdir(parents=True, exist_ok=True)
    with machine_lock(SANDBOX_PORT):
        display = Display.start()
        sandbox = None
        wine = Wine(PREFIX_DIR, display.name)
        try:
            wine.create()
            sandbox = Sandbox.start(SANDBOX_PORT, log=bench_dir / "sandbox.log")
            yield display, wine, sandbox
        finally:
            if sandbox:
                sandbox.stop()
            wine.kill_all()
            display.stop()
