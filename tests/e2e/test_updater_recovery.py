"""The updater's install under Wine when it is cut off, when another program holds a file it
replaces, and when the launcher is missing: every start leaves the folder wholly the old
install or wholly the new one, with one launcher running.

The install of these tests has many files (harness.install_files): both programs and 28 data
files in the top folder, a subfolder and one below it; the newer package has other bytes for
every one of them and one file more. "Whole" compares every file byte for byte with one of
the two versions.
"""

from __future__ import annotations

import os
import shutil
import signal
import threading
import time
from pathlib import Path

import pytest

from harness import (EXIT_TIMEOUT, LAUNCHER_CLASS, LAUNCHER_EXE, LAUNCHER_TITLE, NEWER_VERSION,
                     START_TIMEOUT, UPDATER_EXE, install_files, wait_until, win_path)

TEMP_SUFFIX = ".lumotmp"
BACKUP_SUFFIX = ".lumoold"
RECORD = "LUMOInstall.journal"
FINISHED = "LUMOInstall.finished"  # the record once retired, until its hand-over is done
ADDED = "data/added.txt"  # only the newer version has it
MENDED = "(정보)중단된 설치 복구: "
RETRY = "(정보)다른 프로그램이 파일을 사용중입니다. 기다렸다 다시 시도합니다. file="
INSTALLED = "(정보)압축해제 소요시간:"
UNPACK_FAILED = "(오류)압축해제. Exception="
# Folders the programs keep for themselves; not part of an install.
OWN_FOLDERS = ("LUMOLog/", "logs/", "tmp/")
RETRY_LIMIT = 20  # seconds of waiting for held files, per install

KILLS = 20
MIN_MIXED = 5  # kills that must have left a mix of old and new files


# ----------------------------------------------------------------------------------------
# The two versions and the folder

class Versions:
    """The old install (the programs of dist/<build> and old data) and the newer package."""

    def __init__(self, install, newer_launcher: Path):
        launcher = install.launcher.read_bytes()
        updater = install.updater.read_bytes()
        self.old = install_files(launcher, updater, "old")
        # Still the same updater, with other bytes.
        self.new = install_files(newer_launcher.read_bytes(), updater + b"\0new build", "new",
                                 only_in=ADDED)

    def lay_out_old(self, folder: Path) -> None:
        """The folder becomes the old install; the programs' logs stay."""
        for child in folder.iterdir():
            if child.name in ("LUMOLog", "logs"):
                continue
            if child.is_dir():
                shutil.rmtree(child)
            else:
                child.unlink()
        for rel, data in self.old.items():
            (folder / rel).parent.mkdir(parents=True, exist_ok=True)
            (folder / rel).write_bytes(data)

    def state(self, folder: Path) -> str:
        """"old" or "new" when every file of the install is that version's (the added file
        absent in the old one), else "mixed". Temporaries and backups are not looked at."""
        found = set()
        for rel in sorted(self.old.keys() | self.new.keys()):
            path = folder / rel
            data = path.read_bytes() if path.is_file() else None
            if data == self.new.get(rel):
                found.add("new")
            elif data == self.old.get(rel):
                found.add("old")
            else:
                found.add("neither")
        return found.pop() if len(found) == 1 and found != {"neither"} else "mixed"

    def whole(self, folder: Path) -> str:
        """Which version the folder wholly is: every file byte for byte, nothing more but the
        programs' own folders and the backup of an updater that was running (it cannot be
        removed until it has ended; the next start does). Fails otherwise."""
        state = self.state(folder)
        files = {p.relative_to(folder).as_posix() for p in folder.rglob("*") if p.is_file()}
        extra = {f for f in files if not f.startswith(OWN_FOLDERS)} - set(
            self.old if state == "old" else self.new) - {UPDATER_EXE + BACKUP_SUFFIX}
        assert state != "mixed" and not extra, (state, sorted(extra), leftovers(folder))
        return state


def leftovers(folder: Path) -> list[str]:
    """Temporaries, backups and the install record (live or retired) anywhere in the folder."""
    return sorted(p.relative_to(folder).as_posix() for p in folder.rglob("*")
                  if p.name.endswith((TEMP_SUFFIX, BACKUP_SUFFIX)) or p.name in (RECORD, FINISHED))


@pytest.fixture
def versions(updater, sandbox, packages, newer_launcher) -> Versions:
    """The old install laid out in the test's folder, the newer package announced."""
    made = Versions(updater.install, newer_launcher)
    made.lay_out_old(updater.install.path)
    packages.publish(sandbox, NEWER_VERSION, made.new)
    return made


def new_messages(updater, before: int) -> list[str]:
    return updater.messages()[before:]


def what_runs(updater) -> str:
    """The prefix's processes, the launcher windows (shown or not) and the ends of the
    programs' logs: what a failed wait for the panel reports."""
    logs = []
    for log in sorted(updater.install.path.glob("LUMOLog/*.txt")):
        lines = log.read_bytes().decode("utf-8", "replace").splitlines()
        logs.append(f"{log.name}:\n  " + "\n  ".join(lines[-12:]))
    windows = updater.testctl.find_all(LAUNCHER_CLASS, LAUNCHER_TITLE)
    return (f"processes: {updater.testctl.procs()}\nlauncher windows: {windows}\n" +
            "\n".join(logs))


def one_launcher_runs(updater, context: object = "") -> int:
    """Waits for a launcher's panel, then for the launcher to be the only one (a second copy
    ends itself after its start-up); returns its pid. A failed wait says `context` and what
    runs."""
    try:
        panel = updater.wait_launcher_panel()
    except AssertionError as e:
        raise AssertionError(f"{e}\n{context}\n{what_runs(updater)}") from None
    wait_until(lambda: updater.launcher_pids() == [panel["pid"]], START_TIMEOUT,
               f"the launcher {panel['pid']} to be the only one")
    return panel["pid"]


def end_launchers_left_by_the_kill(updater) -> None:
    """Ends the launcher a killed updater had started (each round begins with none running).
    A kill that comes after the install, while the updater starts the launcher, can leave that
    launcher created but never resumed (CreateProcess makes the process suspended and resumes
    it before it returns): one thread, no window, listed as running, so the next start takes it
    for a launcher left running and starts none. The cut that kills an updater on a PC (the end
    of the session, the power) takes such a launcher with it; here the session goes on, so the
    test ends it as a logoff would."""
    pids = updater.launcher_pids()
    for pid in pids:
        updater.wine.run(["taskkill", "/f", "/pid", str(pid)], check=False)
    if pids:
        wait_until(lambda: not updater.launcher_pids(), EXIT_TIMEOUT,
                   f"the launchers {pids} the killed updater started to end")


# ----------------------------------------------------------------------------------------
# Cut off anywhere

class Watch:
    """Watches an install folder from another thread, polling every millisecond: when the
    install starts staging its files (the first temporary appears) and when it starts moving
    them in (the first backup appears); when asked, kills the updater that long after the
    start of one of those phases (SIGKILL of its Wine process: it ends at once, as with
    TerminateProcess)."""

    PHASES = ("staging", "moving")

    def __init__(self, folder: Path, process=None, phase: str = "", kill_after: float = 0):
        self.folder = folder
        self.process = process
        self.phase = phase
        self.kill_after = kill_after
        self.at: dict[str, float] = {}       # phase -> when it was first seen (monotonic)
        self.killed_at: float | None = None
        self.states: list[tuple[float, tuple[str, ...]]] = []  # (time, leftovers) when changed
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join()

    def _names(self) -> tuple[str, ...]:
        found = []
        for top, dirs, files in os.walk(self.folder):
            dirs[:] = [d for d in dirs if d not in ("LUMOLog", "logs")]
            found += [f for f in files if f.endswith((TEMP_SUFFIX, BACKUP_SUFFIX)) or f == RECORD]
        return tuple(sorted(found))

    def _run(self) -> None:
        while not self._stop.is_set():
            now = time.monotonic()
            try:
                names = self._names()
            except OSError:  # a folder went away between listing and looking
                continue
            if not self.states or self.states[-1][1] != names:
                self.states.append((now, names))
            for phase, suffix in zip(self.PHASES, (TEMP_SUFFIX, BACKUP_SUFFIX)):
                if phase not in self.at and any(n.endswith(suffix) for n in names):
                    self.at[phase] = now
            if self.process is not None and now >= self.at.get(self.phase, now + 1) + \
                    self.kill_after:
                if self.process.alive:
                    os.kill(self.process.popen.pid, signal.SIGKILL)
                    self.killed_at = now
                return
            time.sleep(0.001)


def test_an_install_cut_off_anywhere_is_whole_after_the_next_start(updater, versions, testctl,
                                                                    artifacts):
    folder = updater.install.path

    # An install that is not cut off, watched: how long it stages its files (from the first
    # temporary to the first backup) and how long it moves them in and tidies up (from the
    # first backup to the last change it makes to the folder).
    started = time.monotonic()
    with Watch(folder) as watch:
        updater.run()
    assert versions.whole(folder) == "new"
    one_launcher_runs(updater)
    assert set(watch.at) == set(Watch.PHASES), watch.states
    # The moves end when the last old file is gone; what follows (the launcher's start, the
    # hand-over to the new updater) is not this process's install.
    end = next((t for t, names in watch.states
                if t > watch.at["moving"] and not any(n.endswith(BACKUP_SUFFIX) for n in names)),
               watch.states[-1][0])
    spans = {"staging": watch.at["moving"] - watch.at["staging"],
             "moving": end - watch.at["moving"]}
    (artifacts / "timeline.txt").write_text(
        f"phases (ms): {({k: round(v * 1000) for k, v in spans.items()})}\n" +
        "".join(f"{round((t - started) * 1000):6d} ms {' '.join(names)}\n"
                for t, names in watch.states))

    # The kills, evenly over each phase, each in the middle of its share; most while the
    # files move in, where the folder is a mix for a moment.
    per_phase = {"staging": KILLS * 2 // 5, "moving": KILLS - KILLS * 2 // 5}
    schedule = [(phase, spans[phase] * (i + 0.5) / n)
                for phase, n in per_phase.items() for i in range(n)]
    outcomes = []
    k = 0
    while k < len(schedule):
        phase, after = schedule[k]
        updater.procs.cleanup()
        versions.lay_out_old(folder)
        process = updater.procs.start(updater.install.updater)
        with Watch(folder, process, phase, after) as watch:
            code = process.wait(EXIT_TIMEOUT)
        killed = watch.killed_at is not None
        assert not killed or code == -signal.SIGKILL, code
        wait_until(lambda: UPDATER_EXE not in [p["exe"] for p in testctl.procs()], EXIT_TIMEOUT,
                   "the killed updater to be gone")
        end_launchers_left_by_the_kill(updater)
        updater.wait_hand_over()
        end_launchers_left_by_the_kill(updater)
        state, left = versions.state(folder), leftovers(folder)
        # The updater's own program is never moved: whatever the kill cut, it is there, whole,
        # the old one or the new one.
        assert (folder / UPDATER_EXE).read_bytes() in (versions.old[UPDATER_EXE],
                                                       versions.new[UPDATER_EXE]), left

        before = len(updater.messages())
        updater.run()
        mended = [m for m in new_messages(updater, before) if m.startswith(MENDED)]
        outcome = {"kill": k, "phase": phase, "after_ms": round(after * 1000), "killed": killed,
                   "state": state, "leftovers": left, "mended": mended}
        outcomes.append(outcome)
        (artifacts / "kills.txt").write_text("".join(f"{o}\n" for o in outcomes))
        assert len(mended) <= 1, outcome
        # Something to mend is said in one line; a folder that was not touched has nothing.
        if state == "mixed" or any(not n.startswith(UPDATER_EXE) for n in left):
            assert len(mended) == 1, outcome
        if state != "mixed" and not left:
            assert not mended, outcome
        outcome["then"] = versions.whole(folder)
        assert not [n for n in leftovers(folder) if n != UPDATER_EXE + BACKUP_SUFFIX], outcome
        one_launcher_runs(updater, outcome)
        k += 1

    (artifacts / "kills.txt").write_text("".join(f"{o}\n" for o in outcomes))
    mixed = sum(o["state"] == "mixed" for o in outcomes)
    assert mixed >= MIN_MIXED, (
        f"only {mixed} of {KILLS} kills left a mix of old and new files: the spread proves "
        f"nothing (see {artifacts / 'kills.txt'} and timeline.txt)")


# ----------------------------------------------------------------------------------------
# A file held by another program

def hold(updater, testctl, path: Path, ms: int):
    """testctl hold: the file opened for reading and shared for reading only, as a virus
    scanner holds a file it has just been handed, for `ms` milliseconds; returns once it is
    held."""
    process = updater.procs.start(testctl.exe, "hold", win_path(path), str(ms))
    wait_until(lambda: "held" in process.output_text() or not process.alive, START_TIMEOUT,
               f"testctl to hold {path.name}")
    assert process.alive, process.output_text()
    return process


def test_a_launcher_held_for_a_while_is_waited_for_and_the_update_installs(updater, versions,
                                                                           testctl):
    holder = hold(updater, testctl, updater.install.launcher, 3000)
    updater.run(timeout=EXIT_TIMEOUT + RETRY_LIMIT)
    assert holder.wait(EXIT_TIMEOUT) == 0
    messages = updater.messages()
    retries = [m for m in messages if m.startswith(RETRY)]
    assert len(retries) == 1 and LAUNCHER_EXE in retries[0], messages
    assert any(m.startswith(INSTALLED) for m in messages), messages
    assert versions.whole(updater.install.path) == "new"
    assert leftovers(updater.install.path) in ([], [UPDATER_EXE + BACKUP_SUFFIX])
    one_launcher_runs(updater)


def test_a_launcher_held_past_the_limit_leaves_the_old_install_running(updater, versions,
                                                                       testctl):
    holder = hold(updater, testctl, updater.install.launcher, (RETRY_LIMIT + 15) * 1000)
    updater.run(timeout=EXIT_TIMEOUT + 2 * RETRY_LIMIT)
    assert holder.alive  # held throughout
    messages = updater.messages()
    retries = [m for m in messages if m.startswith(RETRY)]
    assert len(retries) == 1 and LAUNCHER_EXE in retries[0], messages
    assert any(m.startswith(UNPACK_FAILED) for m in messages), messages
    assert versions.whole(updater.install.path) == "old"
    assert leftovers(updater.install.path) == []
    # The old launcher runs, started from the held file.
    pid = one_launcher_runs(updater)
    assert updater.local_version() != NEWER_VERSION and pid


# ----------------------------------------------------------------------------------------
# A missing launcher

def _only_a_backup(folder: Path) -> None:
    """An install cut off between moving the old launcher aside and the new one in, its
    record gone: the old launcher is only there as its backup."""
    (folder / LAUNCHER_EXE).rename(folder / (LAUNCHER_EXE + BACKUP_SUFFIX))


def _gone(folder: Path) -> None:
    (folder / LAUNCHER_EXE).unlink()


@pytest.mark.parametrize("break_folder", [
    pytest.param(_only_a_backup, id="only-its-backup"),
    pytest.param(_gone, id="gone"),
])
def test_a_missing_launcher_is_installed_and_started(updater, versions, newer_launcher,
                                                     break_folder):
    folder = updater.install.path
    break_folder(folder)
    updater.run()
    messages = updater.messages()
    assert (sum(m.startswith(MENDED) for m in messages)
            == (1 if break_folder is _only_a_backup else 0)), messages
    assert versions.whole(folder) == "new"
    assert updater.install.launcher.read_bytes() == newer_launcher.read_bytes()
    assert leftovers(folder) in ([], [UPDATER_EXE + BACKUP_SUFFIX])
    one_launcher_runs(updater)
