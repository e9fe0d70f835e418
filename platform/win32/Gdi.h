// Move-only owners of GDI and USER objects, and the scoped GDI states
// (a selection into a device context, a paint), so that no path leaks one.
#pragma once

#include <windows.h>

#include "win32/Handle.h"

namespace lumo::win32 {

// A font, pen, brush or bitmap, deleted with DeleteObject.
template <typename T>
using GdiObject = UniqueHandle<T, &DeleteObject>;
using Font = GdiObject<HFONT>;
using GdiBitmap = GdiObject<HBITMAP>;
// A memory device context, deleted with DeleteDC.
using MemoryDc = UniqueHandle<HDC, &DeleteDC>;
// An icon loaded with LoadImage, destroyed with DestroyIcon.
using Icon = UniqueHandle<HICON, &DestroyIcon>;

// An object selected into a device context, the previous one selected back
// on scope exit. The object must outlive the selection.
class Selection {
 public:
  Selection(HDC dc, HGDIOBJ object) : dc_(dc), previous_(SelectObject(dc, object)) {}
  ~Selection() { SelectObject(dc_, previous_); }
  Selection(const Selection&) = delete;
  Selection& operator=(const Selection&) = delete;

 private:
  HDC dc_;
  HGDIOBJ previous_;
};

// BeginPaint .. EndPaint of one WM_PAINT.
class PaintScope {
 public:
  explicit PaintScope(HWND window) : window_(window), dc_(BeginPaint(window, &paint_)) {}
  ~PaintScope() { EndPaint(window_, &paint_); }
  PaintScope(const PaintScope&) = delete;
  PaintScope& operator=(const PaintScope&) = delete;
  HDC Dc() const { return dc_; }

 private:
  HWND window_;
  PAINTSTRUCT paint_{};
  HDC dc_;
};

// The header of a top-down 32-bit DIB of that size (rows of 0xAARRGGBB).
inline BITMAPINFO DibInfo(int width, int height) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = width;
  bi.bmiHeader.biHeight = -height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  return bi;
}

}  // namespace lumo::win32
