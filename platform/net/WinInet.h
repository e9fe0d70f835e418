// The few WinInet calls the updater makes itself: a HEAD request for a size,
// a plain download by address, the address splitter and the library's error
// texts.
//
// Each call mirrors one WinInet function and reports failure by the system's
// error code, read right after the failing call (0 means success), so the
// portable code maps errors to messages itself. Handles are opaque numbers;
// every handle a call hands out must be given back to Close. The real
// implementation is platform/win32, part of the Platform; native tests use
// platform/fake/FakeWinInet. Text is UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace lumo::net {

using InetHandle = uintptr_t;  // 0 is no handle

class WinInetApi {
 public:
  virtual ~WinInetApi() = default;

  // InternetOpen with the system's preconfigured proxy settings, no proxy
  // name or bypass list, no flags.
  virtual int32_t Open(const std::string& userAgent, InetHandle& root) = 0;
  // InternetConnect for the HTTP service, no user name or password, no flags.
  virtual int32_t Connect(InetHandle root, const std::string& host, uint16_t port,
                          InetHandle& connection) = 0;
  // HttpOpenRequest: default HTTP version, no referrer, no accepted types, no flags.
  virtual int32_t OpenRequest(InetHandle connection, const std::string& verb,
                              const std::string& path, InetHandle& request) = 0;
  // HttpSendRequest with no additional headers and no body.
  virtual int32_t SendRequest(InetHandle request) = 0;
  // HttpQueryInfo of Content-Length as a number (header index 0).
  virtual int32_t QueryContentLength(InetHandle request, uint32_t& length) = 0;
  // InternetOpenUrl with no additional headers and no flags.
  virtual int32_t OpenUrl(InetHandle root, const std::string& url, InetHandle& file) = 0;
  // InternetReadFile of up to `size` bytes; `read` 0 at the end of the data.
  virtual int32_t ReadFile(InetHandle file, char* buffer, uint32_t size, uint32_t& read) = 0;
  virtual void Close(InetHandle handle) = 0;

  // InternetCrackUrl, decoding escape sequences, with room for a scheme of
  // 32, a host of 256, a user name and a password of 128, a path of 2048 and
  // an extra part of 1024 characters (terminators included). False when the
  // address cannot be split.
  virtual bool CrackUrl(const std::string& url, std::string& host, std::string& path) = 0;
  // The message for `code` from WinInet's message table, then the system's,
  // as the system gives it (trailing line break included); nullopt when
  // neither has one.
  virtual std::optional<std::string> MessageText(int32_t code) = 0;
};

}  // namespace lumo::net
