// A small synchronous HTTP client.
//
// A client is one session with its user agent; Send blocks the calling thread
// until the whole answer is in or the exchange failed. Every failure raises
// HttpError with a message in the manner of the client's error text:
//   - no connection (name not resolved, refused, timed out): the system's text;
//   - an error status, as the request's status rule decides: the status
//     line, e.g. "HTTP/1.1 404 Not Found"; HttpError::Status() then tells it;
//   - a broken transfer (a read failed: the system's text; or fewer bytes
//     came than the Content-Length announced: "Transfer broken: ...");
//   - a body above the request's limit (16 MiB unless set): refused, before
//     reading when the Content-Length announces it, else once it is passed.
// The Windows implementation is WinInet (platform/win32/HttpClientWin.cpp);
// native tests use platform/fake/FakeHttp.h, scripted per URL.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/TextUtils.h"

namespace lumo::net {

class HttpError : public std::runtime_error {
 public:
  explicit HttpError(const std::string& message, int status = 0)
      : std::runtime_error(message), status_(status) {}
  // The answer's status when the failure is an error status, else 0.
  int Status() const { return status_; }

 private:
  int status_;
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
  std::string body;        // raw bytes; empty for HEAD
  std::optional<std::string> Header(std::string_view name) const {
    return FindHeader(headers, name);
  }
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;

  // Sends the request and reads the whole answer (see the failures above).
  // The system's cache is bypassed: every request goes to the server.
  virtual HttpResponse Send(const HttpRequest& request) = 0;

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

// The rules every implementation applies while it reads an answer, so that
// the real client and the fakes fail alike. Each raises HttpError.

// An error status under the request's rule: checked as soon as the status is
// known, before the body.
inline void CheckStatus(int status, const std::string& statusText, StatusRule rule) {
  if (rule == StatusRule::kAnyStatus) return;
  if (status < (rule == StatusRule::kErrorFrom500 ? 500 : 400)) return;
  std::string line = "HTTP/1.1 " + std::to_string(status);
  if (!statusText.empty()) line += " " + statusText;
  throw HttpError(line, status);
}

// A body (announced or received so far) larger than the request allows.
inline void CheckBodySize(uint64_t bytes, const HttpRequest& request) {
  if (bytes > request.maxBodyBytes)
    throw HttpError("Response too large: " + std::to_string(bytes) + " bytes, the limit is " +
                    std::to_string(request.maxBodyBytes));
}

// The announced Content-Length, when the answer has a readable one.
inline std::optional<uint64_t> ContentLength(const HttpResponse& response) {
  auto text = response.Header("Content-Length");
  if (!text || text->empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : *text) {
    if (c < '0' || c > '9' || value > (UINT64_MAX - 9) / 10) return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return value;
}

// After the last read: a body shorter (or longer) than announced is a broken transfer.
inline void CheckComplete(const HttpRequest& request, const HttpResponse& response) {
  if (request.method == "HEAD") return;
  auto announced = ContentLength(response);
  if (announced && *announced != response.body.size())
    throw HttpError("Transfer broken: received " + std::to_string(response.body.size()) + " of " +
                    std::to_string(*announced) + " bytes");
}

}  // namespace lumo::net
