// Drawing one bitmap onto another: the operations the controls paint with.
// Every operation clips to the target, so no call writes outside it.
#pragma once

#include "gfx/Bitmap.h"

namespace lumo::gfx {

struct Area {
  int x = 0, y = 0, width = 0, height = 0;
};

// Fills the area with an opaque colour.
void FillRect(Bitmap& target, Area area, uint32_t argb);
// Draws `src` with its top-left at x,y, blending by the source's alpha.
void DrawBlended(Bitmap& target, const Bitmap& src, int x, int y);
// Draws the part `part` of `src` (clipped to it) with the part's top-left at
// x,y: a cropped draw that makes no copy.
void DrawBlended(Bitmap& target, const Bitmap& src, int x, int y, Area part);
// Draws `src` scaled to the area (nearest sample), blending by alpha.
void StretchDrawBlended(Bitmap& target, Area area, const Bitmap& src);
// Copies a part of `src` (clipped) into a new bitmap.
Bitmap Crop(const Bitmap& src, Area area);

}  // namespace lumo::gfx
