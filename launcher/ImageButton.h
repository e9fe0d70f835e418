// TImageButton: a picture control that behaves as a button.
//
// It shows one of four pictures (up, over, down, disabled) according to the
// pointer and the left mouse button, sets the application's hand cursor while
// the pointer is over it, fires OnClick on a press and release inside it, and
// can carry a centred caption drawn by a label laid over it on the same form.
//
// The base picture control always stays enabled so that it keeps receiving
// input; the button's own Enabled flag decides what the input does. While it
// is false the button ignores the pointer entirely: no picture change, no
// cursor change, no event, no click.
#pragma once

#include <cstdint>
#include <string>

#include "gfx/Bitmap.h"
#include "ui/Controls.h"

namespace lumo {

class TImageButton : public ui::Image {
 public:
  // Creates the button and its caption label on `owner`, the label above the
  // button. Automatic sizing is on: the button takes the size of every
  // non-empty picture it displays.
  explicit TImageButton(ui::Form& owner);
  ~TImageButton() override;

  // The four pictures. The setters copy; the caller keeps its picture.
  // Setting the up picture displays it and sets the button's size to its size
  // (0 x 0 for an empty one); the other three leave the display as it is.
  const gfx::Bitmap& PictureUP() const { return FPictureUp; }
  void SetPictureUP(const gfx::Bitmap& v);
  const gfx::Bitmap& PictureOver() const { return FPictureOver; }
  void SetPictureOver(const gfx::Bitmap& v) { FPictureOver = v; }
  const gfx::Bitmap& PictureDown() const { return FPictureDown; }
  void SetPictureDown(const gfx::Bitmap& v) { FPictureDown = v; }
  const gfx::Bitmap& PictureDisabled() const { return FPictureDisabled; }
  void SetPictureDisabled(const gfx::Bitmap& v) { FPictureDisabled = v; }

  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& v);
  const ui::Font& Font() const { return FFont; }
  void SetFont(const ui::Font& v);

  int32_t Tag() const { return FTag; }
  void SetTag(int32_t v) { FTag = v; }
  const std::string& TagStr() const { return FTagStr; }
  void SetTagStr(std::string v) { FTagStr = std::move(v); }

  // Latched down: shows the down picture until released by setting it false.
  // Ignored while the button is disabled.
  bool Downed() const { return FDowned; }
  void SetDowned(bool v);
  // Disabled shows the disabled picture when there is one, else the up picture;
  // enabled again shows the up picture.
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool v);

  // Lays the caption label out over the button again.
  void CaptionRefresh() { LayoutCaption(); }
  // Displays the up picture whatever the state; Downed is left as it is.
  void ForceNormalState();

  // The caption label (for its owner's layout and for tests).
  const ui::Label& CaptionLabel() const { return FLabel; }

  // Input as the form routes it.
  void HandleMouseEnter() override;
  void HandleMouseLeave() override;
  void HandleLeftButtonDown(ui::Point p) override;
  void HandleLeftButtonUp(ui::Point p) override;

 private:
  // Puts a copy of `picture` on display; never throws.
  void Display(const gfx::Bitmap& picture);
  void ShowEnterState();
  void ShowLeaveState();
  void ShowPressedState();
  void ShowReleasedState();
  void LayoutCaption();

  gfx::Bitmap FPictureUp;
  gfx::Bitmap FPictureOver;
  gfx::Bitmap FPictureDown;
  gfx::Bitmap FPictureDisabled;
  std::string FCaption;
  ui::Font FFont;  // black after creation
  ui::Label FLabel;
  bool FDowned = false;
  bool FEnabled = true;
  std::string FTagStr;
  int32_t FTag = 0;
};

}  // namespace lumo
