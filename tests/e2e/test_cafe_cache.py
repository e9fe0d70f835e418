"""The café cache (deploy/cafe-cache/nginx.conf) under a real nginx in front of the sandbox as
the distribution host, seen from plain HTTP clients as the café's PCs (no Wine): PCs asking for
a versioned file at once cause one download from the distribution host and later ones none,
whatever that host says about caching; only whole answers 200 are kept, and they outlive a
restart; nothing but the versioned files is proxied.
"""

from __future__ import annotations

import random
import threading

import pytest

from harness import (PACKAGE_PATH, VERSION_PATH, HttpAnswer, publish_versioned,
                     versioned_path)

VERSION = "4.0.3.17"
PACKAGE = versioned_path(VERSION)
DELTA = versioned_path(VERSION, "from-4.0.3.16.zip")


@pytest.fixture
def published(sandbox, artifacts):
    """published(version, name, size) -> the bytes the sandbox now serves as
    versioned_path(version, name): `size` random bytes."""
    folder = artifacts / "published"
    sandbox.use_published(folder)

    def publish_bytes(version: str, name: str, size: int = 200_000) -> bytes:
        data = random.Random(f"{version}/{name}").randbytes(size)
        publish_versioned(folder, version, name, data)
        return data
    return publish_bytes


def at_once(count: int, ask) -> list[HttpAnswer]:
    """`count` requests made together, each on a thread of its own: ask(i) -> HttpAnswer."""
    start = threading.Barrier(count)
    answers: list = [None] * count

    def run(i: int) -> None:
        start.wait()
        answers[i] = ask(i)
    threads = [threading.Thread(target=run, args=(i,)) for i in range(count)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(120)
    return answers


def test_pcs_asking_at_once_cause_one_download_and_later_ones_none(cafe_cache, sandbox, published):
    data = published(VERSION, "lz_launcher.zip", 3_000_000)
    # The distribution host takes a second to answer, and says not to keep what it sends.
    sandbox.override(PACKAGE, delay=1.0, headers={
        "Cache-Control": "no-store, no-cache, private, max-age=0", "Pragma": "no-cache",
        "Expires": "Thu, 01 Jan 1970 00:00:00 GMT", "Vary": "*", "Set-Cookie": "session=1"})

    # A query on the address names no other file, and is not sent on.
    first = at_once(3, lambda i: cafe_cache.get(f"{PACKAGE}?pc={i}"))
    assert [(a.status, a.body == data) for a in first] == [(200, True)] * 3, first
    assert len(sandbox.requests(PACKAGE)) == 1
    assert sorted(a.headers["x-cache-status"] for a in first) == ["HIT", "HIT", "MISS"]
    assert not any("set-cookie" in a.headers for a in first)

    # Later PCs and a size probe.
    later = at_once(3, lambda i: cafe_cache.get(PACKAGE))
    later.append(cafe_cache.get(PACKAGE, "HEAD"))
    assert [(a.status, a.headers["x-cache-status"]) for a in later] == [(200, "HIT")] * 4
    assert [a.body == data for a in later] == [True, True, True, False]
    assert later[3].headers["content-length"] == str(len(data))
    assert [(r["method"], r["query"]) for r in sandbox.requests()] == [("GET", "")]


def test_only_a_whole_answer_200_is_kept_and_it_outlives_a_restart(cafe_cache, sandbox,
                                                                   published):
    # Each file's first answer from the distribution host is not one to keep; the next is.
    cases = {
        "not published yet": {"status": 404},
        "a server error": {"status": 500},
        "cut short": {"truncate": 100_000},
    }
    files = {}
    for number, (what, fault) in enumerate(cases.items()):
        path = versioned_path(f"4.0.3.{number + 1}")
        files[path] = published(f"4.0.3.{number + 1}", "lz_launcher.zip")
        sandbox.override(path, times=1, **fault)
        answer = cafe_cache.get(path)
        assert not (answer.status == 200 and answer.whole), (what, answer)
        answer = cafe_cache.get(path)
        assert (answer.status, answer.headers["x-cache-status"], answer.body == files[path]) == (
            200, "MISS", True), what
        assert len(sandbox.requests(path)) == 2, what

    # A restart of the server keeps what was kept; the distribution host is not asked again,
    # even while it is down.
    cafe_cache.stop()
    cafe_cache.start()
    sandbox.clear_requests()
    for path, data in files.items():
        sandbox.override(path, refuse=True)
        answer = cafe_cache.get(path)
        assert (answer.status, answer.headers["x-cache-status"], answer.body == data) == (
            200, "HIT", True), path
    assert sandbox.requests() == []


def test_nothing_but_the_versioned_files_is_proxied(cafe_cache, sandbox, published):
    published(VERSION, "lz_launcher.zip")
    published(VERSION, "from-4.0.3.16.zip")
    # Every other address of the distribution host, and ways around the rule.
    refused = [
        VERSION_PATH, PACKAGE_PATH, "/", "/lumozone", "/pcbang/", "/pcbang/v/",
        f"/pcbang/v/{VERSION}", f"/pcbang/v/{VERSION}/", f"/pcbang/v/{VERSION}/sub/lz_launcher.zip",
        f"/pcbang/v/{VERSION}/../../lz_launcher.ini", "/pcbang/v/%2e%2e/lz_launcher.ini",
        f"/pcbang/v/{VERSION}/..%2f..%2flz_launcher.ini", f"/pcbang/v/{VERSION}/.hidden",
        "/pcbang/v/latest/lz_launcher.zip", f"/PCBANG/v/{VERSION}/lz_launcher.zip",
        f"/x/pcbang/v/{VERSION}/lz_launcher.zip",
        f"http://127.0.0.1:{sandbox.port}/pcbang/lz_launcher.ini",
    ]
    for target in refused:
        assert cafe_cache.get(target).status == 404, target
    for method in ("POST", "PUT", "DELETE"):
        assert cafe_cache.get(PACKAGE, method).status == 403, method
    # An address outside the café's network gets not even the versioned files.
    for path in (PACKAGE, DELTA):
        assert cafe_cache.get(path, source="127.0.0.2").status == 403, path
    assert sandbox.requests() == []

    # Through the same server, the versioned files themselves.
    for path in (PACKAGE, DELTA):
        assert cafe_cache.get(path).status == 200, path
    assert [r["path"] for r in sandbox.requests()] == [PACKAGE, DELTA]
    # What the access log tells the café's administrator.
    assert "cache=MISS" in cafe_cache.access_lines()[-1]
