/*
 * Fetches a picture into a string and decodes it from there into a bitmap. LoadPictureFromURL
 * joins the two halves: it downloads, lets the leading bytes pick a decoder and reports failures
 * as exceptions.
 */
#include "launcher/banners/lumo.WebUtils.h"

#include <cstdint>
#include <memory>
#include <span>

#include "gfx/Picture.h"

namespace lumo {

namespace {

// The span only views the string's bytes, so the string must outlive every use of it.
std::span<const uint8_t> Bytes(const std::string& stream) {
  return {reinterpret_cast<const uint8_t*>(stream.data()), stream.size()};
}

}  // namespace

std::string DownloadToStream(net::HttpClientFactory& http, const std::string& url) {
  std::unique_ptr<net::HttpClient> client = http.Create(kPictureUserAgent);
  return std::move(client->Get(url).body);
}

void LoadJPEGFromStream(const std::string& stream, gfx::Bitmap& picture) {
  // Decoding finishes before the assignment starts, so a decoder that throws leaves the old
  // picture in place.
  picture = gfx::DecodeJpeg(Bytes(stream), kBannerPictureLimits);
}

void LoadPNGFromStream(const std::string& stream, gfx::Bitmap& picture) {
  picture = gfx::DecodePng(Bytes(stream), kBannerPictureLimits);
}

void LoadGIFFromStream(const std::string& stream, gfx::Bitmap& picture) {
  picture = gfx::DecodeGif(Bytes(stream), kBannerPictureLimits);
}

void LoadPictureFromURL(net::HttpClientFactory& http, const std::string& url,
                        gfx::Bitmap& picture) {
  const std::string stream = DownloadToStream(http, url);
  switch (gfx::DetectPictureFormat(Bytes(stream))) {
    case gfx::PictureFormat::kJpeg:
      return LoadJPEGFromStream(stream, picture);
    case gfx::PictureFormat::kPng:
      return LoadPNGFromStream(stream, picture);
    case gfx::PictureFormat::kGif:
      return LoadGIFFromStream(stream, picture);
    case gfx::PictureFormat::kUnknown:
      break;
  }
  // Only the unknown format breaks out of the switch to get here; the three known ones return from
  // their case.
  throw gfx::DecodeError(gfx::kUnknownPictureFormat);
}

}  // namespace lumo
