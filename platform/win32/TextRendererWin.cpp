// Text drawn by GDI into the form's back buffer.
#include <windows.h>

#include <algorithm>
#include <map>
#include <tuple>

#include "win32/Gdi.h"
#include "win32/Text.h"
#include "win32/WindowSystemWin.h"

namespace lumo::win32 {

namespace {

class GdiText : public ui::TextRenderer {
 public:
  ui::Size Measure(const ui::Font& font, std::string_view text) override {
    HDC dc = Dc();
    Selection selected(dc, FontFor(font));
    std::wstring w = Widen(text);
    SIZE s{};
    GetTextExtentPoint32W(dc, w.c_str(), static_cast<int>(w.size()), &s);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    return {s.cx, tm.tmHeight};
  }

  void Draw(gfx::Bitmap& target, ui::Rect box, const ui::Font& font, std::string_view text,
            ui::Alignment align, bool endEllipsis) override {
    // GDI draws into a DIB holding the part of the target under the box
    // (clipped to the target), which then goes back into the target.
    ui::Rect clip{std::max(box.left, 0), std::max(box.top, 0), std::min(box.right, target.Width()),
                  std::min(box.bottom, target.Height())};
    const int w = clip.Width(), h = clip.Height();
    if (w <= 0 || h <= 0 || !EnsureDib(w, h)) return;
    for (int y = 0; y < h; ++y)
      std::copy_n(target.Row(clip.top + y) + clip.left, w, bits_ + y * dibWidth_);

    HDC dc = Dc();
    Selection bitmap(dc, dib_.get());
    Selection selectedFont(dc, FontFor(font));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc,
                 RGB(gfx::RedOf(font.color), gfx::GreenOf(font.color), gfx::BlueOf(font.color)));
    RECT r{box.left - clip.left, box.top - clip.top, box.right - clip.left, box.bottom - clip.top};
    UINT flags = DT_SINGLELINE | DT_NOPREFIX | DT_TOP;
    flags |= align == ui::Alignment::Right    ? DT_RIGHT
             : align == ui::Alignment::Center ? DT_CENTER
                                              : DT_LEFT;
    if (endEllipsis) flags |= DT_END_ELLIPSIS;
    // What lands outside the w x h corner of the DIB is never copied back.
    std::wstring text16 = Widen(text);
    DrawTextW(dc, text16.c_str(), static_cast<int>(text16.size()), &r, flags);
    GdiFlush();

    // GDI leaves the alpha byte of what it drew at 0: the result is opaque.
    for (int y = 0; y < h; ++y) {
      const uint32_t* from = bits_ + y * dibWidth_;
      uint32_t* to = target.Row(clip.top + y) + clip.left;
      for (int x = 0; x < w; ++x) to[x] = from[x] | 0xFF000000u;
    }
  }

 private:
  HDC Dc() {
    if (!dc_) dc_ = MemoryDc(CreateCompatibleDC(nullptr));
    return dc_.get();
  }

  // One DIB for every draw, grown when a larger box comes: drawing a label
  // allocates nothing once the largest label has been drawn.
  bool EnsureDib(int width, int height) {
    if (dib_ && width <= dibWidth_ && height <= dibHeight_) return true;
    const int w = std::max(width, dibWidth_), h = std::max(height, dibHeight_);
    BITMAPINFO bi = DibInfo(w, h);
    void* bits = nullptr;
    GdiBitmap dib(CreateDIBSection(Dc(), &bi, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!dib || !bits) return false;
    dib_ = std::move(dib);
    bits_ = static_cast<uint32_t*>(bits);
    dibWidth_ = w;
    dibHeight_ = h;
    return true;
  }

  HFONT FontFor(const ui::Font& f) {
    auto key = std::make_tuple(f.name, f.height, f.bold);
    auto it = fonts_.find(key);
    if (it != fonts_.end()) return it->second.get();
    // A negative height asks for the character height without internal leading.
    Font font(CreateFontW(-f.height, 0, 0, 0, f.bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                          DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                          DEFAULT_PITCH, Widen(f.name).c_str()));
    HFONT handle = font.get();
    fonts_.emplace(key, std::move(font));
    return handle;
  }

  // Declared first so that it goes last: the fonts and the DIB are deleted
  // while the context still exists but no longer holds them.
  MemoryDc dc_;
  std::map<std::tuple<std::string, int, bool>, Font> fonts_;
  GdiBitmap dib_;
  uint32_t* bits_ = nullptr;
  int dibWidth_ = 0, dibHeight_ = 0;
};

}  // namespace

std::unique_ptr<ui::TextRenderer> CreateGdiText() { return std::make_unique<GdiText>(); }

}  // namespace lumo::win32
