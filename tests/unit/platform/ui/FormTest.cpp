/*
 * Drives a form, its controls and a timer through a fake window system, so that no real window or
 * waiting is needed. Pointer events are passed straight to the form's handlers, and the probe
 * controls append what they receive to one shared log, whose order the test compares. Painting is
 * checked by composing the form into a bitmap and reading single pixels. Timers fire only while
 * the test advances the fake clock.
 */
#include "ui/Form.h"

#include <gtest/gtest.h>

#include "fake/FakeWindowSystem.h"
#include "gfx/Canvas.h"

namespace lumo::ui {
namespace {

// The log is held by reference and must outlive the probe. The handlers capture this, so a probe
// has to stay where it was built.
class Probe : public Image {
 public:
  Probe(Form& f, std::string name, std::vector<std::string>& events)
      : Image(f), name_(std::move(name)), events_(events) {
    OnClick = [this](Control&) { events_.push_back(name_ + ":click"); };
    OnMouseEnter = [this](Control&) { events_.push_back(name_ + ":enter"); };
    OnMouseLeave = [this](Control&) { events_.push_back(name_ + ":leave"); };
  }

 private:
  std::string name_;
  std::vector<std::string>& events_;
};

// The using declarations make these handlers public, so a test can call them directly as the
// window would.
class TestForm : public Form {
 public:
  using Form::Form;
  using Form::OnMouseDown;
  using Form::OnMouseLeaveWindow;
  using Form::OnMouseMove;
  using Form::OnMouseUp;
};

// The order of the members matters: the application takes the window system and the form takes the
// application. They are built in this order and destroyed in reverse, so neither outlives what it
// was given.
class FormTest : public ::testing::Test {
 protected:
  fake::FakeWindowSystem windows;
  Application app{windows};
  TestForm form{app, "TTest", "test"};
  std::vector<std::string> events;
};

// The control created later lies on top, so x 45, which both cover, belongs to b until a is
// brought forward.
TEST_F(FormTest, PointerEventsGoToTheTopmostControlWithCaptureWhilePressed) {
  Probe a(form, "a", events), b(form, "b", events);
  a.SetBounds(0, 0, 50, 50);
  b.SetBounds(40, 0, 50, 50);  // overlaps a at x 40..49, and lies above it

  form.OnMouseMove({10, 10});
  form.OnMouseMove({45, 10});
  form.OnMouseDown({45, 10});
  // The release is two pixels away from the press but still inside b, which is enough for a click.
  form.OnMouseUp({45, 12});
  EXPECT_EQ(events, (std::vector<std::string>{"a:enter", "a:leave", "b:enter", "b:click"}));

  a.BringToFront();
  events.clear();
  // Raising a logs nothing by itself. The next move finds a new topmost control at the same point,
  // so b gets its leave before a gets its enter.
  form.OnMouseMove({45, 10});  // now a is on top there
  form.OnMouseDown({45, 10});
  form.OnMouseMove({200, 200});  // dragged outside: leave, capture kept
  form.OnMouseUp({200, 200});    // released outside: no click
  form.OnMouseMove({5, 5});
  form.OnMouseLeaveWindow();
  EXPECT_EQ(events,
            (std::vector<std::string>{"b:leave", "a:enter", "a:leave", "a:enter", "a:leave"}));
}

// At x 3 the half-transparent blue lies over red 200: red becomes 200 * 127 / 255, about 100, and
// blue 255 * 128 / 255 = 128. At x 0 only the lower picture shows, since the upper one starts at x
// 2. The hidden image was created last and would otherwise cover everything.
TEST_F(FormTest, ComposePaintsVisibleControlsInZOrderWithAlpha) {
  form.SetClientSize(4, 1);
  form.SetColor(gfx::Argb(255, 0, 0, 0));
  Image under(form), over(form), hidden(form);
  under.SetPicture(gfx::Bitmap(4, 1, gfx::Argb(255, 200, 0, 0)));
  under.SetBounds(0, 0, 4, 1);
  over.SetPicture(gfx::Bitmap(2, 1, gfx::Argb(0, 0, 0, 255)));  // fully transparent
  over.Picture();
  gfx::Bitmap half(2, 1, gfx::Argb(128, 0, 0, 255));
  over.SetPicture(half);
  over.SetBounds(2, 0, 2, 1);
  hidden.SetPicture(gfx::Bitmap(4, 1, gfx::Argb(255, 9, 9, 9)));
  hidden.SetBounds(0, 0, 4, 1);
  hidden.SetVisible(false);

  gfx::Bitmap out = form.Compose();
  EXPECT_EQ(out.At(0, 0), gfx::Argb(255, 200, 0, 0));
  EXPECT_EQ(out.At(3, 0), gfx::Argb(255, 100, 0, 128));
}

// The control covers x 1..2 and y 1..2, so (3, 1) and (1, 3) lie just outside and must stay black
// although the picture is 6 by 6. After the move to x 5 it covers 5..6.
TEST_F(FormTest, PaintingReusesOneBackBufferAndCropsPicturesInPlace) {
  form.SetClientSize(8, 4);
  form.SetColor(gfx::Argb(255, 0, 0, 0));
  const uint32_t red = gfx::Argb(255, 255, 0, 0), black = gfx::Argb(255, 0, 0, 0);
  Image picture(form);
  picture.SetPicture(gfx::Bitmap(6, 6, red));  // larger than the control: shows its top-left
  picture.SetBounds(1, 1, 2, 2);
  const gfx::Bitmap& first = form.Compose();
  const uint32_t* pixels = first.Pixels().data();
  EXPECT_EQ(first.At(1, 1), red);
  EXPECT_EQ(first.At(2, 2), red);
  EXPECT_EQ(first.At(3, 1), black);
  EXPECT_EQ(first.At(1, 3), black);

  // The next frame is drawn over the same pixels, the old picture cleared.
  picture.SetLeft(5);
  const gfx::Bitmap& second = form.Compose();
  // The same bitmap object could still have allocated new storage, so the pixel address is
  // compared as well.
  EXPECT_EQ(&second, &first);
  EXPECT_EQ(second.Pixels().data(), pixels);
  EXPECT_EQ(second.At(1, 1), black);
  EXPECT_EQ(second.At(6, 2), red);

  // Only a new client size makes a new buffer.
  form.SetClientSize(10, 4);
  EXPECT_EQ(form.Compose().Width(), 10);
  EXPECT_EQ(form.Compose().At(6, 2), red);
}

// In 350 ms the timer fires at 100, 200 and 300. The 50 ms left over are dropped by the new
// interval; had they counted, the next tick would come after 950 ms and the check at 999 would
// fail.
TEST_F(FormTest, TimersFireAtTheirIntervalUntilDisabled) {
  Timer t(app);
  int ticks = 0;
  t.OnTimer = [&] { ++ticks; };
  t.SetInterval(100);
  t.SetEnabled(true);
  windows.Advance(350);
  EXPECT_EQ(ticks, 3);
  t.SetInterval(1000);  // restarts the count
  windows.Advance(999);
  EXPECT_EQ(ticks, 3);
  windows.Advance(1);
  EXPECT_EQ(ticks, 4);
  t.SetEnabled(false);
  windows.Advance(5000);
  EXPECT_EQ(ticks, 4);
}

}  // namespace
}  // namespace lumo::ui
