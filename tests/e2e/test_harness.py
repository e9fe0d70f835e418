"""The test environment itself: Korean code page, Hangul drawn in "Tahoma", window messages
between programs, the chrome.exe stand-in. A failure here means the harness or the machine
is broken, not the programs under test."""

from harness import (CHROME_APP_PATH_KEY, WM_CLOSE, WM_QUERYENDSESSION, holds_for, read_rgb,
                     win_path)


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
