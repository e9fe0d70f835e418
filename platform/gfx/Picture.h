// The picture formats in one place: telling them apart by content and
// decoding whichever one a file holds.
//
// Callers that know the format decode with DecodePng (Png.h), DecodeJpeg
// (Jpeg.h) or DecodeGif (Gif.h) directly, and resample with ResampleLanczos3
// (Resample.h); every decoder returns 0xAARRGGBB pixels with straight alpha
// and throws DecodeError on bad input.
#pragma once

#include <cstdint>
#include <span>

#include "gfx/Bitmap.h"
#include "gfx/DecodeError.h"
#include "gfx/Gif.h"
#include "gfx/Jpeg.h"
#include "gfx/Png.h"
#include "gfx/Resample.h"

namespace lumo::gfx {

enum class PictureFormat { kUnknown, kPng, kJpeg, kGif };

// The DecodeError message for bytes that are none of the formats.
inline constexpr char kUnknownPictureFormat[] =
    "unknown picture format (no PNG, JPEG or GIF signature)";

// The format whose signature `bytes` begins with.
PictureFormat DetectPictureFormat(std::span<const uint8_t> bytes);

// Decodes a PNG, JPEG or GIF file, chosen by its content (not its name),
// within `limits`. Throws DecodeError for a file of none of these formats.
Bitmap DecodePicture(std::span<const uint8_t> bytes, const PictureLimits& limits = {});

}  // namespace lumo::gfx
