/*
 * Gives controls their place in a form and turns state changes into repaints and routed presses
 * into events. A control joins its form on construction and leaves it on destruction, so the form
 * must outlive it. Setters store the new value and ask the form to repaint; nothing is drawn until
 * the form calls Paint. Size changes, including automatic ones from a picture or caption, go
 * through SetBounds.
 */
#include "ui/Controls.h"

#include "gfx/Canvas.h"
#include "ui/Form.h"

namespace lumo::ui {

Control::Control(Form& parent) : parent_(parent) { parent_.AddControl(*this); }

Control::~Control() { parent_.RemoveControl(*this); }

// Negative sizes become zero, so a width of -5 is stored as 0. Unchanged bounds return early
// without a repaint.
void Control::SetBounds(int left, int top, int width, int height) {
  Rect r = Rect::FromSize(left, top, width < 0 ? 0 : width, height < 0 ? 0 : height);
  if (r == bounds_) return;
  bounds_ = r;
  Invalidate();
}

void Control::SetVisible(bool v) {
  if (v == visible_) return;
  visible_ = v;
  Invalidate();
}

void Control::BringToFront() { parent_.BringControlToFront(*this); }

void Control::Invalidate() { parent_.InvalidateControls(); }

void Control::HandleMouseEnter() {
  if (OnMouseEnter) OnMouseEnter(*this);
}

void Control::HandleMouseLeave() {
  if (OnMouseLeave) OnMouseLeave(*this);
}

void Control::HandleLeftButtonDown(Point p) { DefaultLeftButtonDown(p); }

void Control::HandleLeftButtonUp(Point p) { DefaultLeftButtonUp(p); }

void Control::DefaultLeftButtonDown(Point p) {
  parent_.SetCapture(this);
  clickPending_ = true;
  if (OnMouseDown) OnMouseDown(*this, p);
}

void Control::DefaultLeftButtonUp(Point p) {
  parent_.SetCapture(nullptr);
  // The release point is tested against the bounds as they are now, not as they were at the press.
  // The flag is cleared before the handlers run, and OnClick comes before OnMouseUp.
  bool click = clickPending_ && bounds_.Contains(p);
  clickPending_ = false;
  if (click && OnClick) OnClick(*this);
  if (OnMouseUp) OnMouseUp(*this, p);
}

void Image::SetPicture(const gfx::Bitmap& picture) {
  picture_ = picture;
  if (autoSize_ && !picture_.Empty()) SetBounds(Left(), Top(), picture_.Width(), picture_.Height());
  // Still needed after SetBounds, which asks for no repaint when the new picture has the old size.
  Invalidate();
}

void Image::SetStretch(bool v) {
  stretch_ = v;
  Invalidate();
}

void Image::SetAutoSize(bool v) {
  autoSize_ = v;
  if (autoSize_ && !picture_.Empty()) SetBounds(Left(), Top(), picture_.Width(), picture_.Height());
}

void Image::Paint(gfx::Bitmap& canvas) {
  if (picture_.Empty()) return;
  if (stretch_)
    gfx::StretchDrawBlended(canvas, {Left(), Top(), Width(), Height()}, picture_);
  else
    gfx::DrawBlended(canvas, picture_, Left(), Top(), {0, 0, Width(), Height()});
}

void Label::SetCaption(std::string caption) {
  if (caption == caption_) return;
  caption_ = std::move(caption);
  AdjustSize();
  Invalidate();
}

void Label::SetFont(const Font& font) {
  font_ = font;
  AdjustSize();
  Invalidate();
}

void Label::SetFontColor(uint32_t argb) {
  font_.color = argb;
  Invalidate();
}

void Label::SetColor(uint32_t argb) {
  color_ = argb;
  Invalidate();
}

void Label::SetTransparent(bool v) {
  transparent_ = v;
  Invalidate();
}

void Label::SetAlignment(Alignment a) {
  alignment_ = a;
  Invalidate();
}

void Label::SetAutoSize(bool v) {
  autoSize_ = v;
  AdjustSize();
}

void Label::SetEndEllipsis(bool v) {
  endEllipsis_ = v;
  Invalidate();
}

void Label::AdjustSize() {
  if (!autoSize_) return;
  Size s = Parent().Text().Measure(font_, caption_);
  if (s.height <= 0) s.height = font_.height;
  // A right-aligned label grows and shrinks to the left, as its text is anchored there.
  int left = alignment_ == Alignment::Right ? Left() + Width() - s.width : Left();
  // Right-aligned at left 100 and width 50, a text 80 wide moves left to 70, keeping the right
  // edge at 150.
  SetBounds(left, Top(), s.width, s.height);
}

void Label::Paint(gfx::Bitmap& canvas) {
  // The OR forces full alpha, so 0x00F0F0F0 fills as 0xFFF0F0F0.
  if (!transparent_)
    gfx::FillRect(canvas, {Left(), Top(), Width(), Height()}, color_ | 0xFF000000u);
  if (!caption_.empty())
    Parent().Text().Draw(canvas, BoundsRect(), font_, caption_, alignment_, endEllipsis_);
}

}  // namespace lumo::ui
