// Where a message box stands over the panel.
#include "launcher/Notices.h"

#include <gtest/gtest.h>

namespace lumo {
namespace {

TEST(CenterOverForm, CentresAndKeepsTheBoxOnTheScreen) {
  struct Case {
    const char* name;
    ui::Rect form, box;
    ui::Point expected;
  };
  const ui::Size screen{1920, 1080};
  for (const Case& c : std::vector<Case>{
           // The panel above a 40-pixel taskbar; a box smaller than the panel.
           {"Inside",
            ui::Rect::FromSize(1500, 734, 420, 306),
            ui::Rect::FromSize(7, 9, 300, 151),
            {1560, 811}},
           // Halves truncate toward zero, also when negative (-75 / 2 is -37).
           {"OddNegativeHalf",
            ui::Rect::FromSize(1000, 500, 420, 306),
            ui::Rect::FromSize(0, 0, 495, 150),
            {963, 578}},
           {"PastTheRightAndBottom",
            ui::Rect::FromSize(1800, 1000, 420, 306),
            ui::Rect::FromSize(0, 0, 400, 200),
            {1520, 880}},
           {"AboveTheTopLeft",
            ui::Rect::FromSize(0, 0, 100, 50),
            ui::Rect::FromSize(0, 0, 400, 200),
            {0, 0}},
           {"FormOffTheScreenOnTheLeft",
            ui::Rect::FromSize(-300, 10, 420, 306),
            ui::Rect::FromSize(0, 0, 100, 100),
            {0, 113}},
       }) {
    EXPECT_EQ(CenterOverForm(c.form, c.box, screen), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace lumo
