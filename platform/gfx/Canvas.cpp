/*
 * Paints rectangles and bitmaps onto a target, and cuts pieces out of one. Each operation first
 * reduces its area with Clip to half-open bounds, returns early when nothing is left, and then
 * works row by row; the drawing calls pass each pixel through Blend.
 */
#include "gfx/Canvas.h"

#include <algorithm>

namespace lumo::gfx {

namespace {

inline uint32_t Blend(uint32_t dst, uint32_t src) {
  uint32_t a = AlphaOf(src);
  if (a == 255) return src | 0xFF000000u;
  if (a == 0) return dst;
  uint32_t ia = 255 - a;
  // Adding 127 rounds to nearest: 255 over 0 at alpha 128 gives 32767 / 255, which is 128.
  auto mix = [&](uint8_t s, uint8_t d) { return uint8_t((s * a + d * ia + 127) / 255); };
  uint8_t outA = uint8_t(a + (AlphaOf(dst) * ia + 127) / 255);
  return Argb(outA, mix(RedOf(src), RedOf(dst)), mix(GreenOf(src), GreenOf(dst)),
              mix(BlueOf(src), BlueOf(dst)));
}

// The part of the area that lies inside the target.
bool Clip(const Bitmap& target, Area a, int& x0, int& y0, int& x1, int& y1) {
  x0 = std::max(a.x, 0);
  y0 = std::max(a.y, 0);
  // The sum is taken in long long because x + width may exceed an int.
  x1 = std::min<long long>(static_cast<long long>(a.x) + a.width, target.Width());
  y1 = std::min<long long>(static_cast<long long>(a.y) + a.height, target.Height());
  return x0 < x1 && y0 < y1;
}

}  // namespace

void FillRect(Bitmap& target, Area area, uint32_t argb) {
  int x0, y0, x1, y1;
  if (!Clip(target, area, x0, y0, x1, y1)) return;
  // Overwrites pixels, alpha included, without blending.
  for (int y = y0; y < y1; ++y) std::fill(target.Row(y) + x0, target.Row(y) + x1, argb);
}

void DrawBlended(Bitmap& target, const Bitmap& src, int x, int y) {
  DrawBlended(target, src, x, y, {0, 0, src.Width(), src.Height()});
}

void DrawBlended(Bitmap& target, const Bitmap& src, int x, int y, Area part) {
  int sx0, sy0, sx1, sy1;
  if (src.Empty() || !Clip(src, part, sx0, sy0, sx1, sy1)) return;
  // Where the clipped part lands, and that clipped to the target.
  x += sx0 - part.x;
  // Cutting rows off the part's top moves its landing place down equally, so the remaining pixels
  // stay where they were.
  y += sy0 - part.y;
  int x0, y0, x1, y1;
  if (!Clip(target, {x, y, sx1 - sx0, sy1 - sy0}, x0, y0, x1, y1)) return;
  for (int ty = y0; ty < y1; ++ty) {
    const uint32_t* s = src.Row(sy0 + ty - y) + sx0 + (x0 - x);
    uint32_t* d = target.Row(ty) + x0;
    for (int tx = x0; tx < x1; ++tx, ++s, ++d) *d = Blend(*d, *s);
  }
}

void StretchDrawBlended(Bitmap& target, Area area, const Bitmap& src) {
  if (src.Empty() || area.width <= 0 || area.height <= 0) return;
  if (area.width == src.Width() && area.height == src.Height())
    return DrawBlended(target, src, area.x, area.y);
  int x0, y0, x1, y1;
  if (!Clip(target, area, x0, y0, x1, y1)) return;
  for (int ty = y0; ty < y1; ++ty) {
    // Measured from the area's own top, not the clipped one, so clipping does not shift the
    // picture. Two source rows over four target rows give 0, 0, 1, 1.
    int sy = static_cast<int>(static_cast<long long>(ty - area.y) * src.Height() / area.height);
    const uint32_t* srow = src.Row(sy);
    uint32_t* d = target.Row(ty);
    for (int tx = x0; tx < x1; ++tx) {
      int sx = static_cast<int>(static_cast<long long>(tx - area.x) * src.Width() / area.width);
      d[tx] = Blend(d[tx], srow[sx]);
    }
  }
}

Bitmap Crop(const Bitmap& src, Area area) {
  int x0, y0, x1, y1;
  // Nothing in common with the source gives an empty bitmap.
  if (!Clip(src, area, x0, y0, x1, y1)) return {};
  Bitmap out(x1 - x0, y1 - y0);
  for (int y = y0; y < y1; ++y) std::copy(src.Row(y) + x0, src.Row(y) + x1, out.Row(y - y0));
  return out;
}

}  // namespace lumo::gfx
