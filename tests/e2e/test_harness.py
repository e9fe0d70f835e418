"""The test environment itself: Korean code page, Hangul drawn in "Tahoma", window messages
between programs, the chrome.exe stand-in. A failure here means the harness or the machine
is broken, not the programs under test."""

import json
import urllib.request

from harness import (CHROME_APP_PATH_KEY, PACKAGE_PATH, VERSION_PATH, WM_CLOSE,
                     WM_QUERYENDSESSION, holds_for, read_rgb, wait_until, win_path)


def test_prefix_is_korean_and_draws_hangul_in_tahoma(wine, testctl, procs, screenshot):
    facts = testctl.sysinfo()
    assert (facts["acp"], facts["oemcp"], facts["user_lcid"]) == (949, 949, 0x0412)
    assert wine.reg_value(r"HKCU\Software\Wine\Fonts\Replacements", "Tahoma") == "NanumGothic"

    # Two windows with different syllables: missing glyphs would draw identical boxes (or "?"
    # after a lossy code page conversion), real glyphs differ.
    texts = ["가나다라 Tahoma", "마바사아 Tahoma"]
    for i, text in enumerate(texts):
        procs.start(testctl.exe, "window", "--title", f"hangul{i}", "--text", text,
                    "--x", "0", "--y", str(200 * i), "--width", "300", "--height", "60")
    for i in range(2):
        testctl.wait_window("LumoTestCtlWindow", f"hangul{i}")
    shot = screenshot("hangul")
    crops = [read_rgb(shot, (0, 200 * i, 300, 60)) for i in range(2)]
    for _, _, data in crops:
        assert min(data) < 64, "no dark pixels: the text was not drawn"
    assert crops[0][2] != crops[1][2], "both texts look the same: Hangul glyphs are missing"


def test_close_requests_and_session_end_between_programs(wine, testctl, procs):
    process = procs.start(testctl.exe, "window", "--title", "stubborn", "--ignore-close",
                          "--exit-code", "7")
    window = testctl.wait_window("LumoTestCtlWindow", "stubborn")

    assert testctl.send(window["hwnd"], WM_CLOSE) == {"sent": True, "result": 0}
    wine.run(["taskkill", "/pid", str(window["pid"])], check=False)
    holds_for(lambda: process.alive and testctl.info(window["hwnd"]), 1.5,
              "the window refuses WM_CLOSE")

    assert testctl.send(window["hwnd"], WM_QUERYENDSESSION)["result"] == 1
    assert process.wait() == 7


def test_fakechrome_is_found_through_app_paths(wine, fakechrome):
    assert wine.reg_value(CHROME_APP_PATH_KEY, "") == win_path(fakechrome.exe)
    url = "http://127.0.0.1:18181/lumozone/autocheck?uno=1&next=%ED%95%9C"
    wine.run(["start", "/wait", "chrome.exe", url])
    (line,) = fakechrome.wait_starts(1)
    assert line.endswith(url)


def test_published_package_is_signed_and_served(packages, sandbox):
    package = packages.publish(sandbox, "4.0.3.17", {
        "LUMOLauncher.exe": b"MZ new launcher",
        "LUMOLog/readme.txt": "한글 이름".encode("cp949"),
    })
    assert packages.verify(package)
    unsigned = packages.package({"a.txt": b"a"}, name="plain", signed=False)
    assert not packages.verify(unsigned)

    opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
    with opener.open(sandbox.url("/pcbang/lz_launcher.zip"), timeout=10) as reply:
        assert reply.read() == package.read_bytes()
    with opener.open(sandbox.url("/pcbang/lz_launcher.ini"), timeout=10) as reply:
        first_line = reply.read().decode("ascii").splitlines()[0]
    assert first_line.split("=", 1)[1].strip() == "4.0.3.17"


def test_pointer_clicks_reach_a_window(testctl, procs, display):
    process = procs.start(testctl.exe, "window", "--title", "target", "--x", "300", "--y", "200")
    testctl.wait_window("LumoTestCtlWindow", "target")

    def clicks():
        return [json.loads(line) for line in process.output_text().splitlines()
                if '"click"' in line]

    display.click(350, 250)  # xdotool: X server input, as a user's mouse
    wait_until(lambda: len(clicks()) == 1, 10, "the xdotool click")
    testctl.click(400, 260)  # SendInput from another Windows program
    wait_until(lambda: len(clicks()) == 2, 10, "the SendInput click")
    assert [(c["x"], c["y"]) for c in clicks()] == [(350, 250), (400, 260)]


def test_sandbox_faults_as_a_wininet_client_sees_them(testctl, sandbox, tmp_path):
    ini = sandbox.url("/pcbang/lz_launcher.ini")
    assert testctl.http("GET", ini, agent="agent/1") == {
        "status": 200, "content_length": 18, "bytes": 18, "read_error": 0}
    assert sandbox.requests(VERSION_PATH)[0]["user_agent"] == "agent/1"

    package = tmp_path / "p.zip"
    package.write_bytes(bytes(5000))
    sandbox.set_package(package)
    head = testctl.http("HEAD", sandbox.url(PACKAGE_PATH))
    assert (head["status"], head["content_length"], head["bytes"]) == (200, 5000, 0)

    cases = [
        ({"status": 500}, {"status": 500, "read_error": 0}),
        ({"truncate": 7}, {"status": 200, "content_length": 18, "bytes": 7}),
        ({"framing": "chunked"}, {"status": 200, "content_length": None, "bytes": 18}),
        ({"framing": "close"}, {"status": 200, "content_length": None, "bytes": 18}),
    ]
    for override, expected in cases:
        sandbox.override(VERSION_PATH, **override)
        got = testctl.http("GET", ini)
        assert {key: got.get(key) for key in expected} == expected, (override, got)

    # A reset connection: Wine's WinInet reports a failed send (12030) or, depending on
    # timing, an empty answer with status 0; either way no HTTP answer arrives.
    sandbox.override(VERSION_PATH, refuse=True)
    got = testctl.http("GET", ini)
    assert got.get("stage") == "send" or (got["status"], got["bytes"]) == (0, 0), got
