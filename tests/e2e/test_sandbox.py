"""The sandbox's faults, seen from a plain HTTP client (no Wine needed)."""

import http.client
import json
import socket
import urllib.parse

import pytest

from harness import Sandbox, header, publish_versioned, versioned_path


@pytest.fixture(scope="module")
def service():
    server = Sandbox.start(0)
    yield server
    server.stop()


@pytest.fixture
def sb(service):
    service.reset()
    return service


def raw_get(port, path, method="GET"):
    """Status line and headers ("RESET" for a reset connection) and the bytes of the body that
    arrived before the server closed or finished."""
    with socket.create_connection(("127.0.0.1", port), timeout=10) as conn:
        conn.sendall(f"{method} {path} HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n".encode())
        data = b""
        try:
            while chunk := conn.recv(65536):
                data += chunk
        except ConnectionResetError:
            return "RESET", data
    head, _, body = data.partition(b"\r\n\r\n")
    return head.decode("latin-1"), body


def test_version_file_package_and_request_log(sb, tmp_path):
    status_line, body = raw_get(sb.port, "/pcbang/lz_launcher.ini")
    assert status_line.startswith("HTTP/1.1 200") and body == b"version=4.0.3.16\r\n"
    assert raw_get(sb.port, "/pcbang/lz_launcher.zip")[0].startswith("HTTP/1.1 404")

    package = tmp_path / "p.zip"
    package.write_bytes(b"PK" + bytes(5000))
    sb.set_package(package)
    sb.set_version("4.0.3.17")
    head, body = raw_get(sb.port, "/pcbang/lz_launcher.zip", "HEAD")
    assert "Content-Length: 5002" in head and body == b""
    assert raw_get(sb.port, "/pcbang/lz_launcher.zip")[1] == package.read_bytes()
    assert raw_get(sb.port, "/pcbang/lz_launcher.ini")[1] == b"version=4.0.3.17\r\n"

    conn = http.client.HTTPConnection("127.0.0.1", sb.port, timeout=10)
    conn.request("POST", "/lumozone/login?b=2&a=1", body="x=%ED%95%9C",
                 headers={"User-Agent": "agent/1"})
    conn.getresponse().read()
    sent = sb.requests("/lumozone/login")
    assert [(r["method"], r["query"], r["body"], header(r, "user-agent")) for r in sent] == [
        ("POST", "b=2&a=1", "x=%ED%95%9C", "agent/1")]
    assert [r["method"] for r in sb.requests("/pcbang/lz_launcher.zip")] == ["GET", "HEAD", "GET"]
    assert not any(r["path"].startswith("/__sandbox") for r in sb.requests())


@pytest.mark.parametrize("override, expect_head, expect_body", [
    ({"status": 500}, "HTTP/1.1 500", None),  # None: the HTML error page
    ({"truncate": 7}, "Content-Length: 18", b"version"),
    ({"framing": "chunked", "chunk_size": 8}, "Transfer-Encoding: chunked",
     b"8\r\nversion=\r\n8\r\n4.0.3.16\r\n2\r\n\r\n\r\n0\r\n\r\n"),
    ({"framing": "close", "chunk_size": 4, "chunk_delay": 0.01}, "Connection: close",
     b"version=4.0.3.16\r\n"),
    ({"body": "[Launcher]\r\n"}, "Content-Length: 12", b"[Launcher]\r\n"),
    ({"refuse": True}, "RESET", b""),
])
def test_faults(sb, override, expect_head, expect_body):
    sb.override("/pcbang/lz_launcher.ini", **override)
    head, body = raw_get(sb.port, "/pcbang/lz_launcher.ini")
    assert expect_head in head
    if expect_body is None:
        assert head.startswith("HTTP/1.1 500") and b"<h1>500 Internal Server Error</h1>" in body
    else:
        assert body == expect_body
    if override.get("framing") == "close":
        assert "Content-Length" not in head


def test_override_per_method_and_times(sb, tmp_path):
    package = tmp_path / "p.zip"
    package.write_bytes(b"PK")
    sb.set_package(package)
    sb.override("/pcbang/lz_launcher.zip", method="HEAD", status=404)
    sb.override("/pcbang/lz_launcher.ini", status=500, times=2)
    assert raw_get(sb.port, "/pcbang/lz_launcher.zip", "HEAD")[0].startswith("HTTP/1.1 404")
    assert raw_get(sb.port, "/pcbang/lz_launcher.zip")[0].startswith("HTTP/1.1 200")
    statuses = [raw_get(sb.port, "/pcbang/lz_launcher.ini")[0][:12] for _ in range(3)]
    assert statuses == ["HTTP/1.1 500", "HTTP/1.1 500", "HTTP/1.1 200"]


def test_published_versioned_files(sb, tmp_path):
    publish_versioned(tmp_path, "4.0.3.17", "lz_launcher.zip", b"PK" + bytes(3000))
    publish_versioned(tmp_path, "4.0.3.17", "from-4.0.3.16.zip", b"PK delta")
    (tmp_path / "secret.txt").write_bytes(b"not published")
    zip_path, delta_path = (versioned_path("4.0.3.17", n)
                            for n in ("lz_launcher.zip", "from-4.0.3.16.zip"))
    assert raw_get(sb.port, zip_path)[0].startswith("HTTP/1.1 404")  # nothing published yet

    sb.use_published(tmp_path)
    head, body = raw_get(sb.port, zip_path)
    assert "Content-Type: application/x-zip-compressed" in head and body == b"PK" + bytes(3000)
    assert raw_get(sb.port, delta_path)[1] == b"PK delta"
    assert "Content-Length: 3002" in raw_get(sb.port, zip_path, "HEAD")[0]
    assert raw_get(sb.port, zip_path, "POST")[0].startswith("HTTP/1.1 405")
    # Only a file directly in a version's folder.
    for target in (versioned_path("4.0.3.16"), "/pcbang/v/4.0.3.17", "/pcbang/v/secret.txt",
                   "/pcbang/v/4.0.3.17/../secret.txt", "/pcbang/v/..%2fsecret.txt"):
        assert raw_get(sb.port, target)[0].startswith("HTTP/1.1 404"), target


def test_fixture_files_and_scenarios(sb, tmp_path):
    (tmp_path / "lumozone").mkdir()
    (tmp_path / "lumozone" / "login.json").write_text(json.dumps({"ok": "가"}), "utf-8")
    (tmp_path / "img").mkdir()
    (tmp_path / "img" / "a.png").write_bytes(b"\x89PNG")
    sb.use_fixtures(tmp_path)
    conn = http.client.HTTPConnection("127.0.0.1", sb.port, timeout=10)
    conn.request("POST", "/lumozone/login", body="")
    reply = conn.getresponse()
    assert reply.status == 200 and json.loads(reply.read()) == {"ok": "가"}
    assert reply.getheader("Content-Type").startswith("application/json")
    assert raw_get(sb.port, "/img/a.png")[1] == b"\x89PNG"
    assert raw_get(sb.port, "/img/missing.png")[0].startswith("HTTP/1.1 404")

    sb.use_fixtures(None)
    sb.scenario("dist-down")
    assert raw_get(sb.port, "/pcbang/lz_launcher.ini")[0].startswith("HTTP/1.1 500")
    sb.reset()
    assert raw_get(sb.port, "/pcbang/lz_launcher.ini")[0].startswith("HTTP/1.1 200")


def zone_call(port, method, path):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    try:
        conn.request(method, path + "?apikey=K&credential=none", body="{}" if method == "POST" else None)
        reply = conn.getresponse()
        return reply.status, reply.read().decode("utf-8")
    except ConnectionError:
        return "RESET", ""
    finally:
        conn.close()


@pytest.mark.parametrize("scenario, check, login", [
    (None, (200, {"lumozoneid": "LZ-0001 A", "agencyname": "루모존 PC방", "isTokkacomic": "Y"}),
     (200, {"uno": "20170001"})),
    ("zone-no-comic", (200, {"isTokkacomic": "N"}), (200, {"uno": "20170001"})),
    ("zone-not-affiliate", (401, {"resultcode": "401"}), None),
    ("zone-login-500", (200, {"lumozoneid": "LZ-0001 A"}), (500, None)),
    ("zone-refused", ("RESET", None), None),
    ("zone-not-json", (200, None), None),
    ("zone-key-missing", (200, {"lumozoneid": "LZ-0003"}), None),
    ("zone-long-value", (200, {"agencyname": "가" * 256}), None),
    ("zone-login-no-age", (200, {"lumozoneid": "LZ-0001 A"}),
     (200, {"uno": "20170001", "age": None})),
])
def test_zone_sign_in_scenarios(sb, scenario, check, login):
    """The default is a good sign-in; each scenario changes one step of it."""
    if scenario:
        sb.scenario(scenario)
    for (method, path), expected in (
            (("GET", "/lumozone"), check), (("POST", "/lumozone/login"), login)):
        if expected is None:
            continue
        status, body = zone_call(sb.port, method, path)
        assert status == expected[0], (path, body)
        if expected[1] is None:
            continue
        reply = json.loads(body)
        assert {k: reply.get(k) for k in expected[1]} == expected[1]
        if scenario == "zone-not-affiliate":
            assert set(reply) == {"resultcode", "resultmessage"}
        if scenario == "zone-key-missing":
            assert "isTokkacomic" not in reply
    assert [r["method"] for r in sb.requests("/lumozone")] == ["GET"]


def feed(port, path):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    try:
        conn.request("GET", path)
        reply = conn.getresponse()
        body = reply.read()
        return reply.status, body
    finally:
        conn.close()


def picture_kind(port, address):
    """The format of the picture at a sandbox address ("http://" in front unless it has a
    scheme), or its status when it is not served."""
    if not address.lower().startswith("http"):
        address = "http://" + address
    # As a browser asks for it: non-ASCII characters and blanks escaped in UTF-8.
    path = urllib.parse.quote(address.split(f"127.0.0.1:{port}", 1)[1], safe="/?&=%:+")
    status, body = feed(port, path)
    if status != 200:
        return status
    for magic, kind in ((b"\x89PNG", "png"), (b"\xff\xd8", "jpeg"), (b"GIF8", "gif")):
        if body.startswith(magic):
            return kind
    return "?"


BIG_BANNER = "/uiservice/banner/multi/bigbanner?apikey=K&credential=none&device=mobile"
PROMO = "/lumozone_pc/launcherbanner.json"


@pytest.mark.parametrize("scenario, banners", [
    (None, ["png", "jpeg", "gif", "jpeg", "png"]),
    ("banners-one", ["png"]),
    ("banners-none", []),
    ("banners-top-empty", None),
    ("banners-not-json", "not json"),
    ("banners-picture-missing", ["png", 404, "gif", "jpeg", "png"]),
    ("banners-query-address", ["png", "jpeg", "gif", "jpeg"]),
])
def test_big_banner_scenarios(sb, scenario, banners):
    """Banner pictures name the sandbox at the port it runs on, in three formats."""
    if scenario:
        sb.scenario(scenario)
    status, body = feed(sb.port, BIG_BANNER)
    assert status == 200
    if banners == "not json":
        with pytest.raises(ValueError):
            json.loads(body)
        return
    reply = json.loads(body)
    if banners is None:
        assert reply["top_list"] == []
        return
    items = reply["top_list"][0]["bottom_list"]
    assert [picture_kind(sb.port, i["bottom_img"]) for i in items] == banners
    assert all(f"127.0.0.1:{sb.port}/" in i["bottom_link"] for i in items)
    if scenario == "banners-query-address":
        assert items[1]["bottom_img"].endswith(".jpg?v=3")
        assert items[3]["bottom_img"].endswith("/banners/배너 4.png")
        # Only at the escaped UTF-8 path: a name sent in another code page is not found.
        assert feed(sb.port, "/banners/" + urllib.parse.quote("배너 4.png", encoding="cp949"))[0] \
            == 404


@pytest.mark.parametrize("scenario, code, links", [
    (None, 200, [" http://127.0.0.1:{port}/promo/landing?id=7 "]),
    ("promo-500", 500, None),
    ("promo-three", 200, ["127.0.0.1:{port}/promo/landing?id=7&name=lumo zone",
                          "http://127.0.0.1:{port}/promo/second",
                          "http://127.0.0.1:{port}/promo/third"]),
    ("promo-link-blank", 200, ["   "]),
    ("promo-link-file", 200, ["C:\\windows\\notepad.exe"]),
])
def test_promo_scenarios(sb, scenario, code, links):
    if scenario:
        sb.scenario(scenario)
    status, body = feed(sb.port, PROMO)
    reply = json.loads(body)
    assert status == 200 and reply["returnCode"] == code
    if links is None:
        assert "result" not in reply
        return
    items = reply["result"]["list"]
    assert [i["linkurl"].strip() for i in items] == [l.format(port=sb.port).strip() for l in links]
    assert all(picture_kind(sb.port, i["image"].strip()) in ("png", "jpeg") for i in items)
