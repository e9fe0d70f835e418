// Picture resampling with a Lanczos (windowed sinc) filter.
#pragma once

#include "gfx/Bitmap.h"

namespace lumo::gfx {

// Resamples the whole of `src` to width x height with a separable Lanczos-3
// filter (sinc windowed by sinc, three lobes), up or down in each direction.
//
// - Output pixel i samples the source at (i + 0.5) * scale - 0.5 source
//   pixels, scale = source size / target size, so both pictures' edges line
//   up.
// - When shrinking, the filter is widened by the shrink factor (support
//   3 * scale), so every source pixel contributes; when enlarging it keeps
//   its support of 3.
// - Taps beyond the picture read the nearest edge pixel; the weights of each
//   output pixel are normalised to sum 1.
// - Colours are filtered premultiplied by alpha, so a transparent pixel's
//   colour never bleeds into its neighbours; results are rounded and
//   clamped to 0..255 and returned with straight alpha (a pixel whose alpha
//   comes out 0 is transparent black).
//
// Throws std::invalid_argument when `src` is empty or a target side is not
// positive, and std::length_error for a target beyond kMaxPictureSide /
// kMaxPicturePixels (DecodeError.h).
Bitmap ResampleLanczos3(const Bitmap& src, int width, int height);

}  // namespace lumo::gfx
