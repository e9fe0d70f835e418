// Pictures from the web: the download of one address into memory and its
// decoding by what the download holds.
#pragma once

#include <string>

#include "gfx/Bitmap.h"
#include "gfx/DecodeError.h"
#include "net/HttpClient.h"

namespace lumo {

// The user agent of the picture downloads.
inline constexpr char kPictureUserAgent[] = "LUMOLauncher";

// What a banner picture may be: more is never shown (the banners are 350
// pixels wide) and costs a 32-bit process memory it may not have. Checked
// from the picture's header, before any pixel memory is taken.
inline constexpr gfx::PictureLimits kBannerPictureLimits{4096, uint64_t{16} << 20};

// GETs `url` with a fresh client from `http` (released in every case) and
// returns the whole body, which the caller owns. The client sends the
// address percent-encoded where it is not ASCII (net::PercentEncodeAddress).
// Raises net::HttpError when no reply came, the reply has an error status
// (400 or above), the transfer broke off or the body exceeds the client's
// limit; nothing is returned then.
std::string DownloadToStream(net::HttpClientFactory& http, const std::string& url);

// Decode the whole stream as one format, within kBannerPictureLimits, and put
// the result in `picture` (which keeps its own copy). gfx::DecodeError when
// the stream is not a good picture of that format or is too large; `picture`
// is then unchanged.
void LoadJPEGFromStream(const std::string& stream, gfx::Bitmap& picture);
void LoadPNGFromStream(const std::string& stream, gfx::Bitmap& picture);
void LoadGIFFromStream(const std::string& stream, gfx::Bitmap& picture);

// Downloads `url`, then decodes it by its content: the PNG, JPEG or GIF
// signature at its start picks the loader, whatever the address ends with
// (a query after the file name, a name in another format). Content of none
// of the three is a gfx::DecodeError. Download and decoder errors pass to the
// caller; `picture` is then unchanged.
void LoadPictureFromURL(net::HttpClientFactory& http, const std::string& url, gfx::Bitmap& picture);

}  // namespace lumo
