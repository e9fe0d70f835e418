// The size probe: an HTTP HEAD request that reads the Content-Length of a
// file on a server.
#pragma once

#include <cstdint>
#include <string>

#include "net/HttpClient.h"

namespace lumo {

inline constexpr const char* kProbeUserAgent =
    "Mozilla/5.001 (windows; U; NT4.0; en-US; rv:1.0) Gecko/25250101";
inline constexpr uint16_t kProbePort = 80;

// Sends HEAD for the address (its query and fragment left out) with the
// probe's user agent, to its host on port 80 over plain HTTP, always (the
// address's scheme and port are not used), and answers the Content-Length
// header, whatever the status, as the signed reading of its low 32 bits.
// Throws package::Failure (network, size probe) on any failure, the message
// naming the step, the system's code and its text:
//   "InternetOpen Error %d Description %s", "InternetConnect Error ...",
//   "HttpOpenRequest Error ..." (opening or sending the request, a redirect
//   that is not followed, no reply), "HttpQueryInfo Error ..." (no
//   Content-Length).
int32_t GetRemoteFileSize(net::HttpClient& http, const std::string& address);

}  // namespace lumo
