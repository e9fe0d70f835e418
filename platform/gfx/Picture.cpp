/*
 * Tells a file's format from its leading bytes through the decoders' own signature checks, then
 * passes the bytes and limits unchanged to the matching decoder.
 */
#include "gfx/Picture.h"

namespace lumo::gfx {

PictureFormat DetectPictureFormat(std::span<const uint8_t> bytes) {
  if (IsPng(bytes)) return PictureFormat::kPng;
  if (IsJpeg(bytes)) return PictureFormat::kJpeg;
  if (IsGif(bytes)) return PictureFormat::kGif;
  return PictureFormat::kUnknown;
}

Bitmap DecodePicture(std::span<const uint8_t> bytes, const PictureLimits& limits) {
  switch (DetectPictureFormat(bytes)) {
    case PictureFormat::kPng:
      return DecodePng(bytes, limits);
    case PictureFormat::kJpeg:
      return DecodeJpeg(bytes, limits);
    case PictureFormat::kGif:
      return DecodeGif(bytes, limits);
    case PictureFormat::kUnknown:
      break;
  }
  // Only kUnknown gets here, because each recognised format returns from the switch.
  throw DecodeError(kUnknownPictureFormat);
}

}  // namespace lumo::gfx
