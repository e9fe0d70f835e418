// GIF decoder: the first image of the file on its logical screen.
#pragma once

#include <cstdint>
#include <span>

#include "gfx/Bitmap.h"
#include "gfx/DecodeError.h"

namespace lumo::gfx {

// True when `bytes` begins with "GIF87a" or "GIF89a".
bool IsGif(std::span<const uint8_t> bytes);

// Decodes the first image of a complete GIF file held in memory into a bitmap
// of the logical screen's size (0xAARRGGBB, straight alpha, rows top to
// bottom). Safe for any byte string: on anything it cannot decode it throws
// DecodeError with a message that starts "GIF: ".
//
// - The image is laid on the screen at its offset; screen pixels it does not
//   cover are transparent black, and a part reaching past the screen is cut
//   off. A screen side given as 0 takes the image's far edge instead.
// - The image's local colour table wins over the global one; a transparent
//   index from the graphic control extension before the image makes those
//   pixels alpha 0 (they keep their table colour). No colour table at all, or
//   a pixel index beyond the table in use, is an error.
// - Interlaced images are put back in row order.
// - LZW: minimum code size 2..8, codes grow to 12 bits, clear codes reset the
//   table, a full table keeps its codes until the next clear. A code beyond
//   the next table entry, image data that ends before every pixel is decoded,
//   or a file that ends inside the image data is an error. Codes after the
//   last pixel, and everything after the first image, are ignored.
// - Screens and images beyond `limits` (DecodeError.h) are refused before
//   any pixel memory is allocated, and so is image data far too short for
//   the image's size.
Bitmap DecodeGif(std::span<const uint8_t> bytes, const PictureLimits& limits = {});

}  // namespace lumo::gfx
