"""The banners on the real panel under Wine, fed by the sandbox: the requests both feeds send,
their log lines in order, the big banner on screen with its page dots (compared with the
sandbox's pictures resized by ImageMagick), the rolling under the clock, the pause under the
pointer, the arrows across the wrap, the clicks on both banners as Chrome receives them, the
feeds' failures and the retry timer's ticks.

Which banner the panel shows is read from its page dots: the blue dot marks the picture's own
place in the rotation, every other dot is white."""

from __future__ import annotations

import itertools
import re
import subprocess

import pytest

from harness import (CHROME_APP_PATH_KEY, REPO, SANDBOX_HOST, TOOL_TIMEOUT, holds_for,
                     wait_until, win_path)
from test_panel import Panel, differences, expected_panel

API_KEY = "0123456789ABCDEF0123456789ABCDEF"  # the sandbox builds' key
PICTURES = REPO / "tools" / "sandbox" / "fixtures" / "banners"
HOST = f"http://{SANDBOX_HOST}"
BIGBANNER = "/uiservice/banner/multi/bigbanner"
PROMO_FEED = "/lumozone_pc/launcherbanner.json"
BIGBANNER_QUERY = (f"apikey={API_KEY}&credential=none&device=mobile&partner=lumo"
                   "&lumozone=pcbang&region=kor&drm=wm&targetage=auto")

# Panel rectangles (left, top, width, height).
BANNER = (0, 57, 350, 196)
PROMO = (0, 253, 350, 53)
LEFT_ARROW = (0, 109, 40, 90)
RIGHT_ARROW = (310, 109, 40, 90)
DOT_ROW_Y = BANNER[1] + 196 - 2 * 7  # the dots' top row on the panel
BLUE, WHITE = (0x13, 0x51, 0xF9), (255, 255, 255)

# The default feed: five banners, each its picture's file and the picture and link
# addresses as the program uses them ("http://" put in front where the scheme was missing).
FIVE = [("banner1.png", f"{HOST}/banners/banner1.png", f"{HOST}/pages/banner1"),
        ("banner2.jpg", f"{HOST}/banners/banner2.jpg",
         f"HTTP://{SANDBOX_HOST}/pages/banner2?from=launcher&n=2"),
        ("banner3.gif", f"{HOST}/banners/banner3.gif", f"{HOST}/pages/banner3"),
        ("banner4.jpeg", f"{HOST}/banners/banner4.jpeg", f"{HOST}/pages/banner4"),
        ("banner5.png", f"Http://{SANDBOX_HOST}/banners/banner5.png", f"{HOST}/pages/banner5")]
PROMO_LINK = f"{HOST}/promo/landing?id=7"

ROLLING = "자동 배너 롤링 시작"
ELAPSED = re.compile(r"^(배너|홍보배너) 다운로드가 완료되었습니다\.\r소요시간:\d+\(msec\)$")


@pytest.fixture
def chrome(wine, fakechrome):
    """The stand-in registered as Chrome's installer does: App Paths with its "Path" value."""
    wine.reg_add(CHROME_APP_PATH_KEY, "Path", win_path(fakechrome.exe.parent) + "\\")
    return fakechrome


def opened(chrome, count: int) -> str:
    """The address the count-th start of Chrome was given: its command line after the program."""
    line = chrome.wait_starts(count)[count - 1]
    program = win_path(chrome.exe)
    for start in (f'"{program}"', program):
        if line.lower().startswith(start.lower()):
            return line[len(start):].lstrip(" ")
    raise AssertionError(f"{line!r} does not start with {program}")


_nudge = itertools.count()


def at(panel: Panel, rect) -> tuple[int, int]:
    """The screen point at the middle of a panel rectangle, a pixel to the right every other
    time: xdotool's synchronous move waits for the pointer to move, which it never does when
    the pointer is there already."""
    return panel.point(rect[0] + rect[2] // 2 + next(_nudge) % 2, rect[1] + rect[3] // 2)


def dot_centres(count: int) -> list[int]:
    """x of each dot's centre on the panel (the dots are 6 x 7, 4 pixels apart)."""
    x0 = 350 // 2 - (count * 6 + (count - 1) * 4) // 2
    return [x0 + 10 * i + 3 for i in range(count)]


def rgb_at(shot, x: int, y: int) -> tuple[int, int, int]:
    width, _, data = shot
    i = (y * width + x) * 3
    return data[i], data[i + 1], data[i + 2]


def shown(shot, count: int) -> int | None:
    """The banner the panel shows, read from its dots; None during a transition."""
    colours = [rgb_at(shot, x, DOT_ROW_Y + 3) for x in dot_centres(count)]
    blue = [i for i, c in enumerate(colours) if c == BLUE]
    if len(blue) != 1 or any(c != WHITE for i, c in enumerate(colours) if i != blue[0]):
        return None
    return blue[0]


def wait_shown(panel: Panel, count: int, index: int | None = None, timeout: float = 15) -> int:
    """Waits until the banner shows a whole picture (index, or any) and returns its index."""
    def check():
        k = shown(panel.shot("banner"), count)
        return k is not None and (index is None or k == index) and (k,)
    return wait_until(check, timeout, f"banner {index if index is not None else 'any'}")[0]


def resized(name: str) -> bytes:
    """The sandbox's picture resized to the banner by ImageMagick's Lanczos filter, as RGB."""
    return subprocess.run(["convert", str(PICTURES / name), "-filter", "Lanczos", "-resize",
                           "350x196!", "-depth", "8", "rgb:-"], check=True,
                          capture_output=True, timeout=TOOL_TIMEOUT).stdout


def banner_pixels(shot, count: int):
    """(x, y, rgb) of the banner area on the panel, without the arrows over it and the dots."""
    left = dot_centres(count)[0] - 3
    right = dot_centres(count)[-1] + 3
    for y in range(BANNER[3]):
        for x in range(BANNER[2]):
            py = BANNER[1] + y
            if (x < 40 or x >= 310) and LEFT_ARROW[1] <= py < LEFT_ARROW[1] + LEFT_ARROW[3]:
                continue
            if DOT_ROW_Y <= py < DOT_ROW_Y + 7 and left <= x < right:
                continue
            yield x, y, rgb_at(shot, x, py)


def assert_banner_is(shot, count: int, reference: bytes) -> None:
    """The banner area matches a picture resized by another resampler: small differences
    at most, spread thin (edges of the lettering may differ a little more)."""
    diffs = []
    for x, y, got in banner_pixels(shot, count):
        i = (y * 350 + x) * 3
        diffs += [abs(g - w) for g, w in zip(got, reference[i:i + 3])]
    diffs.sort()
    mean = sum(diffs) / len(diffs)
    assert mean < 2.5 and diffs[int(len(diffs) * 0.995)] <= 24, (mean, diffs[-10:])


def start(launcher, display, artifacts, wait_line: str = ROLLING, scenarios=(), sandbox=None):
    """Starts the panel (after the sandbox's scenarios) and waits for wait_line in its log."""
    for name in scenarios:
        sandbox.scenario(name)
    # The pointer is where the last test left it, perhaps on an arrow: a panel that comes up
    # under it starts with that picture button in its pointed-at state.
    display.move_mouse(0, 0)
    process = launcher.start()
    window = launcher.wait_panel()
    log = launcher.install.launcher_log()
    log.wait_for(wait_line)
    panel = Panel(window, display, artifacts)
    display.move_mouse(*away(panel))
    return process, panel, log


def away(panel: Panel) -> tuple[int, int]:
    """A point of the desktop off the panel (nudged as at() is)."""
    return max(panel.left - 200, 0) + next(_nudge) % 2, max(panel.top - 200, 0)


def assert_clicks_open_nothing(display, panel: Panel, chrome, *rects) -> None:
    for rect in rects:
        display.click(*at(panel, rect))
    holds_for(lambda: not chrome.command_lines(), 3, "no browser started")


def feed_lines(log) -> list[str]:
    """The log from the big banner's count line to the start of the rolling (or the end)."""
    messages = log.messages()
    first = next(i for i, m in enumerate(messages)
                 if m.startswith(("서버 배너 목록갯수:", "배너다운로드 오류. ")))
    last = messages.index(ROLLING) + 1 if ROLLING in messages else len(messages)
    return messages[first:last]


def picture_requests(sandbox) -> list[str]:
    return [r["path"] + ("?" + r["query"] if r["query"] else "")
            for r in sandbox.requests() if r["path"].startswith("/banners/")]


# ----------------------------------------------------------------------------------------
# Five banners: requests, lines, the screen, rolling, the pointer, the arrows, the clicks

def test_five_banners_roll_pause_step_and_open(launcher, sandbox, chrome, display, artifacts):
    process, panel, log = start(launcher, display, artifacts)

    request, = sandbox.requests(BIGBANNER)
    assert (request["method"], request["query"]) == ("GET", BIGBANNER_QUERY)
    promo, = sandbox.requests(PROMO_FEED)
    assert (promo["method"], promo["query"]) == ("GET", "")
    for sent in (request, promo):
        headers = {k.lower(): v for k, v in sent["headers"]}
        assert headers["accept"] == "application/json, text/plain; q=0.9, text/html;q=0.8,"
        assert headers["accept-charset"] == "UTF-8, *;q=0.8"
    assert picture_requests(sandbox) == [f"/banners/{name}" for name, _, _ in FIVE] + \
        ["/banners/promo.png"]

    lines = feed_lines(log)
    assert lines[:6] == ["서버 배너 목록갯수:5"] + [
        f"배너[{i + 1}] 다운로드:{address} 완료" for i, (_, address, _) in enumerate(FIVE)]
    assert lines[6:12] == ["이미지 리사이즈 완료"] * 5 + ["서버 배너 다운로드 1번재 시도. 완료갯수:5"]
    assert ELAPSED.match(lines[12]) and lines[12].startswith("배너 ")
    assert lines[13] == "홍보배너 목록갯수:1"
    assert ELAPSED.match(lines[14]) and lines[14].startswith("홍보배너 ")
    assert lines[15:] == [ROLLING]

    # The banner shown, with its dots, against the picture resized elsewhere.
    k = wait_shown(panel, 5)
    assert_banner_is(panel.shot("first"), 5, resized(FIVE[k][0]))
    # The promo picture, stretched over its area.
    promo_shot = panel.shot("promo")
    want = subprocess.run(["convert", str(PICTURES / "promo.png"), "-resize", "350x53!",
                           "-depth", "8", "rgb:-"], check=True, capture_output=True,
                          timeout=TOOL_TIMEOUT).stdout
    diffs = [abs(a - b) for y in range(53) for x in range(350)
             for a, b in zip(rgb_at(promo_shot, x, PROMO[1] + y), want[(y * 350 + x) * 3:][:3])]
    assert sum(diffs) / len(diffs) < 6, sum(diffs) / len(diffs)

    # Rolling: the next banner comes within a step of the clock.
    k = wait_shown(panel, 5, (k + 1) % 5, timeout=8)
    assert_banner_is(panel.shot("rolled"), 5, resized(FIVE[k][0]))

    # The pointer on an arrow pauses the rolling: two ticks' time and nothing moves.
    display.move_mouse(*at(panel, RIGHT_ARROW))
    k = wait_shown(panel, 5)
    holds_for(lambda: shown(panel.shot("paused"), 5) == k, 7, "the banner stays while paused")

    # The arrows step both ways, across the wrap.
    while k != 4:
        display.click(*at(panel, RIGHT_ARROW))
        k = wait_shown(panel, 5, k + 1)
    display.click(*at(panel, RIGHT_ARROW))
    wait_shown(panel, 5, 0)
    display.click(*at(panel, LEFT_ARROW))
    k = wait_shown(panel, 5, 4)
    assert_banner_is(panel.shot("back"), 5, resized(FIVE[4][0]))

    # The promo click opens its trimmed link as it is.
    display.click(*at(panel, PROMO))
    assert opened(chrome, 1) == PROMO_LINK
    assert not [m for m in log.messages() if "재요청" in m]
    assert process.alive


# ----------------------------------------------------------------------------------------
# The feeds' other cases, a big-banner case and a promo case per start

def assert_area_shows_background(panel: Panel, rect, name: str) -> None:
    found = differences(panel.shot(name), expected_panel(), rect)
    assert not found, found


def test_one_banner_and_a_promo_list_of_three(launcher, sandbox, chrome, display, artifacts):
    _, panel, log = start(launcher, display, artifacts,
                          scenarios=("banners-one", "promo-three"), sandbox=sandbox)
    lines = feed_lines(log)
    assert lines[0] == "서버 배너 목록갯수:1"
    assert "서버 배너 다운로드 1번재 시도. 완료갯수:1" in lines
    assert "홍보배너 목록갯수:3" in lines
    # Only the first promo element is used.
    assert picture_requests(sandbox) == ["/banners/banner1.png", "/banners/promo.png"]
    # One blue dot in the middle; a rolling step slides the picture onto itself.
    assert dot_centres(1) == [175]
    assert wait_shown(panel, 1) == 0
    assert_banner_is(panel.shot("one"), 1, resized("banner1.png"))
    holds_for(lambda: shown(panel.shot("still-one"), 1) in (0, None), 4, "the one banner")
    assert shown(panel.shot("after-step"), 1) == 0
    # The first promo link names no scheme: it opens as an http address, one argument.
    display.click(*at(panel, PROMO))
    assert opened(chrome, 1) == f"{HOST}/promo/landing?id=7&name=lumo%20zone"


def test_missing_picture_and_a_promo_error(launcher, sandbox, chrome, display, artifacts):
    _, panel, log = start(launcher, display, artifacts,
                          scenarios=("banners-picture-missing", "promo-500"), sandbox=sandbox)
    lines = feed_lines(log)
    assert lines[1] == f"배너[1] 다운로드:{HOST}/banners/banner1.png 완료"
    assert lines[2].startswith("배너다운로드 오류:")
    assert lines[3:6] == [f"배너[{i}] 다운로드:{FIVE[i - 1][1]} 완료" for i in (3, 4, 5)]
    assert "서버 배너 다운로드 1번재 시도. 완료갯수:4" in lines
    promo_start = lines.index("홍보배너목록 요청 1번째 시도. 오류:500")
    assert lines[promo_start + 1:promo_start + 3] == [
        "홍보배너목록 요청 오류. HTTP ERROR CODE:200", "홍보배너목록 요청 오류. HTTP ERROR TEXT:OK"]
    assert lines[promo_start + 3].startswith("홍보배너목록 요청 오류. HTTP ERROR MESSAGE:{")
    assert "internal error" in lines[promo_start + 3]
    assert lines[promo_start + 4] == "-" * 49
    # Four dots, the promo area as it was (the background), and its click opens nothing.
    wait_shown(panel, 4)
    assert_area_shows_background(panel, PROMO, "promo-unchanged")
    assert_clicks_open_nothing(display, panel, chrome, PROMO)


def test_addresses_with_a_query_and_hangul_a_blank_promo_link_and_a_banner_click(
        launcher, sandbox, chrome, display, artifacts):
    # Not an affiliate: the banner's page opens as it is, without the autocheck address.
    _, panel, log = start(launcher, display, artifacts, sandbox=sandbox,
                          scenarios=("banners-query-address", "promo-link-blank",
                                     "zone-not-affiliate"))
    # The pictures are decoded by what they hold: the address with a query, and the one with
    # Hangul and a space in its path, asked for as a browser asks (UTF-8, escaped).
    hangul = "/banners/%EB%B0%B0%EB%84%88%204.png"
    assert picture_requests(sandbox) == ["/banners/banner1.png", "/banners/banner2.jpg?v=3",
                                         "/banners/banner3.gif", hangul, "/banners/promo2.jpg"]
    lines = feed_lines(log)
    assert f"배너[4] 다운로드:{HOST}/banners/배너 4.png 완료" in lines
    assert "이미지 리사이즈 기존방식 사용" not in lines
    assert "서버 배너 다운로드 1번재 시도. 완료갯수:4" in lines
    wait_shown(panel, 4, 1, timeout=12)
    assert_banner_is(panel.shot("query"), 4, resized("banner2.jpg"))
    # The promo picture shows; its link of blanks opens nothing.
    assert_clicks_open_nothing(display, panel, chrome, PROMO)
    # The third banner's link came without a scheme: an arrow brings it, and a click on the
    # banner opens it with "http://" in front.
    display.move_mouse(*at(panel, BANNER))
    k = wait_shown(panel, 4)
    while k != 2:
        display.click(*at(panel, RIGHT_ARROW) if k < 2 else at(panel, LEFT_ARROW))
        k = wait_shown(panel, 4, k + 1 if k < 2 else k - 1)
    display.click(*at(panel, BANNER))
    assert opened(chrome, 1) == f"{HOST}/pages/banner3"
    # The Hangul one, a JPEG under a PNG name.
    display.click(*at(panel, RIGHT_ARROW))
    wait_shown(panel, 4, 3)
    assert_banner_is(panel.shot("hangul"), 4, resized("banner4.jpeg"))


def test_no_banners_and_a_promo_link_that_is_a_file(launcher, sandbox, chrome, display,
                                                    artifacts):
    _, panel, log = start(launcher, display, artifacts, "홍보배너 목록갯수:1",
                          scenarios=("banners-none", "promo-link-file"), sandbox=sandbox)
    log.wait_for("루모존 가맹점으로 인식되었습니다.")
    lines = feed_lines(log)
    assert lines[:2] == ["서버 배너 목록갯수:0", "서버 배너 다운로드 1번재 시도. 완료갯수:0"]
    assert ELAPSED.match(lines[2])
    assert ROLLING not in log.messages()
    assert_area_shows_background(panel, BANNER, "no-banner")
    # Neither the empty banner nor a promo link that is a file path opens anything.
    assert_clicks_open_nothing(display, panel, chrome, BANNER, PROMO)


# ----------------------------------------------------------------------------------------
# The retry timer: what failed is asked for again, three ticks at most

def test_retry_ticks_until_the_third_succeeds(launcher, sandbox, display, artifacts):
    # The sign-in fails at start and on two ticks; the big banner fails at start (no
    # "top_list" element) and on the first tick (not JSON), then comes.
    sandbox.override("/lumozone", status=500, times=3)
    sandbox.override(BIGBANNER, method="GET", json={"result_code": "200", "top_list": []},
                     times=1)
    sandbox.override(BIGBANNER, status=200, body="<html><body>maintenance</body></html>",
                     content_type="text/html", times=1)
    _, panel, log = start(launcher, display, artifacts, "홍보배너 목록갯수:1")
    messages = log.messages()
    failed = [m for m in messages if m.startswith("배너다운로드 오류. ")]
    assert len(failed) == 1 and failed[0].startswith("배너다운로드 오류. 1번째 시도 :")
    assert ROLLING not in messages

    retry = ["루모존 가맹점 확인 재요청 처리.", "루모존 배너 정보 재요청 처리.",
             "루모존 홍보용 배너 정보 재요청 처리.",
             "재요청 최대횟수 3회 초과 재요청 중지처리되었습니다.",
             "재요청 처리 결과 성공으로 재요청처리 중지처리되었습니다.",
             "루모존 가맹점으로 인식되었습니다.", "루모존 비 가맹점으로 인식되었습니다."]

    def ticks_lines():
        return [m for m in log.messages()[len(messages):]
                if m in retry or m.startswith(("배너다운로드 오류. ", "서버 배너 다운로드 "))]

    # First tick: both asked for again; the list is not JSON this time.
    log.wait_for("루모존 배너 정보 재요청 처리.", timeout=20)
    log.wait_for("루모존 비 가맹점으로 인식되었습니다.", count=2)
    wait_until(lambda: any(m.startswith("배너다운로드 오류. 2번째 시도 :") for m in ticks_lines()),
               10, "the first tick's banner failure")
    # Second tick: the banners come; the rolling does not start on its own.
    log.wait_for("서버 배너 다운로드 3번재 시도. 완료갯수:5", timeout=20)
    k = wait_shown(panel, 5)
    assert k == 0
    holds_for(lambda: shown(panel.shot("no-rolling"), 5) == 0, 5, "no rolling after a retry")
    # Third tick: the sign-in comes; both end lines.
    log.wait_for("재요청 처리 결과 성공으로 재요청처리 중지처리되었습니다.", timeout=20)
    lines = ticks_lines()
    assert lines[3].startswith("배너다운로드 오류. 2번째 시도 :"), lines
    assert lines[:3] + lines[4:] == [
        retry[0], retry[6], retry[1],
        retry[0], retry[6], retry[1], "서버 배너 다운로드 3번재 시도. 완료갯수:5",
        retry[0], retry[5], retry[3], retry[4]]
    assert len(sandbox.requests(BIGBANNER)) == 3
    assert len(sandbox.requests(PROMO_FEED)) == 1  # its link came at start

    # A leave of the banner starts the rolling; no fourth tick comes.
    display.move_mouse(*at(panel, BANNER))
    display.move_mouse(*away(panel))
    wait_shown(panel, 5, 1, timeout=8)
    holds_for(lambda: log.count(retry[3]) == 1, 8, "no fourth tick")
