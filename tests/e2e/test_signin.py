"""The zone sign-in, the service buttons, the browser runner and the two message boxes, as the
real launcher does them under Wine against the sandbox's zone API: what was sent, every log
line of each outcome, the café name on the panel, the command lines Chrome and the default
browser received when the buttons were clicked with the pointer, and where the boxes stand."""

from __future__ import annotations

import re
import shutil
from pathlib import Path

import pytest

from conftest import FakeChrome, copy_fake_chrome
from harness import (SANDBOX_HOST, SCREEN, TOOLS_BIN, body_bytes, header, holds_for, read_rgb,
                     wait_until, win_path)

API_KEY = "0123456789ABCDEF0123456789ABCDEF"  # the sandbox builds' key
QUERY = ("credential=none&device=pc&partner=lumo&lumozone=none&region=kor&drm=wm"
         "&targetage=auto")
CHECK_LOGGED = f"http://{SANDBOX_HOST}/lumozone?apikey=********&{QUERY}"
LOGIN_LOGGED = f"http://{SANDBOX_HOST}/lumozone/login?apikey=********&{QUERY}"
AFFILIATE = "루모존 가맹점으로 인식되었습니다."
NOT_AFFILIATE = "루모존 비 가맹점으로 인식되었습니다."
SEPARATOR = "-" * 49

# The default sign-in replies of the sandbox (tools/sandbox/fixtures).
ZONE_ID = "LZ-0001 A"
AGENCY = "루모존 PC방"
UNO = "20170001"
CREDENTIAL = "Q1JFREVOVElBTC0xMjM0+/="

# The six service buttons: name, centre on the panel, target page.
SERVICE = f"https://{SANDBOX_HOST}"
BUTTONS = [
    ("help", (76, 28), SERVICE),  # the zone home page: never through autocheck
    ("home", (385, 82), SERVICE),
    ("vod", (385, 132), SERVICE + "/vod/index.html"),
    ("tv", (385, 181), SERVICE + "/live/index.html"),
    ("movie", (385, 231), SERVICE + "/movie/index.html"),
    ("comic", (385, 280), SERVICE),
]
CLICK_LINES = {"help": "LUMOZONE LOGO 클릭", "home": "루모존홈둘러보기 클릭",
               "vod": "VOD무료보기 클릭", "tv": "LIVE무료보기 클릭", "movie": "영화무료보기 클릭",
               "comic": "만화무료보기 클릭"}

CHROME_PROMPT = "크롬브라우저 설치필요"
COMIC_NOTICE = "만화 이용불가"
DIALOG_CLASS = "#32770"
WM_COMMAND = 0x0111
IDOK, IDYES, IDNO = 1, 6, 7


def encode_query_value(text: str) -> str:
    """Percent-encoding of every UTF-8 byte but A-Z a-z 0-9 - . _ (written independently of
    the program's encoder)."""
    keep = b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._"
    return "".join(chr(b) if b in keep else f"%{b:02X}" for b in text.encode("utf-8"))


def url_encode(text: str) -> str:
    """Form-style encoding: a few more characters kept, a space as "+"."""
    keep = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!$'()*-.@_"
    return "".join(c if c in keep else "+" if c == " " else
                   "".join(f"%{b:02X}" for b in c.encode("utf-8")) for c in text)


def autocheck(target: str, comic: bool) -> str:
    return (f"https://{SANDBOX_HOST}/lumozone/autocheck?uno={encode_query_value(UNO)}"
            f"&credential={encode_query_value(CREDENTIAL)}"
            f"&targetUrl={encode_query_value(target)}&isTokkacomic={'Y' if comic else 'N'}"
            f"&agencyname={url_encode(AGENCY)}&lumozonetype=pcbang")


def logged(address: str) -> str:
    """An address as the log shows it: a credential longer than ten characters cut to its first
    ten and " ..."."""
    encoded = encode_query_value(CREDENTIAL)
    return address.replace(f"credential={encoded}", f"credential={encoded[:10]} ...")


def argument_of(command_line: str, exe: Path) -> str:
    """The parameter string after the program in a command line the shell made."""
    for program in (f'"{win_path(exe)}"', win_path(exe)):
        if command_line.lower().startswith(program.lower()):
            return command_line[len(program):].lstrip(" ")
    raise AssertionError(f"{command_line!r} does not start with {exe}")


class DefaultBrowser(FakeChrome):
    """The chrome.exe stand-in copied as browser.exe and made the prefix's handler of http and
    https addresses (the default browser)."""


@pytest.fixture
def default_browser(wine, procs, test_name):
    exe = copy_fake_chrome(procs, "browser", test_name, "browser.exe")
    keys = [rf"HKCR\{scheme}\shell\open\command" for scheme in ("http", "https")]
    before = {key: wine.reg_value(key, "") for key in keys}
    for key in keys:
        wine.reg_add(key, None, f'"{win_path(exe)}" "%1"')
    yield DefaultBrowser(exe)
    for key, value in before.items():
        if value is None:
            wine.reg_delete(key)
        else:
            wine.reg_add(key, None, value)


@pytest.fixture
def chrome(wine, fakechrome) -> FakeChrome:
    """Chrome registered as its installer does: the App Paths key with its "Path" value."""
    wine.reg_add(r"HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\chrome.exe",
                 "Path", win_path(fakechrome.exe.parent) + "\\")
    return fakechrome


def start(launcher, outcome: str):
    process = launcher.start()
    panel = launcher.wait_panel()
    log = launcher.install.launcher_log()
    log.wait_for(outcome)
    return process, panel, log


def sign_in_lines(log) -> list[str]:
    """The log's messages from the first sign-in line to the outcome line."""
    messages = log.messages()
    first = messages.index(f"1차 인증 대상 URL:{CHECK_LOGGED}")
    last = next(i for i in range(first, len(messages)) if messages[i] in (AFFILIATE, NOT_AFFILIATE))
    return messages[first:last + 1]


def click(display, panel, name: str) -> None:
    left, top = panel["rect"][:2]
    x, y = dict((n, c) for n, c, _ in BUTTONS)[name]
    display.click(left + x, top + y)


def box_rect_expected(panel, box) -> tuple[int, int]:
    """Where the centring puts a box: over the panel, kept on the primary screen."""
    pl, pt, pr, pb = panel["rect"]
    bl, bt, br, bb = box["rect"]
    pw, ph, bw, bh = pr - pl, pb - pt, br - bl, bb - bt

    def axis(start, length, size, screen):
        at = start + int((length - size) / 2)
        return 0 if at < 0 else screen - size if at + size > screen else at
    return axis(pl, pw, bw, SCREEN[0]), axis(pt, ph, bh, SCREEN[1])


def wait_box(testctl, caption: str, pid: int) -> dict:
    return testctl.wait_window(DIALOG_CLASS, caption, pid=pid)


def answer(testctl, box: dict, button: int) -> None:
    testctl.send(box["hwnd"], WM_COMMAND, button, 0)
    wait_until(lambda: testctl.find(DIALOG_CLASS, box["title"]) is None, 10, "the box to close")


# ----------------------------------------------------------------------------------------
# A good sign-in: what was sent, what was logged, the six buttons

def test_affiliate_sign_in_and_the_six_buttons(launcher, sandbox, chrome, display, screenshot,
                                               testctl):
    process, panel, log = start(launcher, AFFILIATE)

    check, = sandbox.requests("/lumozone")
    assert (check["method"], check["query"]) == ("GET", f"apikey={API_KEY}&{QUERY}")
    assert header(check, "Accept") == "application/json, text/plain; q=0.9, text/html;q=0.8,"
    assert header(check, "Accept-Charset") == "UTF-8, *;q=0.8"
    login, = sandbox.requests("/lumozone/login")
    assert (login["method"], login["query"]) == ("POST", f"apikey={API_KEY}&{QUERY}")
    assert header(login, "Content-Type") == "application/json"
    assert body_bytes(login) == b'{"lumozoneid":"LZ-0001%20A","pincode":""}'

    lines = sign_in_lines(log)
    assert lines[:-2] == [
        f"1차 인증 대상 URL:{CHECK_LOGGED}",
        "서버 인증 LUMOZONETYPE :pcbang",
        "서버 인증 Comic 여부:[True]",
        "1차 인증 완료.",
        f"2차 인증 대상 URL:{LOGIN_LOGGED}",
        f"credential:{CREDENTIAL[:10]} ...",
        f"UNO:{UNO}",
    ]
    assert lines[-2].startswith("인증절차가 완료되었습니다.1 번째.\r소요시간:")
    assert lines[-2].endswith("(msec)") and lines[-1] == AFFILIATE

    # The café name in Hangul, right-aligned in its label.
    shot = screenshot("agency-name", (panel["rect"][0] + 170, panel["rect"][1] + 10, 239, 18))
    _, _, data = read_rgb(shot)
    assert any(data[i] > 150 for i in range(0, len(data), 3)), "no text in the café name label"

    for name, _, target in BUTTONS:
        before = len(chrome.command_lines())
        click(display, panel, name)
        line = chrome.wait_starts(before + 1)[-1]
        expected = target if name == "help" else autocheck(target, comic=True)
        assert argument_of(line, chrome.exe) == expected, name
        log.wait_for(f"OPEN:{target if name == 'help' else logged(expected)}")

    messages = log.messages()
    assert [m for m in messages if m in CLICK_LINES.values()] == list(CLICK_LINES.values())
    assert f"크롬설치 경로:{win_path(chrome.exe.parent)}\\Chrome.exe".lower() in \
        [m.lower() for m in messages]
    raw = log.bytes()
    assert API_KEY.encode() not in raw and CREDENTIAL.encode() not in raw
    assert process.alive


def test_not_affiliate_opens_plain_pages_and_the_comic_notice(launcher, sandbox, chrome,
                                                              display, testctl):
    sandbox.scenario("zone-not-affiliate")
    process, panel, log = start(launcher, NOT_AFFILIATE)
    assert sign_in_lines(log) == [
        f"1차 인증 대상 URL:{CHECK_LOGGED}",
        '1차 서버인증 오류. HTTP ERROR MESSAGE:{"resultcode": "401", "resultmessage": '
        '"not a zone member"}',
        NOT_AFFILIATE]
    assert not sandbox.requests("/lumozone/login")

    for name, _, target in BUTTONS[:-1]:
        before = len(chrome.command_lines())
        click(display, panel, name)
        assert argument_of(chrome.wait_starts(before + 1)[-1], chrome.exe) == target, name
        log.wait_for(f"OPEN:{target}")

    # Comics not allowed: the notice instead of a page, centred over the panel.
    before = len(chrome.command_lines())
    click(display, panel, "comic")
    box = wait_box(testctl, COMIC_NOTICE, panel["pid"])
    wait_until(lambda: tuple(testctl.info(box["hwnd"])["rect"][:2]) ==
               box_rect_expected(panel, box), 10, "the notice centred over the panel")
    answer(testctl, box, IDOK)
    assert len(chrome.command_lines()) == before
    assert "만화무료보기 클릭" not in log.messages()
    assert process.alive


# ----------------------------------------------------------------------------------------
# Failing sign-ins: every line, in order

def outer(code, text, message, exception_start):
    return [f"서버인증 오류. HTTP ERROR CODE:{code}", f"서버인증 오류. HTTP ERROR TEXT:{text}",
            f"서버인증 오류. HTTP ERROR MESSAGE:{message}", exception_start, SEPARATOR]


STEP1_GOOD = [f"1차 인증 대상 URL:{CHECK_LOGGED}", "서버 인증 LUMOZONETYPE :pcbang",
              "서버 인증 Comic 여부:[True]", "1차 인증 완료.", f"2차 인증 대상 URL:{LOGIN_LOGGED}"]


@pytest.mark.parametrize("scenario, expected", [
    ("zone-login-500", STEP1_GOOD + outer(500, "Internal Server Error", "login failed",
                                          "서버인증 오류. Exception:HTTP/1.1 500")),
    # Wine's WinInet now and then answers a reset connection with an empty answer (no status
    # line) instead of an error: the client counts that as no reply as well.
    ("zone-refused", [f"1차 인증 대상 URL:{CHECK_LOGGED}"] +
     outer(0, "", "", "서버인증 오류. Exception:")),
    ("zone-not-json", [f"1차 인증 대상 URL:{CHECK_LOGGED}",
                       "1차 서버인증 오류. HTTP ERROR MESSAGE:<html><body>maintenance</body></html>"]),
    ("zone-key-missing", [f"1차 인증 대상 URL:{CHECK_LOGGED}", "서버 인증 LUMOZONETYPE :pcbang",
                          '1차 서버인증 오류. HTTP ERROR MESSAGE:{"resultcode": "200", '
                          '"lumozoneid": "LZ-0003", "agencyname": "열쇠 빠진 PC방", '
                          '"lumozonetype": "pcbang"}']),
    ("zone-long-value", None),
    # A step 2 reply that holds the credential and fails: the credential is cut in the log.
    ("zone-login-no-age", STEP1_GOOD + outer(
        200, "OK", '{"resultcode": "200", "uno": "20170001", "credential": "Q1JFREVOVE ..."}',
        '서버인증 오류. Exception:The reply has no "age"')),
])
def test_failing_sign_in_logs_every_line(launcher, sandbox, scenario, expected):
    sandbox.scenario(scenario)
    process, panel, log = start(launcher, NOT_AFFILIATE)
    lines = sign_in_lines(log)
    assert lines[-1] == NOT_AFFILIATE
    if expected is None:  # the 256-unit name is refused whole
        assert lines[0] == f"1차 인증 대상 URL:{CHECK_LOGGED}"
        assert lines[1].startswith("1차 서버인증 오류. HTTP ERROR MESSAGE:{")
        assert len(lines) == 3
        return
    # The exception line is compared by its start: the rest is the system's text.
    assert len(lines) == len(expected) + 1, lines
    for line, want in zip(lines, expected):
        if want.startswith("서버인증 오류. Exception:"):
            assert line.startswith(want), (line, want)
        else:
            assert line == want
    raw = log.bytes()
    assert API_KEY.encode() not in raw and CREDENTIAL[:11].encode() not in raw
    assert process.alive


# ----------------------------------------------------------------------------------------
# Chrome missing: the install prompt, centred, answered No, Yes without and with an installer

def test_install_prompt_answers(launcher, sandbox, default_browser, display, testctl):
    process, panel, log = start(launcher, AFFILIATE)
    page = autocheck(SERVICE + "/movie/index.html", comic=True)

    click(display, panel, "movie")
    box = wait_box(testctl, CHROME_PROMPT, panel["pid"])
    wait_until(lambda: tuple(testctl.info(box["hwnd"])["rect"][:2]) ==
               box_rect_expected(panel, box), 10, "the prompt centred over the panel")
    answer(testctl, box, IDNO)
    line = default_browser.wait_starts(1)[-1]
    assert argument_of(line, default_browser.exe).strip('"') == page

    click(display, panel, "movie")
    answer(testctl, wait_box(testctl, CHROME_PROMPT, panel["pid"]), IDYES)
    line = default_browser.wait_starts(2)[-1]
    assert argument_of(line, default_browser.exe).strip('"') == f"https://{SANDBOX_HOST}/chrome"

    setup = launcher.install.path / "ChromeSetup.exe"
    shutil.copy2(TOOLS_BIN / "chrome.exe", setup)
    click(display, panel, "movie")
    answer(testctl, wait_box(testctl, CHROME_PROMPT, panel["pid"]), IDYES)
    wait_until(lambda: (launcher.install.path / "chrome-args.txt").is_file(), 30,
               "the installer to start")
    assert len(default_browser.command_lines()) == 2  # the page is not opened

    assert log.count("<< 크롬 미설치상태 >> 레지스터리에 크롬 설치정보가 없음.") == 3
    assert process.alive


# ----------------------------------------------------------------------------------------
# Logoff while a box is up: the box is no answer, nothing opens, the launcher ends cleanly

def test_logoff_while_a_box_is_up_opens_nothing(launcher, sandbox, default_browser, display,
                                                testctl):
    """One launcher start per box, since the logoff ends it: the comic notice of a café that
    may not use comics, then the install prompt (Chrome missing, an installer beside the
    launcher, so that neither answer could go unnoticed)."""
    sandbox.scenario("zone-not-affiliate")
    installer_log = launcher.install.path / "chrome-args.txt"
    shutil.copy2(TOOLS_BIN / "chrome.exe", launcher.install.path / "ChromeSetup.exe")
    log = launcher.install.launcher_log()
    for start_no, (button, caption) in enumerate((("comic", COMIC_NOTICE),
                                                  ("movie", CHROME_PROMPT)), 1):
        process = launcher.start()
        panel = launcher.wait_panel()
        log.wait_for(NOT_AFFILIATE, count=start_no)
        click(display, panel, button)
        wait_box(testctl, caption, panel["pid"])

        answer = launcher.logoff(panel, process)
        assert answer["query_sent"] and answer["query_result"] == 1, (caption, answer)
        assert process.exit_code == 0, (caption, process.output_text()[-2000:])
        assert "Unhandled exception" not in process.output_text(), caption
        holds_for(lambda: not default_browser.command_lines() and not installer_log.exists(),
                  2, f"nothing opened after the logoff with {caption!r} up")

    # Every line whole and time-stamped, the last one ended; the prompt was shown once.
    raw = log.bytes()
    assert raw.endswith(b"\r\n")
    stamp = re.compile(r"^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} \S")
    assert all(stamp.match(line) for line in log.lines()[1:]), log.lines()
    assert log.count("<< 크롬 미설치상태 >> 레지스터리에 크롬 설치정보가 없음.") == 1
    assert not [m for m in log.messages() if m.startswith("주소를 열지 않았습니다")]
