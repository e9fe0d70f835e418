"""The updater under Wine on a version file with signed lines after line 1: a staged rollout
decided by the PC's bucket, versioned packages, the café's cache in front of the distribution
host, and what an updater already in the field reads of a release's files.

The candidate and the versioned packages hold the launcher built with NEWER_VERSION; the PC
starts on the version of dist/<build>.
"""

from __future__ import annotations

import re
import shutil
from pathlib import Path

import pytest

from conftest import Updater
from harness import (LAUNCHER_EXE, NEWER_VERSION, PACKAGE_PATH, UPDATER_EXE, Install,
                     publish_versioned, versioned_path)

ROLLOUT = "(정보)단계적 배포: 버킷="
CACHE_FAILED = "(정보)캐시 서버에서 받지 못해 배포 서버에서 받습니다."
SALT = "wave-1"


@pytest.fixture
def versioned(updater, sandbox, packages, newer_launcher, artifacts) -> Path:
    """The package of NEWER_VERSION, published at its versioned address and nowhere else."""
    folder = artifacts / "published"
    sandbox.use_published(folder)
    package = packages.package({LAUNCHER_EXE: newer_launcher}, name="newer")
    return publish_versioned(folder, NEWER_VERSION, "lz_launcher.zip", package)


def run_and_read(updater: Updater) -> list[str]:
    """One start of the updater (anything left running ended first); its new messages."""
    updater.procs.cleanup()
    before = len(updater.messages())
    updater.run()
    return updater.messages()[before:]


def gets(sandbox, path: str) -> int:
    return len(sandbox.requests(path, "GET"))


def test_a_candidate_reaches_the_pcs_whose_bucket_is_below_its_percentage(
        updater, sandbox, packages, versioned):
    old = updater.local_version()
    old_launcher = updater.install.launcher.read_bytes()

    def roll_out(percent: int) -> tuple[int, str]:
        """Publishes the candidate for `percent` % and starts the updater: its bucket and the
        launcher's version after it."""
        sandbox.configure(version_text=packages.signed_version_file(
            old, "--package", NEWER_VERSION, versioned,
            "--candidate", NEWER_VERSION, percent, SALT).decode("ascii"))
        lines = [m for m in run_and_read(updater) if m.startswith(ROLLOUT)]
        assert len(lines) == 1, lines
        return int(re.search(r"버킷=(\d+) ", lines[0]).group(1)), updater.local_version()

    # Paused: nobody moves; the line names this PC's bucket.
    bucket, version = roll_out(0)
    assert version == old
    # At its bucket the PC stays; one more and it takes the candidate, from the versioned
    # address.
    if bucket > 0:
        assert roll_out(bucket) == (bucket, old)
    assert roll_out(min(bucket + 1, 100)) == (bucket, NEWER_VERSION)
    assert gets(sandbox, versioned_path(NEWER_VERSION)) == 1
    # Everyone: a PC on the old version takes it too; the fixed address is never asked.
    updater.install.launcher.write_bytes(old_launcher)
    assert roll_out(100) == (bucket, NEWER_VERSION)
    assert gets(sandbox, versioned_path(NEWER_VERSION)) == 2
    assert gets(sandbox, PACKAGE_PATH) == 0


def test_an_updater_in_the_field_updates_from_line_one_and_the_fixed_address(
        updater, sandbox, packages, versioned):
    # The version file a release writes names the versioned package on its signed lines; an
    # updater already in the field reads line 1 and fetches the fixed address. Served only
    # those, the update goes as it always did.
    full = packages.signed_version_file(NEWER_VERSION, "--package", NEWER_VERSION, versioned)
    line_one = full[:full.index(b"\r\n") + 2]
    assert line_one == f"version={NEWER_VERSION}\r\n".encode()
    sandbox.configure(package=str(versioned), version_text=line_one.decode("ascii"))
    messages = run_and_read(updater)
    assert updater.local_version() == NEWER_VERSION
    assert gets(sandbox, PACKAGE_PATH) == 1
    assert not [r for r in sandbox.requests() if r["path"].startswith("/pcbang/v/")]
    assert not [m for m in messages if m.startswith("(정보)버전파일의 추가 정보")]


def test_pcs_of_a_cafe_update_through_its_cache_with_one_download(
        updater, sandbox, packages, versioned, cafe_cache, procs, testctl, wine):
    sandbox.configure(version_text=packages.signed_version_file(
        NEWER_VERSION, "--package", NEWER_VERSION, versioned).decode("ascii"))
    setting = f"[cache]\r\naddress=http://127.0.0.1:{cafe_cache.port}/\r\n".encode()

    def pc(name: str) -> Updater:
        """Another PC of the café: a copy of the old install with the cache's setting."""
        folder = updater.install.path / name
        folder.mkdir()
        for program in (LAUNCHER_EXE, UPDATER_EXE):
            shutil.copy2(updater.install.path / program, folder / program)
        (folder / "LUMOUPdate.ini").write_bytes(setting)
        return Updater(Install(folder), procs, sandbox, testctl, wine)

    # Three PCs at logon together: the distribution host sends the package once.
    pcs = [pc(f"pc{i}") for i in range(1, 4)]
    started = [procs.start(p.install.updater) for p in pcs]
    for process in started:
        assert process.wait() == 0, process.output_text()[-2000:]
    for p in pcs:
        assert p.local_version() == NEWER_VERSION, p.messages()
        assert not [m for m in p.messages() if m.startswith(CACHE_FAILED)]
    assert gets(sandbox, versioned_path(NEWER_VERSION)) == 1

    # The cache is down: the next PC falls back to the distribution host, saying so once.
    cafe_cache.stop()
    last = pc("pc4")
    messages = run_and_read(last)
    assert last.local_version() == NEWER_VERSION
    assert len([m for m in messages if m.startswith(CACHE_FAILED)]) == 1, messages
    assert gets(sandbox, versioned_path(NEWER_VERSION)) == 2


def test_a_pc_takes_the_delta_from_its_version_or_else_the_full_package(
        updater, sandbox, packages, versioned, newer_launcher, artifacts):
    old = updater.local_version()
    folder = updater.install.path
    notes = b"the same in both versions\r\n"
    (folder / "readme.txt").write_bytes(notes)
    old_install = {p.name: p.read_bytes() for p in folder.iterdir() if p.is_file()}

    # The delta as the publisher makes it, between the two versions' folders.
    trees = {}
    for name, launcher in (("old", old_install[LAUNCHER_EXE]), ("new", newer_launcher.read_bytes())):
        trees[name] = artifacts / "trees" / name
        trees[name].mkdir(parents=True)
        for file, data in {**old_install, LAUNCHER_EXE: launcher}.items():
            (trees[name] / file).write_bytes(data)
    made = artifacts / "delta.zip"
    packages._run("delta", str(packages.key), str(trees["old"]), str(trees["new"]), str(made))
    delta = publish_versioned(artifacts / "published", NEWER_VERSION, f"from-{old}.zip", made)
    sandbox.configure(version_text=packages.signed_version_file(
        NEWER_VERSION, "--package", NEWER_VERSION, versioned, "--delta", old, delta).decode("ascii"))
    delta_path = versioned_path(NEWER_VERSION, f"from-{old}.zip")

    # It applies: only the delta comes.
    messages = run_and_read(updater)
    assert updater.install.launcher.read_bytes() == newer_launcher.read_bytes()
    assert (gets(sandbox, delta_path), gets(sandbox, versioned_path(NEWER_VERSION))) == (1, 0)
    assert (folder / "readme.txt").read_bytes() == notes

    # An unchanged file was damaged on this PC: the delta is refused and the full package
    # comes in the same run, with one line.
    for file, data in old_install.items():
        (folder / file).write_bytes(data)
    (folder / "readme.txt").write_bytes(b"damaged")
    messages = run_and_read(updater)
    assert updater.install.launcher.read_bytes() == newer_launcher.read_bytes()
    assert (gets(sandbox, delta_path), gets(sandbox, versioned_path(NEWER_VERSION))) == (2, 1)
    fell_back = [m for m in messages if m.startswith("(정보)델타 업데이트를 쓸 수 없어")]
    assert len(fell_back) == 1 and "readme.txt" in fell_back[0], messages


def test_a_held_pause_stops_a_pc_and_the_earlier_file_replayed_cannot_undo_it(
        updater, sandbox, packages, versioned):
    """The release signs the pause file in advance; uploading it pauses the rollout for a PC
    below the candidate's share, and the earlier file, replayed on the plain-HTTP path, is
    ignored by that PC because its serial is below the pause's."""
    old = updater.local_version()
    ignored = "(정보)버전파일의 추가 정보를 사용하지 않습니다. 사유="
    # The PC's bucket, from a run with the rollout at 0 %.
    sandbox.configure(version_text=packages.signed_version_file(
        old, "--package", NEWER_VERSION, versioned,
        "--candidate", NEWER_VERSION, 0, SALT).decode("ascii"))
    lines = [m for m in run_and_read(updater) if m.startswith(ROLLOUT)]
    bucket = int(re.search(r"버킷=(\d+) ", lines[0]).group(1))
    if bucket == 99:
        pytest.skip("this PC is in bucket 99: no share above it leaves it a pause to notice")

    # The release of the candidate for a share just above this PC's bucket, with its held
    # files; the publisher uploads the pause file before the PC's next logon.
    held = packages.folder / "held"
    rollout = packages.signed_version_file(
        old, "--package", NEWER_VERSION, versioned,
        "--candidate", NEWER_VERSION, bucket + 1, SALT, "--held", held, name="rollout.ini")
    pause = (held / "pause" / "lz_launcher.ini").read_bytes()
    sandbox.configure(version_text=pause.decode("ascii"))
    messages = run_and_read(updater)
    assert updater.local_version() == old
    assert [m for m in messages if m.startswith(ROLLOUT)] == [
        f"{ROLLOUT}{bucket} 후보={NEWER_VERSION} 비율=0% 결정=안정 버전 {old}"], messages
    stored = (updater.install.path / "LUMOSerial.dat").read_bytes()
    assert stored == re.search(rb"\r\nserial=([0-9]+)\r\n", pause).group(1) + b"\r\n"

    # The file before the pause, replayed: ignored with one line, the PC stays.
    sandbox.configure(version_text=rollout.decode("ascii"))
    messages = run_and_read(updater)
    assert updater.local_version() == old
    said = [m for m in messages if m.startswith(ignored)]
    assert len(said) == 1 and "already accepted" in said[0], messages
    assert gets(sandbox, versioned_path(NEWER_VERSION)) == 0

    # A PC whose state was lost (its disk restored at boot) takes the same file: only
    # expires= limits a replay there.
    (updater.install.path / "LUMOSerial.dat").unlink()
    run_and_read(updater)
    assert updater.local_version() == NEWER_VERSION
