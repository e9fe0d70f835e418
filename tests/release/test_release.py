"""scripts/release.sh, natively: with a test settings file, a package key and a code-signing
certificate made here (OpenSSL), on programs already built (--programs, dist/win32 by default),
so no third Windows tree is built.

Run by scripts/test.sh after the Windows builds, with the native test tree's lumo-pack
(LUMO_NATIVE_PRESET=native-asan LUMO_NATIVE_BIN=build/native-asan/bin); by hand after
scripts/build.sh:  python3 -m pytest tests/release
"""

from __future__ import annotations

import os
import subprocess
import zipfile
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[2]
PROGRAMS = Path(os.environ.get("LUMO_RELEASE_PROGRAMS", REPO / "dist" / "win32"))
# The publisher's tool of the native tree that release.sh uses (LUMO_NATIVE_PRESET).
PACK = Path(os.environ.get("LUMO_NATIVE_BIN", REPO / "build" / "native" / "bin")) / "lumo-pack"
RELEASE = REPO / "scripts" / "release.sh"
EXES = ["LUMOLauncher.exe", "LUMOUPdate.exe"]
HOSTS = ["ZONE_API", "PROMO", "DIST", "MEMBER", "SERVICE", "ZONE_HOME", "COMIC",
         "BROWSER_DOWNLOAD"]


def run(*args, check=True, cwd=None) -> subprocess.CompletedProcess:
    result = subprocess.run([str(a) for a in args], capture_output=True, text=True, cwd=cwd,
                            timeout=600)
    if check and result.returncode != 0:
        raise AssertionError(f"{' '.join(map(str, args))} exited {result.returncode}:\n"
                             f"{result.stdout[-3000:]}{result.stderr[-3000:]}")
    return result


class Publisher:
    """A folder with a package key, a certificate and the settings file of a release."""

    def __init__(self, folder: Path):
        self.folder = folder
        for exe in EXES:
            if not (PROGRAMS / exe).is_file():
                pytest.fail(f"{PROGRAMS / exe} is missing: run scripts/build.sh", pytrace=False)
        if not PACK.is_file():
            pytest.fail(f"{PACK} is missing: build the native tools (target lumo-pack)",
                        pytrace=False)
        self.key = folder / "publisher.key"
        self.public_key = run(PACK, "keygen", self.key).stdout.strip()
        self.cert, self.cert_key = folder / "codesign.crt", folder / "codesign.key"
        run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30",
            "-subj", "/CN=LUMO Zone Test Publisher", "-addext", "extendedKeyUsage=codeSigning",
            "-keyout", self.cert_key, "-out", self.cert)
        self.version = run(PACK, "version", PROGRAMS / "LUMOLauncher.exe").stdout.strip()

    def settings(self, name: str, **extra: str) -> Path:
        """A settings file of every release setting, the package key and `extra`."""
        values = {f"LUMO_{h}_HOST": f"{h.lower().replace('_', '-')}.lumo.example" for h in HOSTS}
        values.update(LUMO_ZONE_API_KEY="0123456789ABCDEF0123456789ABCDE0",
                      LUMO_UPDATE_PUBLIC_KEY=self.public_key, LUMO_PACKAGE_KEY=str(self.key))
        values.update(extra)
        path = self.folder / f"{name}.cmake"
        path.write_text("".join(f'set({k} "{v}" CACHE STRING "")\n' for k, v in values.items()))
        return path

    def release(self, settings: Path, out: Path, check: bool = True):
        return run(RELEASE, settings, "--programs", PROGRAMS, "--out", out, check=check)


@pytest.fixture(scope="module")
def publisher(tmp_path_factory) -> Publisher:
    return Publisher(tmp_path_factory.mktemp("publisher"))


def verifies(exe: Path, ca: Path) -> bool:
    return run("osslsigncode", "verify", "-in", exe, "-CAfile", ca, check=False).returncode == 0


def setup_contents(setup: Path, folder: Path) -> dict[str, bytes]:
    """What the setup program carries (7-Zip reads NSIS setups), by name."""
    run("7z", "x", "-y", f"-o{folder}", setup)
    return {p.name: p.read_bytes() for p in folder.iterdir() if p.is_file()}


def test_signed_release(publisher, tmp_path):
    out = tmp_path / "out"
    made = publisher.release(publisher.settings(
        "signed", LUMO_SIGN_CERT=str(publisher.cert), LUMO_SIGN_KEY=str(publisher.cert_key)), out)
    assert "UNSIGNED" not in made.stdout

    # Authenticode on both programs, the setup and the uninstaller inside it.
    setup = out / "LUMOSetup.exe"
    for exe in [out / "programs" / name for name in EXES] + [setup]:
        assert verifies(exe, publisher.cert), exe
        assert exe.read_bytes() != (PROGRAMS / exe.name).read_bytes()
    carried = setup_contents(setup, tmp_path / "setup")
    uninstaller = tmp_path / "setup" / "LUMOUninstall.exe"
    assert verifies(uninstaller, publisher.cert)
    # The setup carries the signed programs, and the launcher's version in its own resource.
    for name in EXES:
        assert carried[name + ".lumotmp"] == (out / "programs" / name).read_bytes(), name
    assert run(PACK, "version", setup).stdout.strip() == publisher.version

    # The update package: accepted under the public key the programs are built with, holding
    # the signed programs; its version file announces the launcher's version.
    accepted = run(PACK, "verify", publisher.public_key, out / "lz_launcher.zip")
    assert "accepted: 2 entries" in accepted.stdout
    with zipfile.ZipFile(out / "lz_launcher.zip") as package:
        assert sorted(package.namelist()) == EXES
        for name in EXES:
            assert package.read(name) == (out / "programs" / name).read_bytes(), name
    assert (out / "lz_launcher.ini").read_bytes() == f"version={publisher.version}\r\n".encode()

    manifest = (out / "MANIFEST.txt").read_text()
    assert f"# LUMO Zone release {publisher.version}" in manifest
    assert "CN = LUMO Zone Test Publisher" in manifest and "UNSIGNED" not in manifest
    checked = run("sha256sum", "-c", "MANIFEST.txt", cwd=out).stdout.splitlines()
    assert sorted(line.split(":")[0] for line in checked) == sorted(
        ["LUMOSetup.exe", "lz_launcher.zip", "lz_launcher.ini"] +
        [f"programs/{name}" for name in EXES])


def test_unsigned_release_says_so(publisher, tmp_path):
    out = tmp_path / "out"
    made = publisher.release(publisher.settings("unsigned"), out)
    assert "UNSIGNED" in made.stdout
    assert "Authenticode: UNSIGNED" in (out / "MANIFEST.txt").read_text()
    assert not verifies(out / "LUMOSetup.exe", publisher.cert)
    for name in EXES:
        assert (out / "programs" / name).read_bytes() == (PROGRAMS / name).read_bytes()
    assert run(PACK, "verify", publisher.public_key, out / "lz_launcher.zip").returncode == 0


@pytest.mark.parametrize("case, extra, reason", [
    ("foreign package key", {"LUMO_UPDATE_PUBLIC_KEY": "ab" * 32},
     "is not accepted under LUMO_UPDATE_PUBLIC_KEY"),
    ("other version", {"LUMO_FILE_VERSION": "9.9.9.9"}, "the settings say LUMO_FILE_VERSION=9.9.9.9"),
    ("key file missing", {"LUMO_PACKAGE_KEY": "/nonexistent/publisher.key"},
     "the package key /nonexistent/publisher.key does not exist"),
    ("certificate without key", {"LUMO_SIGN_CERT": "{cert}"}, "LUMO_SIGN_KEY names no file"),
])
def test_release_refuses_inconsistent_settings(publisher, tmp_path, case, extra, reason):
    out = tmp_path / "out"
    extra = {name: value.format(cert=publisher.cert) for name, value in extra.items()}
    made = publisher.release(publisher.settings(case.replace(" ", "-"), **extra), out,
                             check=False)
    assert made.returncode == 1, made.stdout
    assert reason in made.stderr, made.stderr
    assert not (out / "LUMOSetup.exe").exists()
