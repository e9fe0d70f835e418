// Pictures from the web: the download of one address into memory and its
// decoding by the address's ending.
#pragma once

#include <string>

#include "gfx/Bitmap.h"
#include "net/HttpClient.h"

namespace lumo {

// The user agent of the picture downloads.
inline constexpr char kPictureUserAgent[] = "LUMOLauncher";

// GETs `url` with a fresh client from `http` (released in every case) and
// returns the whole body, which the caller owns. Raises net::HttpError when
// no reply came, the reply has an error status (400 or above), the transfer
// broke off or the body exceeds the client's limit; nothing is returned then.
std::string DownloadToStream(net::HttpClientFactory& http, const std::string& url);

// Decode the whole stream as one format and put the result in `picture`
// (which keeps its own copy). gfx::DecodeError when the stream is not a good
// picture of that format; `picture` is then unchanged.
void LoadJPEGFromStream(const std::string& stream, gfx::Bitmap& picture);
void LoadPNGFromStream(const std::string& stream, gfx::Bitmap& picture);
void LoadGIFFromStream(const std::string& stream, gfx::Bitmap& picture);

// Downloads `url` (always, whatever it ends with), then decodes it by the
// last three characters of the address, compared without regard to case:
// "jpg" or "peg" as JPEG, "png" as PNG, "gif" as GIF. Any other ending (a
// query after the file name, say) decodes nothing and leaves `picture` as it
// was, with no error. The content is not sniffed: a PNG named .jpg fails as
// a JPEG. Download and decoder errors pass to the caller.
void LoadPictureFromURL(net::HttpClientFactory& http, const std::string& url, gfx::Bitmap& picture);

}  // namespace lumo
