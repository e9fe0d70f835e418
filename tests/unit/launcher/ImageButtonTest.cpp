// TImageButton driven through the form's real input routing: pointer moves,
// presses and releases go in where the window system delivers them.
#include <gtest/gtest.h>

#include "fake/FakeWindowSystem.h"
#include "launcher/ImageButton.h"
#include "ui/Form.h"

namespace lumo {
namespace {

// Four pictures told apart by colour; all 20 x 10 so the button keeps its place.
const gfx::Bitmap kUp(20, 10, gfx::Argb(255, 1, 0, 0));
const gfx::Bitmap kOver(20, 10, gfx::Argb(255, 2, 0, 0));
const gfx::Bitmap kDown(20, 10, gfx::Argb(255, 3, 0, 0));
const gfx::Bitmap kDisabled(20, 10, gfx::Argb(255, 4, 0, 0));

constexpr ui::Point kInside{12, 11};   // the button lies at 10,10 - 30,20
constexpr ui::Point kOutside{80, 80};  // nothing there
constexpr int kSentinelCursor = 7;     // shows whether the cursor was touched

class ImageButtonTest : public ::testing::Test {
 protected:
  ImageButtonTest() {
    form.SetClientSize(100, 100);
    button.SetBounds(10, 10, 5, 5);
    button.SetPictureUP(kUp);
    button.SetPictureOver(kOver);
    button.SetPictureDown(kDown);
    button.SetPictureDisabled(kDisabled);
    button.OnMouseEnter = [this](ui::Control& s) { Log("enter", s); };
    button.OnMouseLeave = [this](ui::Control& s) { Log("leave", s); };
    button.OnMouseDown = [this](ui::Control& s, ui::Point) { Log("down", s); };
    button.OnMouseUp = [this](ui::Control& s, ui::Point) { Log("up", s); };
    button.OnClick = [this](ui::Control& s) { Log("click", s); };
  }

  void Log(const char* what, ui::Control& sender) {
    events += events.empty() ? "" : " ";
    events += what;
    if (&sender != &button) events += "(not the button)";
  }

  // The form's window as the window system sees it: the real routing in Form.
  ui::WindowListener& Window() { return windows.windows.at(form.Handle())->listener; }

  // Steps: "in" / "out" / "label" move the pointer there; "press" and
  // "release" are the left button at the pointer's place.
  void Run(const std::vector<std::string>& steps) {
    for (const std::string& s : steps) {
      if (s == "in") at = kInside;
      if (s == "out") at = kOutside;
      if (s == "label") at = {button.CaptionLabel().Left() + 1, button.CaptionLabel().Top() + 1};
      if (s == "press")
        Window().OnMouseDown(at);
      else if (s == "release")
        Window().OnMouseUp(at);
      else
        Window().OnMouseMove(at);
    }
  }

  std::string Shown() const {
    const gfx::Bitmap& p = button.Picture();
    if (p.Empty()) return "empty";
    if (p == kUp) return "up";
    if (p == kOver) return "over";
    if (p == kDown) return "down";
    if (p == kDisabled) return "disabled";
    return "other";
  }

  fake::FakeWindowSystem windows;
  ui::Application app{windows};
  ui::Form form{app, "TTestForm", "test"};
  TImageButton button{form};
  ui::Point at = kOutside;
  std::string events;
};

TEST_F(ImageButtonTest, CreationAndAutoSizeToTheUpPicture) {
  TImageButton fresh(form);
  EXPECT_TRUE(fresh.Enabled());
  EXPECT_FALSE(fresh.Downed());
  EXPECT_TRUE(fresh.AutoSize());
  EXPECT_EQ(fresh.Font().color & 0xFFFFFFu, 0u);  // black

  fresh.SetBounds(3, 4, 100, 100);
  gfx::Bitmap pic(70, 49, 0xFF102030u);
  fresh.SetPictureUP(pic);
  EXPECT_EQ(fresh.BoundsRect(), ui::Rect::FromSize(3, 4, 70, 49));
  EXPECT_EQ(fresh.Picture(), pic);
  pic.At(0, 0) = 0;  // the button keeps its own copy
  EXPECT_EQ(fresh.PictureUP().At(0, 0), 0xFF102030u);

  // The other pictures wait until a state shows them.
  fresh.SetPictureOver(kOver);
  fresh.SetPictureDown(kDown);
  fresh.SetPictureDisabled(kDisabled);
  EXPECT_EQ(fresh.Picture().At(0, 0), 0xFF102030u);
}

struct StateCase {
  const char* name;
  bool downed;   // latched before the steps
  bool enabled;  // the button's own flag before the steps
  std::vector<std::string> steps;
  const char* shown;   // displayed afterwards
  int cursor;          // application cursor afterwards
  const char* events;  // events fired, in order
};

void PrintTo(const StateCase& c, std::ostream* os) { *os << c.name; }

class ImageButtonStates : public ImageButtonTest,
                          public ::testing::WithParamInterface<StateCase> {};

TEST_P(ImageButtonStates, DisplayCursorAndEvents) {
  const StateCase& c = GetParam();
  button.SetDowned(c.downed);
  button.SetEnabled(c.enabled);
  app.SetCursor(kSentinelCursor);
  Run(c.steps);
  EXPECT_EQ(Shown(), c.shown);
  EXPECT_EQ(app.Cursor(), c.cursor);
  EXPECT_EQ(windows.cursor, c.cursor);
  EXPECT_EQ(events, c.events);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ImageButtonStates,
    ::testing::Values(
        StateCase{"Enter", false, true, {"in"}, "over", ui::crHandPoint, "enter"},
        StateCase{"EnterLatched", true, true, {"in"}, "down", ui::crHandPoint, "enter"},
        StateCase{"Leave", false, true, {"in", "out"}, "up", ui::crDefault, "enter leave"},
        StateCase{"LeaveLatched", true, true, {"in", "out"}, "down", ui::crDefault, "enter leave"},
        StateCase{"Press", false, true, {"in", "press"}, "down", ui::crHandPoint, "enter down"},
        StateCase{"ClickShowsOverAfterTheClick",
                  false,
                  true,
                  {"in", "press", "release"},
                  "over",
                  ui::crHandPoint,
                  "enter down click up"},
        StateCase{"ClickLatched",
                  true,
                  true,
                  {"in", "press", "release"},
                  "down",
                  ui::crHandPoint,
                  "enter down click up"},
        // Dragged out while held: the leave shows the up picture; the release
        // outside fires no click and shows the released (over) picture.
        StateCase{"ReleaseOutsideNoClick",
                  false,
                  true,
                  {"in", "press", "out", "release"},
                  "over",
                  ui::crDefault,
                  "enter down leave up"},
        StateCase{"BackInBeforeReleaseClicks",
                  false,
                  true,
                  {"in", "press", "out", "in", "release"},
                  "over",
                  ui::crHandPoint,
                  "enter down leave enter click up"},
        StateCase{"TwoClicks",
                  false,
                  true,
                  {"in", "press", "release", "press", "release"},
                  "over",
                  ui::crHandPoint,
                  "enter down click up down click up"},
        // Disabled: nothing the pointer does has any effect.
        StateCase{"DisabledEnter", false, false, {"in"}, "disabled", kSentinelCursor, ""},
        StateCase{"DisabledClick",
                  false,
                  false,
                  {"in", "press", "release", "out"},
                  "disabled",
                  kSentinelCursor,
                  ""},
        StateCase{
            "DisabledLatched", true, false, {"in", "press"}, "disabled", kSentinelCursor, ""}),
    [](const ::testing::TestParamInfo<StateCase>& info) { return info.param.name; });

TEST_F(ImageButtonTest, ReleaseAfterPressReleasesTheCapture) {
  Run({"in", "press"});
  EXPECT_TRUE(windows.windows.at(form.Handle())->captured);
  Run({"out", "release"});
  EXPECT_FALSE(windows.windows.at(form.Handle())->captured);
}

TEST_F(ImageButtonTest, EnabledAndDownedSetters) {
  button.SetDowned(true);
  EXPECT_EQ(Shown(), "down");
  button.SetDowned(false);
  EXPECT_EQ(Shown(), "up");

  button.SetEnabled(false);
  EXPECT_EQ(Shown(), "disabled");
  button.SetEnabled(true);
  EXPECT_EQ(Shown(), "up");

  // Without a disabled picture the up picture stands in.
  button.SetPictureDisabled(gfx::Bitmap());
  button.SetEnabled(false);
  EXPECT_EQ(Shown(), "up");

  // Downed is ignored while disabled, and stays so after enabling again.
  button.SetDowned(true);
  EXPECT_FALSE(button.Downed());
  button.SetEnabled(true);
  EXPECT_FALSE(button.Downed());
  EXPECT_EQ(Shown(), "up");

  // Setting a flag to its value changes nothing on screen.
  Run({"in"});
  button.SetEnabled(true);
  button.SetDowned(false);
  EXPECT_EQ(Shown(), "over");
}

TEST_F(ImageButtonTest, ForceNormalStateShowsUpAndKeepsDowned) {
  button.SetDowned(true);
  button.ForceNormalState();
  EXPECT_EQ(Shown(), "up");
  EXPECT_TRUE(button.Downed());

  button.SetEnabled(false);
  button.ForceNormalState();
  EXPECT_EQ(Shown(), "up");
}

TEST_F(ImageButtonTest, EmptyOverPictureIsShownAndTheButtonStaysHittable) {
  button.SetPictureOver(gfx::Bitmap());
  Run({"in"});
  EXPECT_EQ(Shown(), "empty");
  EXPECT_EQ(button.BoundsRect(), ui::Rect::FromSize(10, 10, 20, 10));
  Run({"press", "release"});
  EXPECT_EQ(events, "enter down click up");
}

TEST_F(ImageButtonTest, CaptionLabelLiesCentredOverTheButton) {
  ui::Font font;
  font.name = "Tahoma";
  font.height = 4;  // the fake text is 6 pixels high
  font.color = gfx::Argb(255, 9, 9, 9);
  button.SetFont(font);
  button.SetCaption("Go");
  const ui::Label& label = button.CaptionLabel();
  EXPECT_EQ(label.Caption(), "Go");
  EXPECT_EQ(label.GetFont(), font);
  EXPECT_TRUE(label.Transparent());
  EXPECT_FALSE(label.AutoSize());
  EXPECT_EQ(label.GetAlignment(), ui::Alignment::Center);
  // left = button left, width = picture width, top = 10 + 10/2 - 6/2.
  EXPECT_EQ(label.BoundsRect(), ui::Rect::FromSize(10, 12, 20, 6));
  EXPECT_EQ(form.Controls().back(), &label);

  // Grey only once the caption is laid out again.
  button.SetEnabled(false);
  EXPECT_EQ(label.GetFont().color, font.color);
  button.CaptionRefresh();
  EXPECT_EQ(label.GetFont().color & 0xFFFFFFu, 0xA7A7A7u);
}

TEST_F(ImageButtonTest, CaptionLabelActsOnTheButton) {
  ui::Font font;
  font.height = 4;  // a label 6 pixels high across the button's middle (rows 12 to 17)
  button.SetFont(font);
  button.SetCaption("Go");
  app.SetCursor(kSentinelCursor);

  // From the button onto its label: the button's leave, then the label's enter
  // shows the over picture again without a second enter event.
  Run({"in", "label"});
  EXPECT_EQ(Shown(), "over");
  EXPECT_EQ(app.Cursor(), ui::crHandPoint);
  Run({"press"});
  EXPECT_EQ(Shown(), "down");
  Run({"release"});
  EXPECT_EQ(Shown(), "over");
  Run({"out"});
  EXPECT_EQ(Shown(), "up");
  EXPECT_EQ(app.Cursor(), ui::crDefault);
  // The label's click reaches OnClick with the button as sender.
  EXPECT_EQ(events, "enter leave click");

  events.clear();
  button.SetEnabled(false);
  app.SetCursor(kSentinelCursor);
  Run({"label", "press", "release", "out"});
  EXPECT_EQ(Shown(), "disabled");
  EXPECT_EQ(app.Cursor(), kSentinelCursor);
  EXPECT_EQ(events, "");
}

}  // namespace
}  // namespace lumo
