"""scripts/release.sh as a publisher runs it, natively: in a clean clone of the source tree
(the working tree's uncommitted changes committed there), tagged with the release's version,
with a settings file, a package key and a code-signing certificate made here (OpenSSL).

The clone builds programs of its own: the first release (unsigned) runs the whole script, which
builds the release preset, the two programs only, through the shared compiler cache (its folder
as CCACHE_BASEDIR, so objects compiled for the Windows builds are reused; the package key is a
fixed test seed, so the compiled-in settings, and with them the cache entries, are the same on
every run). Every other release takes those programs with --programs. The sandbox programs of
scripts/build.sh (dist/win32 by default) are refused among the other refusals.

Run by scripts/test.sh after the Windows builds, with the native test tree's lumo-pack
(LUMO_NATIVE_BIN=build/native-asan/bin); by hand after scripts/build.sh:
python3 -m pytest tests/release
"""

from __future__ import annotations

import hashlib
import os
import re
import shutil
import subprocess
import time
import zipfile
from dataclasses import dataclass, field
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[2]
SANDBOX_PROGRAMS = Path(os.environ.get("LUMO_RELEASE_PROGRAMS", REPO / "dist" / "win32"))
# The publisher's tool of the native tree (release.sh takes it through LUMO_PACK_TOOL).
PACK = Path(os.environ.get("LUMO_NATIVE_BIN", REPO / "build" / "native" / "bin")) / "lumo-pack"
EXES = ["LUMOLauncher.exe", "LUMOUPdate.exe"]
HOSTS = ["ZONE_API", "PROMO", "DIST", "MEMBER", "SERVICE", "ZONE_HOME", "COMIC",
         "BROWSER_DOWNLOAD"]
API_KEY = "0123456789ABCDEF0123456789ABCDE0"
# The release's package key: a fixed seed, so that the programs' compiled-in public key is the
# same on every run. It signs nothing but this test's releases.
TEST_SEED = "5eed" * 16
GIT = ["git", "-c", "user.name=Release Test", "-c", "user.email=release@lumo.example",
       "-c", "advice.detachedHead=false"]


def run(*args, check=True, cwd=None, env=None) -> subprocess.CompletedProcess:
    result = subprocess.run([str(a) for a in args], capture_output=True, text=True, cwd=cwd,
                            env=env, timeout=1800)
    if check and result.returncode != 0:
        raise AssertionError(f"{' '.join(map(str, args))} exited {result.returncode}:\n"
                             f"{result.stdout[-3000:]}{result.stderr[-3000:]}")
    return result


def git(clone: Path, *args, check=True) -> str:
    return run(*GIT, "-C", clone, *args, check=check).stdout.strip()


def snapshot(folder: Path) -> dict[str, bytes]:
    """Every file under `folder` with its bytes (empty when there is no such folder)."""
    if not folder.exists():
        return {}
    if folder.is_file():
        return {".": folder.read_bytes()}
    return {str(p.relative_to(folder)): p.read_bytes() if p.is_file() else b"<dir>"
            for p in sorted(folder.rglob("*"))
            if not {".git", "build"} & set(p.relative_to(folder).parts)}


def clean_clone(folder: Path) -> tuple[Path, float]:
    """A clone of REPO at its HEAD, the working tree's uncommitted changes committed on top,
    without any tag; returns it and the seconds it took."""
    started = time.monotonic()
    clone = folder / "source"
    run(*GIT, "clone", "-q", "--no-checkout", REPO, clone)
    git(clone, "checkout", "-q", "--detach", run("git", "-C", REPO, "rev-parse", "HEAD").stdout.strip())
    changed = run("git", "-C", REPO, "ls-files", "-z", "--modified", "--others",
                  "--exclude-standard").stdout.split("\0")
    deleted = set(run("git", "-C", REPO, "ls-files", "-z", "--deleted").stdout.split("\0"))
    for name in filter(None, changed):
        target = clone / name
        if name in deleted:
            target.unlink(missing_ok=True)
        else:
            target.parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(REPO / name, target)
    if git(clone, "status", "--porcelain"):
        git(clone, "add", "-A")
        git(clone, "commit", "-q", "-m", "The working tree under test")
    for tag in git(clone, "tag", "--list").split():
        git(clone, "tag", "-d", tag)
    return clone, time.monotonic() - started


@dataclass
class Release:
    """The publisher's folder (keys, certificate, settings) and the tagged clone."""

    folder: Path
    clone: Path
    key: Path = field(init=False)
    public_key: str = field(init=False)
    version: str = field(init=False)

    def __post_init__(self):
        self.key = self.folder / "publisher.key"
        self.key.write_text(TEST_SEED + "\n")
        self.public_key = run(PACK, "public", self.key).stdout.strip()
        self.cert, self.cert_key = self.folder / "codesign.crt", self.folder / "codesign.key"
        run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30",
            "-subj", "/CN=LUMO Zone Test Publisher", "-addext", "extendedKeyUsage=codeSigning",
            "-keyout", self.cert_key, "-out", self.cert)
        project = (self.clone / "CMakeLists.txt").read_text()
        self.version = re.search(r"project\(LUMOZone VERSION ([0-9.]+)", project).group(1)
        self.tag = f"v{self.version}"
        git(self.clone, "tag", self.tag)
        self.head = git(self.clone, "rev-parse", "HEAD")
        self.programs = self.clone / "build" / "release" / "bin"

    def settings(self, name: str, signed: bool = False, **extra: str) -> Path:
        """A settings file of every release setting, the package key, the certificate when
        `signed`, and `extra`."""
        values = {f"LUMO_{h}_HOST": f"{h.lower().replace('_', '-')}.lumo.example" for h in HOSTS}
        values.update(LUMO_ZONE_API_KEY=API_KEY, LUMO_UPDATE_PUBLIC_KEY=self.public_key,
                      LUMO_PACKAGE_KEY=str(self.key))
        if signed:
            values.update(LUMO_SIGN_CERT=str(self.cert), LUMO_SIGN_KEY=str(self.cert_key))
        values.update(extra)
        path = self.folder / f"{name}.cmake"
        path.write_text("".join(f'set({k} "{v}" CACHE STRING "")\n' for k, v in values.items()))
        return path

    def env(self) -> dict[str, str]:
        # The shared compiler cache, with paths taken from the clone's root, so that what the
        # Windows builds of REPO compiled is found again from the clone.
        env = dict(os.environ, LUMO_PACK_TOOL=str(PACK), CCACHE_BASEDIR=str(self.clone),
                   CCACHE_DIR=os.environ.get("CCACHE_DIR", str(REPO / "build" / "ccache")))
        env.pop("LUMO_NATIVE_PRESET", None)
        return env

    def release(self, settings: Path, out: Path, *options, own_programs: bool = True,
                check: bool = True) -> subprocess.CompletedProcess:
        """release.sh of the clone, with --programs the clone's own programs unless
        `own_programs` is false (the script builds them, or `options` name others)."""
        args = [self.clone / "scripts" / "release.sh", settings, "--out", out, *options]
        if own_programs:
            args += ["--programs", self.programs]
        return run(*args, check=check, env=self.env())


@pytest.fixture(scope="module")
def release(tmp_path_factory) -> Release:
    if not PACK.is_file():
        pytest.fail(f"{PACK} is missing: build the native tools (target lumo-pack)", pytrace=False)
    clone, seconds = clean_clone(tmp_path_factory.mktemp("clone"))
    print(f"\nclean clone: {seconds:.1f} s")
    return Release(tmp_path_factory.mktemp("publisher"), clone)


@pytest.fixture(scope="module")
def unsigned(release, tmp_path_factory) -> tuple[subprocess.CompletedProcess, Path]:
    """The first release: the whole script, building the clone's programs, unsigned."""
    out = tmp_path_factory.mktemp("unsigned") / "out"
    started = time.monotonic()
    made = release.release(release.settings("unsigned"), out, "--unsigned",
                           own_programs=False)
    print(f"\nfirst release, with the build of the release preset: "
          f"{time.monotonic() - started:.1f} s")
    return made, out


def verifies(exe: Path, ca: Path) -> bool:
    return run("osslsigncode", "verify", "-in", exe, "-CAfile", ca, check=False).returncode == 0


def setup_contents(setup: Path, folder: Path) -> dict[str, bytes]:
    """What the setup program carries (7-Zip reads NSIS setups), by name."""
    run("7z", "x", "-y", f"-o{folder}", setup)
    return {p.name: p.read_bytes() for p in folder.iterdir() if p.is_file()}


def earlier_release(folder: Path, version: str, updater: Path) -> Path:
    """A release folder of `version` as --delta-from takes it: programs/ with a launcher of
    that version (a small program of its own, built here) and `updater`."""
    programs = folder / "programs"
    programs.mkdir(parents=True)
    numbers = version.replace(".", ",")
    (folder / "version.rc").write_text(
        f"1 VERSIONINFO FILEVERSION {numbers} PRODUCTVERSION {numbers}\n"
        "BEGIN BLOCK \"StringFileInfo\" BEGIN BLOCK \"041204B0\" BEGIN\n"
        f"VALUE \"FileVersion\", \"{version}\"\nEND END\n"
        "BLOCK \"VarFileInfo\" BEGIN VALUE \"Translation\", 0x0412, 0x04B0 END END\n")
    (folder / "main.c").write_text("int main(void) { return 0; }\n")
    run("i686-w64-mingw32-windres", folder / "version.rc", "-O", "coff", "-o", folder / "version.o")
    run("i686-w64-mingw32-gcc", "-o", programs / "LUMOLauncher.exe", folder / "main.c",
        folder / "version.o")
    shutil.copy2(updater, programs / "LUMOUPdate.exe")
    return folder


def stamped_programs(release: Release, folder: Path, tree: str) -> Path:
    """Programs whose build stamp says a release build of the clone's settings at HEAD, but
    from a tree in the state `tree` (small programs of their own, built here)."""
    digest = re.search(r"settings-sha256=([0-9a-f]{64})",
                       run(PACK, "stamp", release.programs / "LUMOLauncher.exe").stdout).group(1)
    folder.mkdir(parents=True, exist_ok=True)
    numbers = release.version.replace(".", ",")
    values = {"FileVersion": release.version, "LumoBuild": "release", "LumoCommit": release.head,
              "LumoSettingsSHA256": digest, "LumoTree": tree}
    (folder / "version.rc").write_text(
        f"1 VERSIONINFO FILEVERSION {numbers} PRODUCTVERSION {numbers}\n"
        "BEGIN BLOCK \"StringFileInfo\" BEGIN BLOCK \"041204B0\" BEGIN\n" +
        "".join(f"VALUE \"{k}\", \"{v}\"\n" for k, v in values.items()) +
        "END END\nBLOCK \"VarFileInfo\" BEGIN VALUE \"Translation\", 0x0412, 0x04B0 END END\n")
    (folder / "main.c").write_text("int main(void) { return 0; }\n")
    run("i686-w64-mingw32-windres", folder / "version.rc", "-O", "coff", "-o", folder / "version.o")
    for name in EXES:
        run("i686-w64-mingw32-gcc", "-o", folder / name, folder / "main.c", folder / "version.o")
    return folder


def signed_ini(release: Release, path: Path, line1: str, *options: str) -> Path:
    """A version file with signed lines by the release's key (lumo-pack ini)."""
    package = path.with_suffix(".zip")
    package.write_bytes(b"the package of " + line1.encode())
    run(PACK, "ini", "--key", release.key, "--package", line1, package, *options, line1, path)
    return path


def audit(out: Path, public_key: str, version: str, deltas: tuple[str, ...] = (),
          fixed: bool = True) -> str:
    """What an auditor does with a release folder: every file against the manifest, the
    manifest against the publisher's key. Returns the manifest. A candidate's release (not
    `fixed`) holds the pause and withdrawal files instead of the fixed address's package."""
    checked = run("sha256sum", "--strict", "-c", "MANIFEST.txt", cwd=out).stdout.splitlines()
    assert sorted(line.split(":")[0] for line in checked) == sorted(
        ["LUMOSetup.exe", "lz_launcher.ini", f"v/{version}/lz_launcher.zip"] +
        (["lz_launcher.zip"] if fixed else
         ["pause/lz_launcher.ini", "withdraw/lz_launcher.ini"]) +
        [f"v/{version}/from-{old}.zip" for old in deltas] +
        [f"programs/{name}" for name in EXES])
    assert all(line.endswith(": OK") for line in checked), checked
    accepted = run(PACK, "verify-file", out / "MANIFEST.txt", public_key)
    assert "accepted" in accepted.stdout
    return (out / "MANIFEST.txt").read_text()


def test_unsigned_release_says_so(release, unsigned):
    made, out = unsigned
    assert "UNSIGNED" in made.stdout
    manifest = audit(out, release.public_key, release.version)
    assert "Authenticode: UNSIGNED" in manifest
    assert not verifies(out / "LUMOSetup.exe", release.cert)
    for name in EXES:
        assert (out / "programs" / name).read_bytes() == (release.programs / name).read_bytes()
        stamp = run(PACK, "stamp", release.programs / name).stdout
        assert f"build=release\ncommit={release.head}\n" in stamp, stamp
    assert run(PACK, "verify", release.public_key, out / "lz_launcher.zip").returncode == 0


def test_a_candidate_release_keeps_line_one_and_the_fixed_package(release, tmp_path):
    live = tmp_path / "live.ini"
    live.write_bytes(b"version=4.0.3.1\r\n")
    out = tmp_path / "out"
    settings = release.settings("candidate")
    release.release(settings, out, "--last-ini", live, "--last-ini-line-one", "--unsigned",
                    "--candidate", "10")
    # Line 1 and the fixed address stay the stable version's; the candidate is on the signed
    # lines, with its package at its versioned address.
    assert not (out / "lz_launcher.zip").exists()
    ini = (out / "lz_launcher.ini").read_bytes()
    assert ini.startswith(b"version=4.0.3.1\r\nexpires="), ini
    assert f"\r\ncandidate={release.version} 10 v{release.version}\r\nsig=".encode() in ini, ini
    checked = run(PACK, "verify-ini", out / "lz_launcher.ini", release.public_key).stdout
    assert f"candidate {release.version} for 10 %" in checked, checked
    manifest = audit(out, release.public_key, release.version, fixed=False)
    assert f"candidate for 10 % of the PCs (salt v{release.version}) above the stable 4.0.3.1" in manifest

    # Published, the candidate is the last release: widening it is the same version again.
    live.write_bytes(ini)
    again = release.release(settings, tmp_path / "again", "--last-ini", live, "--unsigned",
                            "--candidate", "50", check=False)
    assert again.returncode == 3, again.stderr
    assert (f"version {release.version} is the last release's (--last-ini {live}, its candidate) "
            "(--same-version allows it)") in again.stderr
    # And a candidate must be above line 1.
    live.write_bytes(f"version={release.version}\r\n".encode())
    same = release.release(settings, tmp_path / "same", "--last-ini", live, "--unsigned",
                           "--same-version", "--candidate", "10", check=False)
    assert same.returncode == 1 and "a candidate is above the stable version" in same.stderr


def test_signed_release(release, unsigned, tmp_path):
    # Into the folder of an earlier release, which it replaces; the live version file of
    # the last release names a lower version.
    out = tmp_path / "out"
    shutil.copytree(unsigned[1], out)
    # That one was a trial, never uploaded: its versioned files go by hand, since a release
    # never writes a published file again.
    shutil.rmtree(out / "v" / release.version)
    live = tmp_path / "lz_launcher.ini"
    live.write_bytes(b"version=4.0.3.1\r\n")
    earlier = earlier_release(tmp_path / "earlier", "4.0.3.1", release.programs / "LUMOUPdate.exe")
    made = release.release(release.settings("signed", signed=True), out, "--last-ini", live,
                           "--last-ini-line-one",
                           "--delta-from", earlier)
    assert "UNSIGNED" not in made.stdout

    # Authenticode on both programs, the setup and the uninstaller inside it.
    setup = out / "LUMOSetup.exe"
    for exe in [out / "programs" / name for name in EXES] + [setup]:
        assert verifies(exe, release.cert), exe
    for name in EXES:
        assert (out / "programs" / name).read_bytes() != (release.programs / name).read_bytes()
    carried = setup_contents(setup, tmp_path / "setup")
    uninstaller = tmp_path / "setup" / "LUMOUninstall.exe"
    assert verifies(uninstaller, release.cert)
    # The setup carries the signed programs, and the launcher's version in its own resource.
    for name in EXES:
        assert carried[name + ".lumotmp"] == (out / "programs" / name).read_bytes(), name
    assert run(PACK, "version", setup).stdout.strip() == release.version

    # The update package: accepted under the public key the programs are built with, holding
    # the signed programs; its version file announces the launcher's version.
    accepted = run(PACK, "verify", release.public_key, out / "lz_launcher.zip")
    assert "accepted: 2 entries" in accepted.stdout
    with zipfile.ZipFile(out / "lz_launcher.zip") as package:
        assert sorted(package.namelist()) == EXES
        for name in EXES:
            assert package.read(name) == (out / "programs" / name).read_bytes(), name
    # Line 1 and the fixed address are what updaters in the field read; the signed lines
    # after it name the versioned address of the same package, with its size and digest.
    ini = (out / "lz_launcher.ini").read_bytes()
    assert ini.startswith(f"version={release.version}\r\nexpires=".encode()), ini
    versioned = out / "v" / release.version / "lz_launcher.zip"
    assert versioned.read_bytes() == (out / "lz_launcher.zip").read_bytes()
    package_line = (f"package={release.version} {versioned.stat().st_size} "
                    f"{hashlib.sha256(versioned.read_bytes()).hexdigest()}\r\n").encode()
    assert package_line in ini, ini
    assert "accepted" in run(PACK, "verify-ini", out / "lz_launcher.ini", release.public_key).stdout
    # The delta from the earlier release: named on the line after the package's, and it makes
    # this release's programs from the earlier ones.
    delta = out / "v" / release.version / "from-4.0.3.1.zip"
    delta_line = (f"delta=4.0.3.1 {delta.stat().st_size} "
                  f"{hashlib.sha256(delta.read_bytes()).hexdigest()}\r\n").encode()
    assert package_line + delta_line in ini, ini
    run(PACK, "verify-delta", release.public_key, delta, earlier / "programs")

    # The record, checked as an auditor would, and what it names.
    manifest = audit(out, release.public_key, release.version, deltas=("4.0.3.1",))
    digest = re.search(r"settings-sha256=([0-9a-f]{64})",
                       run(PACK, "stamp", release.programs / "LUMOLauncher.exe").stdout).group(1)
    fingerprint = run("openssl", "x509", "-in", release.cert, "-noout", "-fingerprint",
                      "-sha256").stdout.strip()
    for line in [f"# LUMO Zone release {release.version}",
                 f"commit {release.head}, tag {release.tag}; tree clean",
                 f"last release before it: 4.0.3.1 (--last-ini {live})",
                 f"settings SHA-256 {digest}", "LUMO_ZONE_API_HOST=zone-api.lumo.example",
                 "LUMO_BROWSER_DOWNLOAD_HOST=browser-download.lumo.example",
                 f"LUMO_UPDATE_PUBLIC_KEY={release.public_key}",
                 "subject=CN = LUMO Zone Test Publisher", "issuer=CN = LUMO Zone Test Publisher",
                 fingerprint, "notBefore=", "notAfter=", "timestamp authority: none",
                 "compiler: i686-w64-mingw32-g++", "NSIS: v3", "osslsigncode: osslsigncode",
                 "zlib 1.", "libgcrypt 1.", "libjpeg-turbo 2.", "libdeflate 1.",
                 "nlohmann/json 3."]:
        assert line in manifest, line
    assert API_KEY not in manifest and API_KEY.lower() not in manifest.lower()
    # The manifest's signature is a file signature: it is no package signature.
    (out / "MANIFEST.txt").write_text(manifest.replace("tree clean", "tree clean "))
    assert run(PACK, "verify-file", out / "MANIFEST.txt", release.public_key,
               check=False).returncode == 1


# Changes to the clone a row makes (and takes back).
def make_untracked(release: Release):
    stray = release.clone / "notes.txt"
    stray.write_text("not committed\n")
    return stray.unlink


def drop_tag(release: Release):
    git(release.clone, "tag", "-d", release.tag)
    return lambda: git(release.clone, "tag", release.tag)


def tag_older_commit_higher(release: Release):
    git(release.clone, "tag", "v99.0.0.0", "HEAD~1")
    return lambda: git(release.clone, "tag", "-d", "v99.0.0.0")


def commit_after_build(release: Release):
    git(release.clone, "commit", "-q", "--allow-empty", "-m", "A commit after the build")
    git(release.clone, "tag", "-f", release.tag)

    def undo():
        git(release.clone, "reset", "-q", "--hard", release.head)
        git(release.clone, "tag", "-f", release.tag)
    return undo


def out_is_repository(release: Release, tmp: Path) -> Path:
    return release.clone


def out_holds_key(release: Release, tmp: Path) -> Path:
    out = tmp / "earlier"
    out.mkdir()
    (out / "MANIFEST.txt").write_text("# LUMO Zone release 4.0.3.1\n")
    shutil.copy(release.key, out / "publisher.key")
    return out


def out_holds_settings(release: Release, tmp: Path) -> Path:
    out = tmp / "empty"
    out.mkdir()
    return out


def out_is_file(release: Release, tmp: Path) -> Path:
    out = tmp / "out.txt"
    out.write_text("a file\n")
    return out


def out_holds_this_version(release: Release, tmp: Path) -> Path:
    out = tmp / "published"
    (out / "v" / release.version).mkdir(parents=True)
    (out / "MANIFEST.txt").write_text(f"# LUMO Zone release {release.version}\n")
    (out / "v" / release.version / "lz_launcher.zip").write_bytes(b"published bytes")
    return out


@pytest.mark.parametrize("case, extra, options, change, code, reason", [
    # Refusals a flag allows (3): the message names the flag.
    ("changes in the tree", {}, [], make_untracked, 3,
     "the tree has changes or untracked files (--allow-dirty allows it):\n    ?? notes.txt"),
    ("HEAD untagged", {}, [], drop_tag, 3, "has no tag {tag} (--untagged allows it)"),
    ("no certificate", {"signed": False}, [], None, 3,
     "no Authenticode certificate: LUMO_SIGN_CERT and LUMO_SIGN_KEY are not set "
     "(--unsigned allows it)"),
    ("the live version", {}, ["--last-ini", "{same_ini}"], None, 3,
     "version {version} is the last release's (--last-ini {same_ini}) (--same-version allows it)"),
    # Refusals nothing allows (4).
    ("below the live version", {}, ["--last-ini", "{higher_ini}", "--same-version"], None, 4,
     "version {version} is below the last release, 99.0.0.0 (--last-ini {higher_ini}); "
     "nothing allows it"),
    ("below an older tag", {}, [], tag_older_commit_higher, 4,
     "version {version} is below the last release, 99.0.0.0 (tag v99.0.0.0)"),
    ("loopback host", {"LUMO_PROMO_HOST": "127.0.0.1:18080"}, [], None, 4,
     "LUMO_PROMO_HOST=127.0.0.1:18080 is a loopback address"),
    (".test host", {"LUMO_DIST_HOST": "dist.lumo.test"}, [], None, 4,
     "LUMO_DIST_HOST=dist.lumo.test is a .test host"),
    ("sandbox-built programs", {}, ["--programs", "{sandbox}"], None, 4,
     "{sandbox}/LUMOLauncher.exe was built with the sandbox preset (build=sandbox)"),
    ("programs of other settings", {"LUMO_COMIC_HOST": "comics.lumo.example"}, [], None, 4,
     "LUMOLauncher.exe was built with other settings: its settings digest is"),
    ("programs of another commit", {}, [], commit_after_build, 4,
     "LUMOLauncher.exe was built from commit {head}, HEAD is"),
    # (with programs from outside it: the clone's own, inside, are refused first.)
    ("--out the repository", {}, ["--programs", "{sandbox}"], out_is_repository, 4,
     "is neither empty nor an earlier release (it has no MANIFEST.txt)"),
    ("--out holding the programs", {}, [], out_is_repository, 4,
     "/build/release/bin (--programs): it is never replaced"),
    ("--out holding the key", {}, [], out_holds_key, 4,
     "holds publisher.key, which no release writes"),
    ("--out holding the settings", {}, [], out_holds_settings, 4,
     "holds {settings} (settings): it is never replaced"),
    ("--out a file", {}, [], out_is_file, 4, "is not a folder"),
    ("--out holding this version's published files", {}, [], out_holds_this_version, 3,
     "holds v/{version}, published by an earlier run: its files never change (--reuse"),
    # Hosts in every letter case and loopback form, with or without a port.
    ("IPv6 loopback in brackets", {"LUMO_DIST_HOST": "[::1]"}, [], None, 4,
     "LUMO_DIST_HOST=[::1] is a loopback address"),
    ("IPv6 loopback with a port", {"LUMO_DIST_HOST": "[::1]:8080"}, [], None, 4,
     "LUMO_DIST_HOST=[::1]:8080 is a loopback address"),
    ("bare IPv6 loopback", {"LUMO_DIST_HOST": "::1"}, [], None, 4,
     "LUMO_DIST_HOST=::1 is a loopback address"),
    ("upper-case localhost with a port", {"LUMO_MEMBER_HOST": "LOCALHOST:8080"}, [], None, 4,
     "LUMO_MEMBER_HOST=LOCALHOST:8080 is a loopback address"),
    ("anywhere in 127/8", {"LUMO_COMIC_HOST": "127.8.9.10"}, [], None, 4,
     "LUMO_COMIC_HOST=127.8.9.10 is a loopback address"),
    ("upper-case .test host", {"LUMO_SERVICE_HOST": "Service.Lumo.TEST:80"}, [], None, 4,
     "LUMO_SERVICE_HOST=Service.Lumo.TEST:80 is a .test host"),
    ("the sandbox key in upper case",
     {"LUMO_UPDATE_PUBLIC_KEY": "{sandbox_pub_upper}", "LUMO_PACKAGE_KEY": "{sandbox_key}"}, [],
     None, 4, ["LUMO_UPDATE_PUBLIC_KEY is the sandbox test key",
               "LUMO_PACKAGE_KEY {sandbox_key} is the sandbox test key"]),
    # The live version file.
    ("--last-ini with line 1 only", {}, ["--last-ini", "{old_ini}"], None, 3,
     "--last-ini {old_ini} has line 1 only (no signed lines, serial or candidate to follow) "
     "(--last-ini-line-one allows it)"),
    ("--last-ini altered", {}, ["--last-ini", "{altered_ini}"], None, 4,
     "--last-ini {altered_ini}: lumo-pack verify-ini refuses its signed lines under "
     "LUMO_UPDATE_PUBLIC_KEY: refused: the signature does not match"),
    ("--last-ini withdrawing this version", {}, ["--last-ini", "{withdrawn_ini}"], None, 4,
     "version {version} was withdrawn (withdrawn= in --last-ini {withdrawn_ini})"),
    ("programs of a tree with changes", {}, ["--programs", "{dirty}"], None, 4,
     "{dirty}/LUMOLauncher.exe was built from a tree with uncommitted changes (tree=changes)"),
    # Every refusal of the run at once, whether a flag allows it or not.
    ("every refusal at once", {"LUMO_PROMO_HOST": "localhost"}, ["--last-ini", "{old_ini}"],
     make_untracked, 4,
     ["LUMO_PROMO_HOST=localhost is a loopback address",
      "the tree has changes or untracked files (--allow-dirty allows it)",
      "(--last-ini-line-one allows it)"]),
])
def test_release_refuses(release, unsigned, tmp_path, case, extra, options, change, code, reason):
    """Refused before any file is touched: the output folder and the clone stay as they were."""
    sandbox_keys = REPO / "tests" / "fixtures" / "keys"
    keys = dict(sandbox_key=sandbox_keys / "sandbox.key",
                sandbox_pub_upper=(sandbox_keys / "sandbox.pub").read_text().strip().upper())
    extra = {name: value if name == "signed" else value.format(**keys)
             for name, value in extra.items()}
    signed = extra.pop("signed", True)
    out = tmp_path / "out"
    settings = release.settings(case.replace(" ", "-").replace("/", ""), signed=signed, **extra)
    out_change = change in (out_is_repository, out_holds_key, out_holds_settings, out_is_file,
                            out_holds_this_version)
    if out_change:
        out = change(release, tmp_path)
    if change is out_holds_settings:
        settings = Path(shutil.copy(settings, out / "release.cmake"))
    values = dict(version=release.version, tag=release.tag, head=release.head,
                  sandbox=SANDBOX_PROGRAMS, settings=settings,
                  same_ini=tmp_path / "same.ini", higher_ini=tmp_path / "higher.ini",
                  old_ini=tmp_path / "old.ini", altered_ini=tmp_path / "altered.ini",
                  withdrawn_ini=tmp_path / "withdrawn.ini", dirty=tmp_path / "dirty", **keys)
    (tmp_path / "same.ini").write_text(f"version={release.version}\r\n")
    (tmp_path / "higher.ini").write_text("version=99.0.0.0\r\n")
    (tmp_path / "old.ini").write_text("version=4.0.3.1\r\n")
    altered = signed_ini(release, tmp_path / "signed.ini", "4.0.3.1").read_bytes()
    (tmp_path / "altered.ini").write_bytes(altered.replace(b"package=4.0.3.1 ", b"package=4.0.3.2 "))
    # A withdrawal carries withdrawn= of the candidate it stops.
    signed_ini(release, tmp_path / "candidate.ini", "4.0.3.1", "--package", release.version,
               tmp_path / "candidate.zip", "--candidate", release.version, "5", "s",
               "--held", tmp_path)
    shutil.copy(tmp_path / "withdraw" / "lz_launcher.ini", tmp_path / "withdrawn.ini")
    if "{dirty}" in options:
        stamped_programs(release, tmp_path / "dirty", "changes")
    options = [o.format(**values) for o in options]
    if "--programs" in options and not (SANDBOX_PROGRAMS / "LUMOLauncher.exe").is_file():
        pytest.fail(f"{SANDBOX_PROGRAMS} holds no programs: run scripts/build.sh", pytrace=False)
    before = snapshot(out), git(release.clone, "status", "--porcelain")
    undo = change(release) if change and not out_change else None
    try:
        made = release.release(settings, out, *options, check=False,
                               own_programs="--programs" not in options)
    finally:
        if undo:
            undo()
    assert made.returncode == code, made.stdout + made.stderr
    for part in [reason] if isinstance(reason, str) else reason:
        assert part.format(**values) in made.stderr, made.stderr
    assert (snapshot(out), git(release.clone, "status", "--porcelain")) == before


@pytest.mark.parametrize("case, change, option, recorded", [
    ("changes in the tree", make_untracked, [], "tree with changes (--allow-dirty): 1 files"),
    ("HEAD untagged", drop_tag, [], "tag untagged (--untagged): HEAD has no tag"),
    ("the live version", None, ["--last-ini", "{same_ini}", "--last-ini-line-one"],
     "last release before it: {version}"),
])
def test_release_flag_allows(release, unsigned, tmp_path, case, change, option, recorded):
    flag = {"changes in the tree": "--allow-dirty", "HEAD untagged": "--untagged",
            "the live version": "--same-version"}[case]
    (tmp_path / "same.ini").write_text(f"version={release.version}\r\n")
    option = [o.format(same_ini=tmp_path / "same.ini") for o in option]
    undo = change(release) if change else None
    try:
        release.release(release.settings("allowed", signed=True), tmp_path / "out", flag,
                        *option)
    finally:
        if undo:
            undo()
    assert recorded.format(version=release.version) in (tmp_path / "out" / "MANIFEST.txt").read_text()


@pytest.mark.parametrize("case, extra, reason", [
    ("foreign package key", {"LUMO_PACKAGE_KEY": "{other_key}"},
     "is not accepted under LUMO_UPDATE_PUBLIC_KEY"),
    ("other version", {"LUMO_FILE_VERSION": "9.9.9.9"},
     "the launcher is version {version}, the settings say LUMO_FILE_VERSION=9.9.9.9"),
    ("key file missing", {"LUMO_PACKAGE_KEY": "/nonexistent/publisher.key"},
     "the package key /nonexistent/publisher.key does not exist"),
    ("certificate without key", {"LUMO_SIGN_CERT": "{cert}", "LUMO_SIGN_KEY": ""},
     "LUMO_SIGN_KEY names no file"),
])
def test_release_refuses_inconsistent_settings(release, unsigned, tmp_path, case, extra, reason):
    other_key = tmp_path / "other.key"
    run(PACK, "keygen", other_key)
    values = dict(other_key=other_key, cert=release.cert, version=release.version)
    extra = {name: value.format(**values) for name, value in extra.items()}
    out = tmp_path / "out"
    # The other version's tag, so that only the programs' version is left to disagree.
    if "LUMO_FILE_VERSION" in extra:
        git(release.clone, "tag", "v9.9.9.9")
    try:
        made = release.release(release.settings(case.replace(" ", "-"), signed=True, **extra),
                               out, check=False)
    finally:
        if "LUMO_FILE_VERSION" in extra:
            git(release.clone, "tag", "-d", "v9.9.9.9")
    assert made.returncode == 1, made.stdout
    assert reason.format(**values) in made.stderr, made.stderr
    assert not (out / "LUMOSetup.exe").exists()


def digests(folder: Path) -> dict[str, str]:
    """The SHA-256 of every published file under `folder`/v."""
    return {str(p.relative_to(folder)): hashlib.sha256(p.read_bytes()).hexdigest()
            for p in sorted((folder / "v").rglob("*")) if p.is_file()}


def serial(ini: Path) -> int:
    return int(re.search(rb"\r\nserial=([0-9]+)\r\n", ini.read_bytes()).group(1))


def test_a_candidate_is_steered_to_its_finish_and_no_published_file_changes(release, unsigned,
                                                                             tmp_path):
    """The publisher's year: a candidate released at 10 %, widened, given a delta, renewed,
    paused, widened again and finished with lumo-pack steer; then the release made again for
    a new setup with --reuse. Every file under v/ keeps the bytes of its first publication."""
    live = signed_ini(release, tmp_path / "live.ini", "4.0.3.1")
    rel = tmp_path / "rel"
    settings = release.settings("steered")
    release.release(settings, rel, "--last-ini", live, "--unsigned", "--candidate", "10")
    first = digests(rel)
    programs = {name: (rel / "programs" / name).read_bytes() for name in EXES}
    assert serial(rel / "lz_launcher.ini") > serial(live)
    # The held files: the candidate at 0 %, then withdrawn, each a serial above.
    for held, above, line in [("pause", 1, None), ("withdraw", 2, f"withdrawn={release.version}")]:
        ini = rel / held / "lz_launcher.ini"
        assert serial(ini) == serial(rel / "lz_launcher.ini") + above
        shown = run(PACK, "verify-ini", ini, release.public_key).stdout
        assert f"candidate {release.version} for 0 %" in shown, shown
        assert line is None or line.encode() in ini.read_bytes()
    earlier = earlier_release(tmp_path / "earlier", "4.0.3.1", release.programs / "LUMOUPdate.exe")

    steps = [("percent", "50"), ("add-delta", rel, earlier), ("renew",), ("pause",),
             ("percent", "100"), ("finish", rel)]
    current = rel / "lz_launcher.ini"
    for number, action in enumerate(steps):
        out = tmp_path / f"steer-{number}"
        made = run(PACK, "steer", release.key, current, out, *action)
        assert "days left" in made.stdout and "buckets " in made.stdout, made.stdout
        assert "accepted" in run(PACK, "verify-ini", out / "lz_launcher.ini",
                                 release.public_key).stdout
        run(PACK, "verify-file", out / "STEERING.txt", release.public_key)
        run("sha256sum", "--strict", "-c", "STEERING.txt", cwd=out)
        assert serial(out / "lz_launcher.ini") > serial(current) + 2, action  # above held files
        current = out / "lz_launcher.ini"
    ini = current.read_bytes()
    shown = {number: (tmp_path / f"steer-{number}" / "STEERING.txt").read_text()
             for number in range(len(steps))}
    assert f"candidate {release.version} for 50 %" in shown[0]
    assert "buckets 0-49 (50 %): install the candidate" in shown[0]
    delta = tmp_path / "steer-1" / "v" / release.version / "from-4.0.3.1.zip"
    run(PACK, "verify-delta", release.public_key, delta, earlier / "programs")
    assert f"candidate {release.version} for 0 %" in shown[3]
    # Finished: line 1 is the candidate, the fixed address's package its own, byte for byte.
    assert ini.startswith(f"version={release.version}\r\n".encode()) and b"candidate=" not in ini
    assert (tmp_path / "steer-5" / "lz_launcher.zip").read_bytes() == (
        rel / "v" / release.version / "lz_launcher.zip").read_bytes()
    assert b"\r\ndelta=4.0.3.1 " in ini
    assert digests(rel) == first

    # The same version again writes nothing under v/ anew: refused without --reuse, and with
    # it the programs, the setup, the package and its delta are the published ones.
    again = release.release(settings, rel, "--last-ini", current, "--unsigned", check=False)
    assert again.returncode == 3 and "(--reuse" in again.stderr, again.stderr
    (rel / "v" / release.version / "from-4.0.3.1.zip").write_bytes(delta.read_bytes())
    first = digests(rel)
    setup = (rel / "LUMOSetup.exe").read_bytes()
    made = release.release(settings, rel, "--reuse", rel, "--last-ini", current, "--unsigned",
                           own_programs=False)
    assert digests(rel) == first
    assert (rel / "LUMOSetup.exe").read_bytes() == setup
    assert {name: (rel / "programs" / name).read_bytes() for name in EXES} == programs
    assert (rel / "lz_launcher.zip").read_bytes() == (
        rel / "v" / release.version / "lz_launcher.zip").read_bytes()
    reissued = (rel / "lz_launcher.ini").read_bytes()
    assert b"\r\ndelta=4.0.3.1 " in reissued and serial(rel / "lz_launcher.ini") > serial(current)
    manifest = audit(rel, release.public_key, release.version, deltas=("4.0.3.1",))
    assert f"# commit {release.head}, tag {release.tag}; tree not built" in manifest
