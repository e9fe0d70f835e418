"""The panel's skin on screen: the background and the eight picture buttons drawn from the
pictures built into the program, the version label, and the buttons answering a real pointer
(over, pressed, away).

The expected pictures are composed here from the committed PNGs of launcher/resources/art,
alpha over the background in the order the buttons are created, with the same integer blend
the program paints with, and compared pixel by pixel with screenshots of the panel."""

from __future__ import annotations

import subprocess
from pathlib import Path

from harness import (PANEL_SIZE, REPO, TOOL_TIMEOUT, read_rgb, wait_until)

ART = REPO / "launcher" / "resources" / "art"

# The picture buttons in the order they are created (later ones lie above earlier ones):
# name, left, top. Their sizes are those of their pictures.
BUTTONS = [("home1", 350, 57), ("movie1", 350, 206), ("tv1", 350, 156), ("vod1", 350, 107),
           ("comic1", 350, 255), ("help1", 0, 0), ("left1", 0, 109), ("right1", 310, 109)]

# The café-name and version labels carry text drawn by the system: the pixel comparison
# leaves out the header strip they lie in, and the version label is checked on its own.
LABELS = (170, 10, 239, 37)
VERSION_LABEL = (170, 29, 239, 18)
# The café-name label (170,10, 22 high) is placed after the version label and lies over its
# top three rows: the version's text is looked for below it.
AGENCY_BOTTOM = 32
LABEL_BACKGROUND = (27, 30, 40)
VERSION_COLOR = (158, 158, 158)

# The banner feeds fail, so both banner areas stay empty and show the background.
BANNER_PATHS = ["/uiservice/banner/multi/bigbanner", "/lumozone_pc/launcherbanner.json"]

BUTTON_FACE = (240, 240, 240)  # the form's colour under the background


class Picture:
    """RGBA pixels of a PNG (8 bits a sample), rows top to bottom."""

    def __init__(self, path: Path):
        out = subprocess.run(["identify", "-format", "%w %h", str(path)], check=True,
                             capture_output=True, text=True, timeout=TOOL_TIMEOUT).stdout
        self.width, self.height = map(int, out.split())
        self.rgba = subprocess.run(["convert", str(path), "-depth", "8", "rgba:-"], check=True,
                                   capture_output=True, timeout=TOOL_TIMEOUT).stdout
        assert len(self.rgba) == self.width * self.height * 4, path


_pictures: dict[str, Picture] = {}


def art(name: str) -> Picture:
    if name not in _pictures:
        _pictures[name] = Picture(ART / f"{name}.png")
    return _pictures[name]


def blend_over(canvas: list[list[int]], width: int, picture: Picture, left: int, top: int):
    """Draws picture over canvas (rows of [r, g, b, a, ...]) as the program's canvas does:
    (s * a + d * (255 - a) + 127) / 255 per colour channel."""
    for y in range(picture.height):
        row = canvas[top + y]
        for x in range(picture.width):
            i = (y * picture.width + x) * 4
            r, g, b, a = picture.rgba[i:i + 4]
            j = (left + x) * 4
            if a == 255:
                row[j:j + 4] = [r, g, b, 255]
            elif a:
                ia = 255 - a
                row[j] = (r * a + row[j] * ia + 127) // 255
                row[j + 1] = (g * a + row[j + 1] * ia + 127) // 255
                row[j + 2] = (b * a + row[j + 2] * ia + 127) // 255
                row[j + 3] = a + (row[j + 3] * ia + 127) // 255


def expected_panel(states: dict[str, str] | None = None) -> tuple[int, int, bytes]:
    """The panel as it should look: background, then every button's picture ("n" up, "o"
    over, "d" down; up unless states says otherwise). Packed RGB like harness.read_rgb."""
    width, height = PANEL_SIZE
    canvas = [[*BUTTON_FACE, 255] * width for _ in range(height)]
    blend_over(canvas, width, art("background1"), 0, 0)
    for name, left, top in BUTTONS:
        blend_over(canvas, width, art(f"bt_{name}_{(states or {}).get(name, 'n')}"), left, top)
    data = bytearray()
    for row in canvas:
        for x in range(width):
            data += bytes(row[x * 4:x * 4 + 3])
    return width, height, bytes(data)


def crop(rgb: tuple[int, int, bytes], rect: tuple[int, int, int, int]) -> list[bytes]:
    width, _, data = rgb
    left, top, w, h = rect
    return [data[((top + y) * width + left) * 3:((top + y) * width + left + w) * 3]
            for y in range(h)]


def inside(rect, x, y) -> bool:
    left, top, w, h = rect
    return left <= x < left + w and top <= y < top + h


def differences(shot, expected, rect, skip=()) -> list[str]:
    """Pixels of rect (panel coordinates) that differ, as readable lines (at most 10)."""
    found = []
    shot_rows, want_rows = crop(shot, rect), crop(expected, rect)
    left, top, w, h = rect
    for y in range(h):
        if shot_rows[y] == want_rows[y]:
            continue
        for x in range(w):
            if any(inside(s, left + x, top + y) for s in skip):
                continue
            got, want = shot_rows[y][x * 3:x * 3 + 3], want_rows[y][x * 3:x * 3 + 3]
            if got != want:
                found.append(f"({left + x},{top + y}): {tuple(got)} != {tuple(want)}")
                if len(found) >= 10:
                    return found
    return found


def button_rect(name: str) -> tuple[int, int, int, int]:
    for button, left, top in BUTTONS:
        if button == name:
            picture = art(f"bt_{name}_n")
            return left, top, picture.width, picture.height
    raise KeyError(name)


class Panel:
    """The running panel on screen, located by its window rectangle."""

    def __init__(self, window: dict, display, artifacts: Path):
        self.left, self.top, right, bottom = window["rect"]
        assert (right - self.left, bottom - self.top) == PANEL_SIZE, window
        self.display = display
        self.artifacts = artifacts
        self.shots = 0

    def shot(self, name: str) -> tuple[int, int, bytes]:
        self.shots += 1
        path = self.artifacts / f"{self.shots:02d}-{name}.png"
        self.display.screenshot(path, (self.left, self.top, *PANEL_SIZE))
        return read_rgb(path)

    def point(self, x: int, y: int) -> tuple[int, int]:
        return self.left + x, self.top + y

    def wait_looks(self, name: str, expected, rect, skip=(), timeout: float = 15) -> None:
        """Waits until rect of the panel matches expected (the panel paints asynchronously)."""
        last: list[str] = []

        def matches():
            nonlocal last
            last = differences(self.shot(name), expected, rect, skip)
            return not last
        try:
            wait_until(matches, timeout, f"the panel to show {name}", interval=0.5)
        except AssertionError:
            raise AssertionError(f"{name}: {len(last)}+ pixels differ in {rect}: "
                                 + "; ".join(last)) from None


def start_panel(launcher, sandbox, display, artifacts) -> Panel:
    for path in BANNER_PATHS:
        sandbox.override(path, status=500)
    launcher.start()
    return Panel(launcher.wait_panel(), display, artifacts)


def test_panel_shows_the_background_and_the_buttons_up_pictures(launcher, sandbox, display,
                                                                  artifacts, testctl):
    panel = start_panel(launcher, sandbox, display, artifacts)
    # Out of the way: a pointer resting on a button would light it up.
    display.move_mouse(0, 0)

    # Everything but the two labels, pixel for pixel. The comic button is 70 x 49 at 350,255:
    # its picture's own size, one row short of its table rectangle.
    panel.wait_looks("skin", expected_panel(), (0, 0, *PANEL_SIZE),
                     skip=(LABELS,))
    assert button_rect("comic1") == (350, 255, 70, 49)

    # The version label: "Ver." + the file version, in grey on the header's colour,
    # right-aligned within 239 pixels from 170,29.
    text = "Ver." + testctl.file_version(launcher.install.launcher)["file_version"]
    assert text != "Ver.", "the program has no file version"
    shot = panel.shot("version")
    left, top, width, height = VERSION_LABEL
    ink = [(x, y, p) for y in range(AGENCY_BOTTOM, top + height)
           for x in range(left, left + width)
           if (p := tuple(shot[2][(y * PANEL_SIZE[0] + x) * 3:(y * PANEL_SIZE[0] + x) * 3 + 3]))
           != LABEL_BACKGROUND]
    assert ink, "the version label shows no text"
    xs = [x for x, _, _ in ink]
    # Right-aligned: the text ends at the label's right edge (a glyph's bearing apart) and
    # is as wide as that many 13-pixel characters.
    assert left + width - 4 <= max(xs) < left + width, (min(xs), max(xs))
    assert 4 * len(text) <= max(xs) - min(xs) + 1 <= 9 * len(text), (text, min(xs), max(xs))
    # The text's colour: its strongest pixels are the label's grey.
    brightest = max((p for _, _, p in ink), key=sum)
    assert all(abs(c - g) <= 8 for c, g in zip(brightest, VERSION_COLOR)), brightest


def test_buttons_answer_the_pointer(launcher, sandbox, display, artifacts):
    panel = start_panel(launcher, sandbox, display, artifacts)
    away = (max(panel.left - 200, 0), max(panel.top - 200, 0))  # the desktop, off the panel
    display.move_mouse(*away)
    panel.wait_looks("start", expected_panel(), (0, 0, *PANEL_SIZE),
                     skip=(LABELS,))

    # A service button: over while the pointer is on it, up again once it has gone.
    home = button_rect("home1")
    display.move_mouse(*panel.point(home[0] + home[2] // 2, home[1] + home[3] // 2))
    panel.wait_looks("home-over", expected_panel({"home1": "o"}), home)
    display.move_mouse(*away)
    panel.wait_looks("home-away", expected_panel(), home)

    # An arrow (it lies over the banner area): pressed shows down, released inside over,
    # and up again when the pointer leaves.
    arrow = button_rect("left1")
    display.move_mouse(*panel.point(arrow[0] + arrow[2] // 2, arrow[1] + arrow[3] // 2))
    panel.wait_looks("left-over", expected_panel({"left1": "o"}), arrow)
    display.xdotool("mousedown", "1")
    try:
        panel.wait_looks("left-down", expected_panel({"left1": "d"}), arrow)
    finally:
        display.xdotool("mouseup", "1")
    panel.wait_looks("left-released", expected_panel({"left1": "o"}), arrow)
    display.move_mouse(*away)
    panel.wait_looks("left-away", expected_panel(), arrow)
