#!/usr/bin/env python3
"""Local stand-in for the service's hosts: zone API, promo feed, pictures, distribution host.

One HTTP/1.1 server on 127.0.0.1 answers for every host (the test builds point all hosts at
it). Answers come from fixture files; per-path overrides switch in faults and custom bodies;
every request is recorded so that a test can assert what the programs sent.

Usage:
    python3 tools/sandbox/sandbox.py --port N [--fixtures DIR] [--scenario NAME]

Prints "listening on 127.0.0.1:N" once it accepts connections (after an "also listening on"
line for each --extra-port it could bind).

Control API (never recorded):
    POST /__sandbox/config    JSON, merged into the current configuration:
        {"version_text": "version=4.0.3.17\\r\\n",   body of the version file
         "package": "/abs/path/package.zip",        file served as the package (null: 404)
         "published": "/abs/dir",                   the versioned files: GET or HEAD
                                                    /pcbang/v/<version>/<file> serves
                                                    <dir>/<version>/<file> (null, or no such
                                                    file: 404)
         "scenario": "NAME",                        load <fixtures>/scenarios/NAME.json first
         "fixtures": "/abs/dir",                    serve fixture files from here (null: the
                                                    folder given at start)
         "paths": {"/some/path": OVERRIDE,          override for every method
                   "HEAD /some/path": OVERRIDE,     override for one method (wins)
                   "/other": null}}                 remove an override
    POST /__sandbox/reset     back to the start-up configuration, request log cleared
    POST /__sandbox/clear-requests   request log cleared, configuration kept
    GET  /__sandbox/requests  JSON list of the requests received so far
    GET  /__sandbox/config    the current configuration

OVERRIDE (every key optional):
    status        int: answer with this status; without a body an HTML error page is sent
    body          text (UTF-8) to send       | json: any JSON value, sent as application/json
    body_b64      bytes (base64) to send     | file: path (absolute or under the fixtures)
    content_type  Content-Type of the answer
    headers       {"Name": "value"} extra headers
    delay         seconds to wait before answering
    chunk_size    bytes per write (default 1024); chunk_delay: seconds between writes
    truncate      send only this many bytes of the body, announce the full length, then close
    framing       "length" (default), "chunked" (Transfer-Encoding: chunked) or "close"
                  (no Content-Length, the connection is closed after the body)
    refuse        true: reset the connection at once, without an answer
    times         apply to the first N matching requests only, then fall back

In every answer body, "{{host}}" stands for the host and port the request was sent to (its Host
header), so fixtures can name addresses on the sandbox whatever port it runs on.
"""

from __future__ import annotations

import argparse
import base64
import copy
import html
import json
import mimetypes
import socket
import struct
import sys
import threading
import time
import urllib.parse
from http import HTTPStatus
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

HERE = Path(__file__).resolve().parent
DEFAULT_FIXTURES = HERE / "fixtures"
DEFAULT_VERSION_TEXT = "version=4.0.3.16\r\n"
CONTROL_PREFIX = "/__sandbox/"
HOST_MARK = b"{{host}}"

VERSION_PATH = "/pcbang/lz_launcher.ini"
PACKAGE_PATH = "/pcbang/lz_launcher.zip"
# Versioned files, published once and never changed: /pcbang/v/<version>/<file>.
PUBLISHED_PREFIX = "/pcbang/v/"


class Route:
    """One entry of the route table: which methods and path it answers and how."""

    def __init__(self, path: str, methods: tuple[str, ...], handler: str, doc: str):
        self.path = path
        self.methods = methods
        self.handler = handler  # name of a Handler method: answer_<handler>
        self.doc = doc


# The hosts' endpoints. A path missing here is still answered from a fixture file when one
# exists (pictures named by the banner replies live at arbitrary paths), else 404; a path under
# PUBLISHED_PREFIX is answered from the published folder.
ROUTES = [
    # Distribution host.
    Route(VERSION_PATH, ("GET",), "version", "version file"),
    Route(PACKAGE_PATH, ("GET", "HEAD"), "package", "update package"),
    # Zone API host.
    Route("/lumozone", ("GET",), "fixture", "zone check"),
    Route("/lumozone/login", ("POST",), "fixture", "zone login"),
    Route("/uiservice/banner/multi/bigbanner", ("GET",), "fixture", "big-banner list"),
    # Promo feed host.
    Route("/lumozone_pc/launcherbanner.json", ("GET",), "fixture", "promo banner feed"),
]
ROUTE_BY_PATH = {r.path: r for r in ROUTES}


class SandboxState:
    """Configuration and request log, shared by every connection thread."""

    def __init__(self, fixtures: Path, scenario: str | None):
        self.lock = threading.Lock()
        self.start_fixtures = fixtures
        self.base_fixtures = fixtures
        self.start_scenario = scenario
        self.requests: list[dict] = []
        self.config: dict = {}
        self.hits: dict[str, int] = {}
        self.reset()

    # -- configuration -------------------------------------------------------------------

    def reset(self) -> None:
        with self.lock:
            self.requests = []
            self.hits = {}
            self.base_fixtures = self.start_fixtures
            self.config = {"version_text": None, "package": None, "published": None,
                           "fixtures": None, "paths": {}}
            if self.start_scenario:
                self._apply(self._load_scenario(self.start_scenario))

    def _load_scenario(self, name: str) -> dict:
        path = self.base_fixtures / "scenarios" / f"{name}.json"
        if not path.is_file():
            raise ValueError(f"unknown scenario {name!r} (no {path})")
        return json.loads(path.read_text(encoding="utf-8"))

    def _apply(self, update: dict) -> None:
        if "fixtures" in update:
            folder = update["fixtures"]
            if folder is not None and not Path(folder).is_dir():
                raise ValueError(f"no fixtures folder {folder}")
            self.config["fixtures"] = folder
            self.base_fixtures = Path(folder).resolve() if folder else self.start_fixtures
        if "scenario" in update and update["scenario"]:
            self._apply(self._load_scenario(update["scenario"]))
        for key in ("version_text", "package", "published"):
            if key in update:
                self.config[key] = update[key]
        for key, override in (update.get("paths") or {}).items():
            self.hits.pop(key, None)
            if override is None:
                self.config["paths"].pop(key, None)
            else:
                if not isinstance(override, dict):
                    raise ValueError(f"override for {key!r} must be an object")
                self.config["paths"][key] = override
        unknown = set(update) - {"version_text", "package", "published", "paths", "scenario",
                                 "fixtures"}
        if unknown:
            raise ValueError(f"unknown configuration keys: {sorted(unknown)}")

    def apply(self, update: dict) -> None:
        with self.lock:
            self._apply(update)

    def snapshot(self) -> dict:
        with self.lock:
            return copy.deepcopy(self.config)

    def override_for(self, method: str, path: str) -> dict | None:
        """The override that applies to this request, counting it against "times"."""
        with self.lock:
            for key in (f"{method} {path}", path):
                override = self.config["paths"].get(key)
                if override is None:
                    continue
                times = override.get("times")
                used = self.hits.get(key, 0)
                if times is not None and used >= int(times):
                    continue
                self.hits[key] = used + 1
                return copy.deepcopy(override)
        return None

    # -- request log -----------------------------------------------------------------------

    def record(self, entry: dict) -> None:
        with self.lock:
            entry["seq"] = len(self.requests) + 1
            self.requests.append(entry)

    def request_log(self) -> list[dict]:
        with self.lock:
            return copy.deepcopy(self.requests)

    def clear_requests(self) -> None:
        with self.lock:
            self.requests = []

    # -- fixture files ---------------------------------------------------------------------

    def fixture_file(self, url_path: str) -> Path | None:
        """The fixture for a URL path: the file itself, else the path with ".json" added."""
        rel = urllib.parse.unquote(url_path).lstrip("/")
        if not rel:
            return None
        root = self.base_fixtures.resolve()
        for candidate in (rel, rel + ".json"):
            path = (root / candidate).resolve()
            if root in path.parents and path.is_file():
                return path
        return None

    def published_file(self, url_path: str) -> Path | None:
        """The published file of /pcbang/v/<version>/<file>: <published>/<version>/<file>."""
        folder = self.snapshot().get("published")
        parts = urllib.parse.unquote(url_path[len(PUBLISHED_PREFIX):]).split("/")
        if not folder or len(parts) != 2 or any(p in ("", ".", "..") for p in parts):
            return None
        path = Path(folder, *parts)
        return path if path.is_file() else None

    def resolve_file(self, name: str) -> Path:
        path = Path(name)
        if not path.is_absolute():
            path = self.base_fixtures / path
        return path


class Reply:
    """What to send: status, headers, body."""

    def __init__(self, status: int = 200, body: bytes = b"", content_type: str = "text/plain"):
        self.status = status
        self.body = body
        self.content_type = content_type
        self.headers: dict[str, str] = {}


def error_page(status: int) -> bytes:
    try:
        phrase = HTTPStatus(status).phrase
    except ValueError:
        phrase = "Error"
    title = html.escape(f"{status} {phrase}")
    return (f"<!DOCTYPE html>\n<html><head><title>{title}</title></head>"
            f"<body><h1>{title}</h1></body></html>\n").encode("ascii")


def guess_type(path: Path) -> str:
    if path.suffix == ".json":
        return "application/json; charset=utf-8"
    if path.suffix == ".ini":
        return "text/plain"
    return mimetypes.guess_type(path.name)[0] or "application/octet-stream"


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "LumoSandbox/1.0"
    state: SandboxState  # set on the server class

    # Quiet: the request log is the record; stderr stays for real errors.
    def log_message(self, format, *args):  # noqa: A002 - signature of the base class
        pass

    def do_GET(self):
        self.dispatch()

    def do_HEAD(self):
        self.dispatch()

    def do_POST(self):
        self.dispatch()

    def do_PUT(self):
        self.dispatch()

    def do_DELETE(self):
        self.dispatch()

    # -- dispatch --------------------------------------------------------------------------

    def read_body(self) -> bytes:
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            data = bytearray()
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return bytes(data)
                data += self.rfile.read(size)
                self.rfile.readline()
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def dispatch(self):
        state = self.server.state
        split = urllib.parse.urlsplit(self.path)
        path, query = split.path, split.query
        body = self.read_body()

        if path.startswith(CONTROL_PREFIX):
            self.control(path[len(CONTROL_PREFIX):], body)
            return

        state.record({
            "time": time.time(),
            "method": self.command,
            "path": path,
            "query": query,
            "target": self.path,
            "version": self.request_version,
            "headers": [[k, v] for k, v in self.headers.items()],
            "user_agent": self.headers.get("User-Agent"),
            "body": body.decode("utf-8", errors="replace"),
            "body_b64": base64.b64encode(body).decode("ascii"),
        })

        override = state.override_for(self.command, path)
        if override and override.get("refuse"):
            self.refuse()
            return
        if override and override.get("delay"):
            time.sleep(float(override["delay"]))

        try:
            reply = self.build_reply(path, override or {})
        except Exception as exc:  # a broken fixture or override: say so in the answer
            reply = Reply(500, f"sandbox error: {exc}\n".encode(), "text/plain; charset=utf-8")
            print(f"sandbox: {self.command} {path}: {exc}", file=sys.stderr, flush=True)
        self.send(reply, override or {})

    def build_reply(self, path: str, override: dict) -> Reply:
        route = ROUTE_BY_PATH.get(path)
        if override.get("status") is not None or any(
                k in override for k in ("body", "body_b64", "json", "file")):
            reply = self.reply_from_override(override)
        elif route is None and path.startswith(PUBLISHED_PREFIX):
            reply = self.answer_published(path)
        elif route is None:
            reply = self.answer_fixture(path)
        elif self.command not in route.methods:
            reply = Reply(405, error_page(405), "text/html")
            reply.headers["Allow"] = ", ".join(route.methods)
        else:
            reply = getattr(self, f"answer_{route.handler}")(path)
        if override.get("content_type"):
            reply.content_type = override["content_type"]
        reply.headers.update(override.get("headers") or {})
        if HOST_MARK in reply.body:
            host = self.headers.get("Host") or "%s:%d" % self.server.server_address[:2]
            reply.body = reply.body.replace(HOST_MARK, host.encode("ascii", "replace"))
        return reply

    def reply_from_override(self, override: dict) -> Reply:
        status = int(override.get("status") or 200)
        if "body" in override:
            reply = Reply(status, str(override["body"]).encode("utf-8"),
                          "text/plain; charset=utf-8")
        elif "body_b64" in override:
            reply = Reply(status, base64.b64decode(override["body_b64"]),
                          "application/octet-stream")
        elif "json" in override:
            reply = Reply(status, json.dumps(override["json"], ensure_ascii=False).encode(),
                          "application/json; charset=utf-8")
        elif "file" in override:
            path = self.server.state.resolve_file(override["file"])
            reply = Reply(status, path.read_bytes(), guess_type(path))
        else:
            reply = Reply(status, error_page(status) if status >= 400 else b"", "text/html")
        return reply

    # -- the hosts' answers ------------------------------------------------------------------

    def answer_version(self, path: str) -> Reply:
        state = self.server.state
        text = state.snapshot().get("version_text")
        if text is not None:
            return Reply(200, text.encode("utf-8"), "text/plain")
        fixture = state.fixture_file(path)
        if fixture is not None:
            return Reply(200, fixture.read_bytes(), "text/plain")
        return Reply(200, DEFAULT_VERSION_TEXT.encode("ascii"), "text/plain")

    def answer_package(self, path: str) -> Reply:
        state = self.server.state
        package = state.snapshot().get("package")
        file = state.resolve_file(package) if package else state.fixture_file(path)
        if file is None or not file.is_file():
            return Reply(404, error_page(404), "text/html")
        return Reply(200, file.read_bytes(), "application/x-zip-compressed")

    def answer_published(self, path: str) -> Reply:
        if self.command not in ("GET", "HEAD"):
            reply = Reply(405, error_page(405), "text/html")
            reply.headers["Allow"] = "GET, HEAD"
            return reply
        file = self.server.state.published_file(path)
        if file is None:
            return Reply(404, error_page(404), "text/html")
        kind = "application/x-zip-compressed" if file.suffix == ".zip" else guess_type(file)
        return Reply(200, file.read_bytes(), kind)

    def answer_fixture(self, path: str) -> Reply:
        fixture = self.server.state.fixture_file(path)
        if fixture is None:
            return Reply(404, error_page(404), "text/html")
        return Reply(200, fixture.read_bytes(), guess_type(fixture))

    # -- sending -----------------------------------------------------------------------------

    def refuse(self):
        """Drops the connection with a reset (no answer at all)."""
        self.close_connection = True
        try:
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                       struct.pack("ii", 1, 0))
            self.connection.close()
        except OSError:
            pass

    def send(self, reply: Reply, override: dict):
        framing = override.get("framing", "length")
        truncate = override.get("truncate")
        chunk_size = max(1, int(override.get("chunk_size") or 1024))
        chunk_delay = float(override.get("chunk_delay") or 0)

        self.send_response(reply.status)
        self.send_header("Content-Type", reply.content_type)
        for name, value in reply.headers.items():
            self.send_header(name, str(value))
        if framing == "chunked":
            self.send_header("Transfer-Encoding", "chunked")
        elif framing == "close":
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(len(reply.body)))
        if truncate is not None:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        if self.command == "HEAD":
            self.wfile.flush()
            return

        body = reply.body if truncate is None else reply.body[:int(truncate)]
        try:
            for offset in range(0, len(body), chunk_size):
                if offset and chunk_delay:
                    time.sleep(chunk_delay)
                piece = body[offset:offset + chunk_size]
                if framing == "chunked":
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                else:
                    self.wfile.write(piece)
                self.wfile.flush()
            if framing == "chunked" and truncate is None:
                self.wfile.write(b"0\r\n\r\n")
            self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True
            return
        if self.close_connection:
            try:
                self.connection.shutdown(socket.SHUT_WR)
            except OSError:
                pass

    # -- control API -------------------------------------------------------------------------

    def control(self, action: str, body: bytes):
        state = self.server.state
        try:
            if action == "config" and self.command == "POST":
                state.apply(json.loads(body or b"{}"))
                result = state.snapshot()
            elif action == "config" and self.command == "GET":
                result = state.snapshot()
            elif action == "reset" and self.command == "POST":
                state.reset()
                result = {"ok": True}
            elif action == "clear-requests" and self.command == "POST":
                state.clear_requests()
                result = {"ok": True}
            elif action == "requests" and self.command == "GET":
                result = state.request_log()
            elif action == "routes" and self.command == "GET":
                result = [{"path": r.path, "methods": r.methods, "doc": r.doc} for r in ROUTES]
            else:
                self.send(Reply(404, b"unknown control request\n"), {})
                return
        except (ValueError, json.JSONDecodeError) as exc:
            self.send(Reply(400, f"{exc}\n".encode(), "text/plain; charset=utf-8"), {})
            return
        data = json.dumps(result, ensure_ascii=False, indent=1).encode("utf-8")
        self.send(Reply(200, data, "application/json; charset=utf-8"), {})


class SandboxServer(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, port: int, state: SandboxState):
        super().__init__(("127.0.0.1", port), Handler)
        self.state = state


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--extra-port", type=int, action="append", default=[],
                        help="also answer on this port (same state), e.g. 80")
    parser.add_argument("--fixtures", type=Path, default=DEFAULT_FIXTURES)
    parser.add_argument("--scenario", default=None)
    args = parser.parse_args(argv)

    state = SandboxState(args.fixtures.resolve(), args.scenario)
    # Extra ports are a convenience (a client that always connects to port 80): a port that
    # cannot be bound is reported and skipped. The main port must bind.
    extras = []
    for port in args.extra_port:
        try:
            extras.append(SandboxServer(port, state))
        except OSError as exc:
            print(f"not listening on 127.0.0.1:{port}: {exc}", flush=True)
    main_server = SandboxServer(args.port, state)
    for extra in extras:
        threading.Thread(target=extra.serve_forever, daemon=True).start()
        print(f"also listening on 127.0.0.1:{extra.server_address[1]}", flush=True)
    print(f"listening on 127.0.0.1:{main_server.server_address[1]}", flush=True)
    try:
        main_server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        for server in [main_server, *extras]:
            server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
