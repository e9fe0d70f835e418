// PNG decoder: every colour type and bit depth, PLTE and tRNS, Adam7, on top
// of libdeflate's one-shot inflate.
#pragma once

#include <cstdint>
#include <span>

#include "gfx/Bitmap.h"
#include "gfx/DecodeError.h"

namespace lumo::gfx {

// True when `bytes` begins with the 8-byte PNG signature.
bool IsPng(std::span<const uint8_t> bytes);

// Decodes a complete PNG file held in memory into 0xAARRGGBB pixels with
// straight alpha, rows top to bottom. Safe for any byte string: on anything
// it cannot decode it throws DecodeError with a message that starts "PNG: ".
//
// What it accepts and how it reads it:
// - Greyscale 1/2/4/8/16, RGB 8/16, palette 1/2/4/8, grey+alpha 8/16, RGBA 8/16;
//   Adam7 interlacing; filter types 0-4.
// - Samples below 8 bits are scaled to 0..255 (v * 255 / (2^depth - 1)).
//   16-bit samples are scaled exactly, v16 * 255 / 65535 = v16 / 257, and
//   the result truncated for colour and rounded up for alpha (so no partly
//   opaque pixel becomes fully transparent). This is what ImageMagick's
//   "-depth 8" gives, checked on all 65536 values of each; taking the high
//   byte (libpng's strip-16) or rounding would differ from it by one on about
//   half of the values.
// - tRNS: for greyscale and RGB, pixels whose samples equal the tRNS colour at
//   full precision (16-bit files: all 16 bits) become transparent (alpha 0);
//   for palette pictures it gives the alpha of the first entries. Like libpng,
//   a tRNS that is malformed or misplaced (wrong length, before PLTE, after
//   IDAT, a second one, on a type with an alpha channel) is ignored.
// - A palette index at or beyond the number of PLTE entries decodes as opaque
//   black, as libpng does.
// - PLTE is required for palette pictures and ignored (as a suggestion) for
//   the others.
// - Every chunk's CRC is checked, ancillary chunks included; a mismatch is an
//   error. Ancillary chunks are otherwise ignored (no gamma or colour
//   management); an unknown critical chunk is an error.
// - IHDR must come first and be valid; IDAT chunks must be consecutive; IEND
//   is required; bytes after IEND are ignored.
// - The zlib stream must inflate to exactly the filtered scanlines the header
//   calls for and end with a valid checksum: too little, too much, corrupt or
//   truncated data is an error. It is inflated in one call into a buffer of
//   the filtered size, which the rows are then unfiltered in. Bytes after the end of the zlib
//   stream inside the last IDAT are ignored.
// - Pictures beyond `limits` (DecodeError.h) are refused before any pixel
//   memory is allocated, and so is image data too short to inflate to the
//   declared size (deflate expands at most 1032:1).
//   A failed pixel allocation is reported as a DecodeError too.
Bitmap DecodePng(std::span<const uint8_t> bytes, const PictureLimits& limits = {});

}  // namespace lumo::gfx
