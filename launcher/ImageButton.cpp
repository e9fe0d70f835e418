/*
 * Turns pointer input into a choice of picture. Input arrives by two routes, the Handle methods
 * and the caption label's events, and both end in the same Show methods, which pick a picture from
 * the enabled and latched flags and pass it to Display. The caption is placed separately by
 * LayoutCaption, so a change of picture or position does not move it by itself.
 */
#include "launcher/ImageButton.h"

#include <exception>

#include "ui/Form.h"

namespace lumo {

namespace {
constexpr uint32_t kDisabledCaptionColor = gfx::Argb(255, 167, 167, 167);
}  // namespace

TImageButton::TImageButton(ui::Form& owner) : ui::Image(owner), FLabel(owner) {
  // The label lies over the picture and would otherwise take the input meant
  // for the button, so its events act on the button.
  FLabel.OnMouseEnter = [this](ui::Control&) {
    if (FEnabled) ShowEnterState();
  };
  FLabel.OnMouseLeave = [this](ui::Control&) {
    if (FEnabled) ShowLeaveState();
  };
  FLabel.OnMouseDown = [this](ui::Control&, ui::Point) {
    if (FEnabled) ShowPressedState();
  };
  FLabel.OnMouseUp = [this](ui::Control&, ui::Point) {
    if (FEnabled) ShowReleasedState();
  };
  // Handlers get the button as sender, even when the click landed on the label.
  FLabel.OnClick = [this](ui::Control&) {
    if (FEnabled && OnClick) OnClick(*this);
  };
  FFont.color = gfx::Argb(255, 0, 0, 0);
  SetAutoSize(true);
}

TImageButton::~TImageButton() = default;

void TImageButton::Display(const gfx::Bitmap& picture) {
  // A failed copy (out of memory) leaves the display as it was; the display
  // rules never fail.
  try {
    SetPicture(picture);
  } catch (const std::exception&) {
  }
}

void TImageButton::SetPictureUP(const gfx::Bitmap& v) {
  FPictureUp = v;
  Display(FPictureUp);
  // Sized explicitly, because automatic sizing does not follow an empty picture and Display may
  // have kept the old one.
  SetBounds(Left(), Top(), v.Width(), v.Height());
}

void TImageButton::SetFont(const ui::Font& v) {
  FFont = v;
  FLabel.SetFont(FFont);
  FLabel.Invalidate();
}

void TImageButton::SetCaption(const std::string& v) {
  FCaption = v;
  FLabel.SetCaption(v);
  LayoutCaption();
}

void TImageButton::SetDowned(bool v) {
  if (!FEnabled || v == FDowned) return;
  FDowned = v;
  Display(v ? FPictureDown : FPictureUp);
}

void TImageButton::SetEnabled(bool v) {
  if (v == FEnabled) return;
  FEnabled = v;
  if (v)
    Display(FPictureUp);
  else
    Display(FPictureDisabled.Width() > 0 ? FPictureDisabled : FPictureUp);
}

void TImageButton::ForceNormalState() {
  Display(FPictureUp);
  Invalidate();
}

void TImageButton::ShowEnterState() {
  if (!FEnabled) return;
  Parent().App().SetCursor(ui::crHandPoint);
  // An empty over picture is displayed all the same.
  if (!FDowned) Display(FPictureOver);
}

void TImageButton::ShowLeaveState() {
  Parent().App().SetCursor(ui::crDefault);
  if (FEnabled) Display(FDowned ? FPictureDown : FPictureUp);
}

void TImageButton::ShowPressedState() {
  if (FEnabled) Display(FPictureDown);
}

void TImageButton::ShowReleasedState() {
  if (FEnabled) Display(FDowned ? FPictureDown : FPictureOver);
}

void TImageButton::HandleMouseEnter() {
  if (!FEnabled) return;
  ShowEnterState();
  if (OnMouseEnter) OnMouseEnter(*this);
}

void TImageButton::HandleMouseLeave() {
  if (!FEnabled) return;
  ShowLeaveState();
  if (OnMouseLeave) OnMouseLeave(*this);
}

void TImageButton::HandleLeftButtonDown(ui::Point p) {
  if (!FEnabled) return;
  DefaultLeftButtonDown(p);
  ShowPressedState();
}

void TImageButton::HandleLeftButtonUp(ui::Point p) {
  if (!FEnabled) return;
  // The click (when released inside) runs before the released picture shows.
  DefaultLeftButtonUp(p);
  // The click handler may have disabled or latched the button, so the flags are read again here: a
  // disabled button keeps its picture, a latched one shows the down picture. The handler must not
  // destroy the button, which is still in use at this point.
  ShowReleasedState();
}

void TImageButton::LayoutCaption() {
  // FFont keeps the normal colour; the disabled grey goes on the label alone, so a later layout
  // can start from FFont again.
  FLabel.SetFont(FFont);
  if (!FEnabled) FLabel.SetFontColor(kDisabledCaptionColor);
  FLabel.SetTransparent(true);
  FLabel.SetAutoSize(true);
  // The height must be read while automatic sizing is on, as it then fits the text. Sizing goes
  // off afterwards so the label can span the picture's width and centre the caption in it.
  int h = FLabel.Height();
  FLabel.SetAutoSize(false);
  const gfx::Bitmap& shown = Picture();
  FLabel.SetWidth(shown.Width());
  FLabel.SetAlignment(ui::Alignment::Center);
  // Both halves round down: a button at top 100 with a picture 57 high and a label 13 high puts
  // the label at 100 + 28 - 6 = 122.
  FLabel.SetTop(Top() + shown.Height() / 2 - h / 2);
  FLabel.SetLeft(Left());
  FLabel.BringToFront();
}

}  // namespace lumo
