#include "gfx/Picture.h"

namespace lumo::gfx {

PictureFormat DetectPictureFormat(std::span<const uint8_t> bytes) {
  if (IsPng(bytes)) return PictureFormat::kPng;
  if (IsJpeg(bytes)) return PictureFormat::kJpeg;
  if (IsGif(bytes)) return PictureFormat::kGif;
  return PictureFormat::kUnknown;
}

Bitmap DecodePicture(std::span<const uint8_t> bytes) {
  switch (DetectPictureFormat(bytes)) {
    case PictureFormat::kPng:
      return DecodePng(bytes);
    case PictureFormat::kJpeg:
      return DecodeJpeg(bytes);
    case PictureFormat::kGif:
      return DecodeGif(bytes);
    case PictureFormat::kUnknown:
      break;
  }
  throw DecodeError("unknown picture format (no PNG, JPEG or GIF signature)");
}

}  // namespace lumo::gfx
