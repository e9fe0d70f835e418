/*
 * Centres a message box over the panel one axis at a time, running the same arithmetic for x and
 * y.
 */
#include "launcher/Notices.h"

namespace lumo {

namespace {

int CenterOnAxis(int formStart, int formLength, int boxLength, int screenLength) {
  int at = formStart + (formLength - boxLength) / 2;
  // Form at 1500, 420 long, box 500, screen 1920: 1460 would end at 1960, so 1420.
  if (at < 0)
    at = 0;
  else if (at + boxLength > screenLength)
    at = screenLength - boxLength;
  return at;
}

}  // namespace

ui::Point CenterOverForm(const ui::Rect& form, const ui::Rect& box, ui::Size screen) {
  return {CenterOnAxis(form.left, form.Width(), box.Width(), screen.width),
          CenterOnAxis(form.top, form.Height(), box.Height(), screen.height)};
}

}  // namespace lumo
