// A small synchronous HTTP client.
//
// A client is one session with its user agent; Send blocks the calling thread
// until the whole answer is in or the exchange failed. Every request goes to
// the server (the system's cache is neither read nor written), within time
// limits, and redirects are followed by this code, not the system's library.
// Every failure raises HttpError, which names the failing step and, where
// the system gave one, its error code and text:
//   - no connection (name not resolved, refused, timed out): the system's text;
//   - no reply at all (the connection closed before a status line came);
//   - a redirect that cannot be followed: more than kMaxRedirects, or to an
//     address that is not http:// or https://;
//   - an error status, as the request's status rule decides: the status
//     line, e.g. "HTTP/1.1 404 Not Found"; HttpError::Status() then tells it;
//   - a broken transfer (a read failed: the system's text; or fewer bytes
//     came than the Content-Length announced: "Transfer broken: ...");
//   - a stalled or too slow transfer (see TransferWatch below);
//   - a body above the request's limit (16 MiB unless set): refused, before
//     reading when the Content-Length announces it, else once it is passed.
//
// The rules are portable code (TransportClient over an HttpTransport): the
// Windows transport is WinInet (platform/win32/HttpClientWin.cpp), native
// tests use the scripted server of platform/fake/FakeHttp.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/TextUtils.h"

namespace lumo::sys {
class Clock;
}

namespace lumo::net {

// The step of an exchange that failed, in the order they happen.
enum class HttpStep {
  kOpen,      // the session (user agent, proxy settings) could not be opened
  kConnect,   // the connection to the host
  kSend,      // opening and sending the request, up to the answer's status line
  kRedirect,  // a redirect that is not followed
  kStatus,    // an error status under the request's status rule
  kRead,      // reading the body: a failed read, a time limit, a broken or oversized body
};

// WinInet's error codes that the portable rules report themselves.
inline constexpr uint32_t kErrTimeout = 12002;          // ERROR_INTERNET_TIMEOUT
inline constexpr uint32_t kErrInternal = 12004;         // ERROR_INTERNET_INTERNAL_ERROR
inline constexpr uint32_t kErrHeaderNotFound = 12150;   // ERROR_HTTP_HEADER_NOT_FOUND
inline constexpr uint32_t kErrInvalidResponse = 12152;  // ERROR_HTTP_INVALID_SERVER_RESPONSE
inline constexpr uint32_t kErrRedirectFailed = 12156;   // ERROR_HTTP_REDIRECT_FAILED

class HttpError : public std::runtime_error {
 public:
  // `message` is what() and, unless `reason` is given, Reason() too.
  explicit HttpError(const std::string& message, int status = 0, HttpStep step = HttpStep::kSend,
                     uint32_t code = 0, std::optional<std::string> reason = std::nullopt)
      : std::runtime_error(message),
        status_(status),
        step_(step),
        code_(code),
        reason_(reason ? std::move(*reason) : message) {}
  // A failure of the system's call `call` with its error code and text:
  // what() is "reason (code)", or "<call> failed (code)" without a text.
  static HttpError System(HttpStep step, uint32_t code, const std::string& reason,
                          std::string_view call) {
    return HttpError((reason.empty() ? std::string(call) + " failed" : reason) + " (" +
                         std::to_string(code) + ")",
                     0, step, code, reason);
  }

  // The answer's status when the failure is an error status, else 0.
  int Status() const { return status_; }
  HttpStep Step() const { return step_; }
  // The system's error code; 0 when there is none.
  uint32_t Code() const { return code_; }
  // The system's text for the code (or this client's own reason), without
  // the code; may be empty.
  const std::string& Reason() const { return reason_; }

 private:
  int status_;
  HttpStep step_;
  uint32_t code_;
  std::string reason_;
};

struct HttpHeader {
  std::string name, value;
  bool operator==(const HttpHeader&) const = default;
};
using HttpHeaders = std::vector<HttpHeader>;

// The first header of that name (names compare without regard to ASCII case).
inline std::optional<std::string> FindHeader(const HttpHeaders& headers, std::string_view name) {
  for (const auto& h : headers)
    if (SameTextAscii(h.name, name)) return h.value;
  return std::nullopt;
}

inline constexpr size_t kDefaultMaxBodyBytes = size_t{16} << 20;  // 16 MiB
inline constexpr size_t kDefaultReadSize = size_t{64} << 10;      // 64 KiB
inline constexpr int kMaxRedirects = 10;

// Which answers count as failures, by their status.
enum class StatusRule {
  kAnyStatus,     // every answer is read, whatever its status (an error page too)
  kErrorFrom400,  // 400 or above is an error
  kErrorFrom500,  // 500 or above is an error; a 4xx answer is read like any other
};

struct HttpRequest {
  std::string method = "GET";  // "GET", "HEAD", "POST"
  std::string url;             // absolute http:// or https:// address
  HttpHeaders headers;         // sent in addition to the client's own
  std::string body;            // sent as is (POST); empty for GET and HEAD
  StatusRule statusRule = StatusRule::kErrorFrom400;
  size_t maxBodyBytes = kDefaultMaxBodyBytes;
  // The user agent of this request; empty: the client's.
  std::string userAgent;
  // Non-zero: the address's host is asked over plain HTTP on this port,
  // whatever the address's scheme and port say. Redirects go where they say.
  uint16_t port = 0;
  // When set, the body is handed here block by block as it comes, and not
  // kept in the response. Whatever it throws ends the exchange and reaches
  // the caller of Send unchanged.
  std::function<void(std::string_view block)> onBody;
  // When set, runs after every read of the body, the last (empty) one too.
  std::function<void()> afterRead;
  // The most bytes one read asks for.
  size_t readSize = kDefaultReadSize;
  // Non-zero: the whole exchange, redirects and body included, fails with a
  // timeout once this many milliseconds passed since it began, and no step of
  // it (connecting, sending, waiting for an answer) waits longer.
  uint32_t timeLimitMs = 0;

  // A request with the defaults above but for these. (GCC 12 warns about
  // designated initializers that leave members out, so requests are built
  // from here and then adjusted.)
  static HttpRequest Of(std::string method, std::string url, HttpHeaders headers = {},
                        std::string body = {}) {
    HttpRequest r;
    r.method = std::move(method);
    r.url = std::move(url);
    r.headers = std::move(headers);
    r.body = std::move(body);
    return r;
  }
};

struct HttpResponse {
  int status = 0;
  std::string statusText;  // "OK", "Not Found"
  HttpHeaders headers;     // in the order received
  std::string body;        // raw bytes; empty for HEAD and when streamed to onBody
  std::optional<std::string> Header(std::string_view name) const {
    return FindHeader(headers, name);
  }
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;

  // Sends the request and reads the whole answer (see the failures above).
  virtual HttpResponse Send(const HttpRequest& request) = 0;
  // The system's text for an error code, as HttpError::Reason gives it;
  // empty when it has none.
  virtual std::string ErrorText(uint32_t /*code*/) { return {}; }

  // The plain forms, with the default status rule (400 or above is an error).
  HttpResponse Get(const std::string& url, HttpHeaders headers = {}) {
    return Send(HttpRequest::Of("GET", url, std::move(headers)));
  }
  HttpResponse Head(const std::string& url, HttpHeaders headers = {}) {
    return Send(HttpRequest::Of("HEAD", url, std::move(headers)));
  }
  HttpResponse Post(const std::string& url, std::string body, HttpHeaders headers = {}) {
    return Send(HttpRequest::Of("POST", url, std::move(headers), std::move(body)));
  }
};

// Makes clients. Creating one never fails: a session that cannot be opened
// makes every Send of that client raise.
class HttpClientFactory {
 public:
  virtual ~HttpClientFactory() = default;
  virtual std::unique_ptr<HttpClient> Create(const std::string& userAgent) = 0;
};

// ---------------------------------------------------------------------------
// The wire underneath: one exchange at a time, as the system's library makes
// it, with no rule applied (no redirect followed, no status judged).

// Where one exchange goes.
struct WireRequest {
  const HttpRequest* request = nullptr;  // method, headers, body, user agent
  std::string url;                       // the address of this hop
  uint16_t port = 0;                     // non-zero: plain HTTP on this port
};

// An answer whose status line and headers are in; the body is read from it.
class HttpExchange {
 public:
  virtual ~HttpExchange() = default;
  // The status (0 when the answer had no status line), its text and headers.
  virtual const HttpResponse& Head() const = 0;
  // Reads up to `size` bytes of the body; 0 at its end. Throws HttpError
  // (step kRead) when a read fails, a time-out of the system included.
  virtual size_t Read(char* buffer, size_t size) = 0;
};

class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  // Connects, sends and waits for the answer's head. Throws HttpError with
  // the failing step (kOpen, kConnect, kSend) and the system's code and text.
  virtual std::unique_ptr<HttpExchange> Open(const WireRequest& wire) = 0;
  // The system's text for an error code; empty when it has none.
  virtual std::string ErrorText(uint32_t code) = 0;
};

// An HttpClient that applies every rule above to the exchanges of a
// transport, timing transfers on `clock`.
class TransportClient : public HttpClient {
 public:
  TransportClient(std::unique_ptr<HttpTransport> transport, sys::Clock& clock);
  HttpResponse Send(const HttpRequest& request) override;
  std::string ErrorText(uint32_t code) override { return transport_->ErrorText(code); }

 private:
  std::unique_ptr<HttpTransport> transport_;
  sys::Clock& clock_;
};

// ---------------------------------------------------------------------------
// The rules, each raising HttpError.

// Time limits of a body's transfer, from the start of the request: it fails
// when nothing came for kStallMs, or when after kSlowAfterMs its average
// since the start is below kMinBytesPerSecond.
class TransferWatch {
 public:
  static constexpr uint32_t kStallMs = 30000;
  static constexpr uint32_t kSlowAfterMs = 60000;
  static constexpr uint64_t kMinBytesPerSecond = 4096;

  explicit TransferWatch(uint32_t startTick) : start_(startTick), lastData_(startTick) {}
  // After each read: `got` bytes came, and now is `tick`.
  void Check(size_t got, uint32_t tick);

 private:
  uint32_t start_, lastData_;
  uint64_t total_ = 0;
};

// An error status under the request's rule: checked as soon as the status is
// known, before the body.
void CheckStatus(int status, const std::string& statusText, StatusRule rule);

// A body (announced or received so far) larger than the request allows.
void CheckBodySize(uint64_t bytes, const HttpRequest& request);

// The announced Content-Length, when the answer has a readable one.
std::optional<uint64_t> ContentLength(const HttpResponse& response);

// The address a redirect's Location names, resolved against `base` (an
// absolute http(s) address): absolute, scheme-relative ("//host/x"),
// absolute-path ("/x") and relative ("x") forms.
std::string ResolveLocation(const std::string& base, const std::string& location);

// The scheme of an absolute address, lower case ("http"); empty when it has none.
std::string UrlScheme(const std::string& url);

// The address as it goes on the wire, the way a browser makes a URI of it:
// each byte of a non-ASCII character (UTF-8) and of a space or control
// character becomes "%" and two upper-case hexadecimal digits; everything
// else, escapes already present included, stays as given
// ("http://h/img/배너 1.png" -> "http://h/img/%EB%B0%B0%EB%84%88%201.png").
// Send does this to every address it requests, so the system's library is
// never handed a character it would convert to its own code page.
std::string PercentEncodeAddress(std::string_view url);

}  // namespace lumo::net
