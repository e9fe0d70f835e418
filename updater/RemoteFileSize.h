// The size probe: an HTTP HEAD request through WinInet that reads the
// Content-Length of a file on a server, the address splitter and WinInet's
// error texts.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "net/WinInet.h"

namespace lumo {

// The probe failed; the message names the step, the system's code and its text.
class RemoteFileSizeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr const char* kProbeUserAgent =
    "Mozilla/5.001 (windows; U; NT4.0; en-US; rv:1.0) Gecko/25250101";

struct UrlParts {
  std::string host, path;
};

// Host name and path of an address (escape sequences decoded); scheme, port,
// user, password, query and fragment are dropped. Both empty when the address
// cannot be split.
UrlParts SplitUrl(net::WinInetApi& inet, const std::string& address);

// The system's message for a WinInet (or system) error code, without trailing
// blanks, control characters and full stops; empty when there is none.
std::string WinInetErrorText(net::WinInetApi& inet, int32_t code);

// Sends HEAD for the address's path to its host on port 80, always (the
// address's scheme and port are not used), and answers the Content-Length
// header, whatever the status. Throws RemoteFileSizeError on any failure:
//   "InternetOpen Error %d Description %s", "InternetConnect Error ...",
//   "HttpOpenRequest Error ..." (opening or sending), "HttpQueryInfo Error ...".
// Every handle obtained is closed, in reverse order, on every path.
int32_t GetRemoteFileSize(net::WinInetApi& inet, const std::string& address);

// Owns one WinInet handle; closes it when destroyed.
class InetHandleOwner {
 public:
  explicit InetHandleOwner(net::WinInetApi& inet, net::InetHandle handle = 0)
      : inet_(inet), handle_(handle) {}
  ~InetHandleOwner() {
    if (handle_) inet_.Close(handle_);
  }
  InetHandleOwner(const InetHandleOwner&) = delete;
  InetHandleOwner& operator=(const InetHandleOwner&) = delete;

  net::InetHandle get() const { return handle_; }
  // Where a WinInet call writes a new handle (any previous one is closed first).
  net::InetHandle& Receive() {
    if (handle_) inet_.Close(handle_);
    handle_ = 0;
    return handle_;
  }
  // Closes now.
  void Close() {
    if (handle_) inet_.Close(handle_);
    handle_ = 0;
  }

 private:
  net::WinInetApi& inet_;
  net::InetHandle handle_;
};

}  // namespace lumo
