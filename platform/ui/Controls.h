// Graphic controls: they have no window of their own and are painted by the
// form that holds them, in z-order, into the form's one back buffer.
#pragma once

#include <functional>
#include <string>

#include "gfx/Bitmap.h"
#include "ui/WindowSystem.h"

namespace lumo::ui {

class Form;
class Control;

using NotifyEvent = std::function<void(Control& sender)>;

class Control {
 public:
  explicit Control(Form& parent);
  virtual ~Control();
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  Form& Parent() const { return parent_; }

  int Left() const { return bounds_.left; }
  int Top() const { return bounds_.top; }
  int Width() const { return bounds_.Width(); }
  int Height() const { return bounds_.Height(); }
  const Rect& BoundsRect() const { return bounds_; }
  void SetBounds(int left, int top, int width, int height);
  void SetLeft(int v) { SetBounds(v, Top(), Width(), Height()); }
  void SetTop(int v) { SetBounds(Left(), v, Width(), Height()); }
  void SetWidth(int v) { SetBounds(Left(), Top(), v, Height()); }
  void SetHeight(int v) { SetBounds(Left(), Top(), Width(), v); }

  bool Visible() const { return visible_; }
  void SetVisible(bool v);
  const std::string& Hint() const { return hint_; }
  void SetHint(std::string hint) { hint_ = std::move(hint); }

  // Moves the control above every other control of its form.
  void BringToFront();
  void Invalidate();

  NotifyEvent OnClick, OnMouseEnter, OnMouseLeave;
  std::function<void(Control&sender, Point)> OnMouseDown, OnMouseUp;

  // Input, as the form routes it (client coordinates of the form).
  virtual void HandleMouseEnter();
  virtual void HandleMouseLeave();
  virtual void HandleLeftButtonDown(Point p);
  virtual void HandleLeftButtonUp(Point p);

  virtual void Paint(gfx::Bitmap& canvas) = 0;

 protected:
  // The base handling of a press and a release: capture, the mouse events,
  // and the click when the release comes inside after a press.
  void DefaultLeftButtonDown(Point p);
  void DefaultLeftButtonUp(Point p);

 private:
  Form& parent_;
  Rect bounds_;
  bool visible_ = true;
  bool clickPending_ = false;
  std::string hint_;
};

// A picture control.
class Image : public Control {
 public:
  explicit Image(Form& parent) : Control(parent) {}

  const gfx::Bitmap& Picture() const { return picture_; }
  // Shows the picture; with AutoSize on and a non-empty picture, takes its size.
  void SetPicture(const gfx::Bitmap& picture);
  bool Stretch() const { return stretch_; }
  void SetStretch(bool v);
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool v);

  void Paint(gfx::Bitmap& canvas) override;

 private:
  gfx::Bitmap picture_;
  bool stretch_ = false;
  bool autoSize_ = false;
};

// A one-line text label, drawn by the window system's text renderer.
class Label : public Control {
 public:
  explicit Label(Form& parent) : Control(parent) {}

  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string caption);
  const Font& GetFont() const { return font_; }
  void SetFont(const Font& font);
  void SetFontColor(uint32_t argb);
  uint32_t Color() const { return color_; }
  void SetColor(uint32_t argb);
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool v);
  Alignment GetAlignment() const { return alignment_; }
  void SetAlignment(Alignment a);
  bool AutoSize() const { return autoSize_; }
  // Switching it on sizes the label to its text at once.
  void SetAutoSize(bool v);
  bool EndEllipsis() const { return endEllipsis_; }
  void SetEndEllipsis(bool v);

  void Paint(gfx::Bitmap& canvas) override;

 private:
  void AdjustSize();

  std::string caption_;
  Font font_;
  uint32_t color_ = 0xFFF0F0F0;
  bool transparent_ = false;
  Alignment alignment_ = Alignment::Left;
  bool autoSize_ = true;
  bool endEllipsis_ = false;
};

}  // namespace lumo::ui
