#include "launcher/banners/lumo.WebUtils.h"

#include <cstdint>
#include <memory>
#include <span>

#include "base/TextUtils.h"
#include "gfx/Gif.h"
#include "gfx/Jpeg.h"
#include "gfx/Png.h"

namespace lumo {

namespace {

std::span<const uint8_t> Bytes(const std::string& stream) {
  return {reinterpret_cast<const uint8_t*>(stream.data()), stream.size()};
}

}  // namespace

std::string DownloadToStream(net::HttpClientFactory& http, const std::string& url) {
  std::unique_ptr<net::HttpClient> client = http.Create(kPictureUserAgent);
  return std::move(client->Get(url).body);
}

void LoadJPEGFromStream(const std::string& stream, gfx::Bitmap& picture) {
  picture = gfx::DecodeJpeg(Bytes(stream));
}

void LoadPNGFromStream(const std::string& stream, gfx::Bitmap& picture) {
  picture = gfx::DecodePng(Bytes(stream));
}

void LoadGIFFromStream(const std::string& stream, gfx::Bitmap& picture) {
  picture = gfx::DecodeGif(Bytes(stream));
}

void LoadPictureFromURL(net::HttpClientFactory& http, const std::string& url,
                        gfx::Bitmap& picture) {
  // The three characters are ASCII whenever they can match, so comparing the
  // last three bytes of the UTF-8 text decides the same way.
  const std::string ending = url.size() > 3 ? url.substr(url.size() - 3) : url;
  const std::string stream = DownloadToStream(http, url);
  if (SameTextAscii(ending, "jpg") || SameTextAscii(ending, "peg"))
    LoadJPEGFromStream(stream, picture);
  else if (SameTextAscii(ending, "png"))
    LoadPNGFromStream(stream, picture);
  else if (SameTextAscii(ending, "gif"))
    LoadGIFFromStream(stream, picture);
}

}  // namespace lumo
