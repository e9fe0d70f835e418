/*
 * Carries one request through a transport and applies the client's rules to what comes back. Send
 * repeats the exchange while answers redirect, adjusting its own copy of the request between hops,
 * then judges the last answer's status and reads its body block by block. The checks report by
 * throwing HttpError, while the address helpers only turn one string into another. Order matters:
 * the status is judged first, then the announced size, and only then is the body read.
 */
#include "net/HttpClient.h"

#include <algorithm>
#include <vector>

#include "base/Decimal.h"
#include "sys/Env.h"

namespace lumo::net {

namespace {

// Other 3xx answers, such as 304, are not followed and go through the status rule like a final
// answer.
bool IsRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

TransportClient::TransportClient(std::unique_ptr<HttpTransport> transport, sys::Clock& clock)
    : transport_(std::move(transport)), clock_(clock) {}

HttpResponse TransportClient::Send(const HttpRequest& request) {
  const uint32_t start = clock_.TickCount();
  const auto checkTimeLimit = [&] {
    // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 gives
    // 32 ms.
    if (request.timeLimitMs != 0 && clock_.TickCount() - start > request.timeLimitMs) {
      throw HttpError::System(
          HttpStep::kRead, kErrTimeout,
          "The exchange took more than " + std::to_string(request.timeLimitMs) + " ms", "Read");
    }
  };
  HttpRequest hop = request;  // the method and body change on a 303
  // The wire points at hop, so a method or body changed below is what the next Open sends.
  WireRequest wire{&hop, PercentEncodeAddress(request.url), request.port};
  std::unique_ptr<HttpExchange> exchange;
  for (int followed = 0;; ++followed) {
    exchange = transport_->Open(wire);
    checkTimeLimit();
    const HttpResponse& head = exchange->Head();
    if (head.status < 100) {
      // The connection ended before a status line came (a reset one, say).
      std::string text = transport_->ErrorText(kErrInvalidResponse);
      throw HttpError::System(HttpStep::kSend, kErrInvalidResponse,
                              text.empty() ? "No reply from the server" : text, "HttpSendRequest");
    }
    auto location = head.Header("Location");
    // A redirect status without a usable Location ends the loop and is treated as the final
    // answer.
    if (!IsRedirect(head.status) || !location || location->empty()) break;
    // followed counts redirects already taken, so ten are followed and the eleventh throws.
    if (followed == kMaxRedirects)
      throw HttpError::System(HttpStep::kRedirect, kErrRedirectFailed,
                              "Too many redirects: more than " + std::to_string(kMaxRedirects),
                              "Redirect");
    // Relative addresses resolve against the current hop, not the address first requested.
    std::string next = ResolveLocation(wire.url, *location);
    std::string scheme = UrlScheme(next);
    if (scheme != "http" && scheme != "https")
      throw HttpError::System(HttpStep::kRedirect, kErrRedirectFailed,
                              "Redirect to a " +
                                  (scheme.empty() ? std::string("scheme-less") : scheme + ":") +
                                  " address refused: only http and https are followed",
                              "Redirect");
    // 307 and 308 keep method and body; 301 and 302 turn only a POST into a GET.
    if (head.status == 303 || (head.status <= 302 && hop.method == "POST")) {
      hop.method = "GET";
      hop.body.clear();
    }
    // head refers into this exchange and must not be used past this point.
    exchange.reset();
    wire.url = PercentEncodeAddress(next);
    // The port override holds for the first address only.
    wire.port = 0;
  }

  HttpResponse response = exchange->Head();
  CheckStatus(response.status, response.statusText, request.statusRule);
  // A HEAD answer may announce a length without sending a body, which the comparison at the end
  // would take for a broken transfer.
  if (hop.method == "HEAD") return response;

  const std::optional<uint64_t> announced = ContentLength(response);
  if (announced) CheckBodySize(*announced, request);
  TransferWatch watch(start);
  // At least one byte, because a read of size zero would look like the end of the body.
  std::vector<char> buffer(std::max<size_t>(request.readSize, 1));
  uint64_t total = 0;
  for (;;) {
    const size_t got = exchange->Read(buffer.data(), buffer.size());
    if (got > 0) {
      total += got;
      // Checked before the block is handed on, so onBody never receives the block that passes the
      // limit.
      CheckBodySize(total, request);
      if (request.onBody)
        request.onBody(std::string_view(buffer.data(), got));
      else
        response.body.append(buffer.data(), got);
    }
    if (request.afterRead) request.afterRead();
    // Leaving here spares a body that is already complete from the time checks.
    if (got == 0) break;
    checkTimeLimit();
    watch.Check(got, clock_.TickCount());
  }
  if (announced && *announced != total)
    throw HttpError("Transfer broken: received " + std::to_string(total) + " of " +
                        std::to_string(*announced) + " bytes",
                    0, HttpStep::kRead);
  return response;
}

void TransferWatch::Check(size_t got, uint32_t tick) {
  if (tick - lastData_ > kStallMs)
    throw HttpError::System(HttpStep::kRead, kErrTimeout,
                            "No data received for " + std::to_string(kStallMs / 1000) + " s",
                            "Read");
  lastData_ = tick;
  total_ += got;
  const uint32_t elapsed = tick - start_;
  // Cross-multiplied in 64 bits to avoid division: at 60000 ms the total must have reached 245760
  // bytes.
  if (elapsed >= kSlowAfterMs && total_ * 1000 < kMinBytesPerSecond * elapsed)
    throw HttpError::System(HttpStep::kRead, kErrTimeout,
                            "Transfer too slow: " + std::to_string(total_) + " bytes in " +
                                std::to_string(elapsed / 1000) + " s, less than " +
                                std::to_string(kMinBytesPerSecond / 1024) + " KiB/s",
                            "Read");
}

void CheckStatus(int status, const std::string& statusText, StatusRule rule) {
  if (rule == StatusRule::kAnyStatus) return;
  if (status < (rule == StatusRule::kErrorFrom500 ? 500 : 400)) return;
  std::string line = "HTTP/1.1 " + std::to_string(status);
  if (!statusText.empty()) line += " " + statusText;
  throw HttpError(line, status, HttpStep::kStatus);
}

void CheckBodySize(uint64_t bytes, const HttpRequest& request) {
  // A body of exactly the limit passes.
  if (bytes > request.maxBodyBytes)
    throw HttpError("Response too large: " + std::to_string(bytes) + " bytes, the limit is " +
                        std::to_string(request.maxBodyBytes),
                    0, HttpStep::kRead);
}

std::optional<uint64_t> ContentLength(const HttpResponse& response) {
  auto text = response.Header("Content-Length");
  if (!text) return std::nullopt;
  return ParseDecimal(*text, UINT64_MAX, LeadingZeros::kAllowed);
}

std::string UrlScheme(const std::string& url) {
  size_t colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return {};
  std::string scheme;
  for (size_t i = 0; i < colon; ++i) {
    const char c = url[i];
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    // Any other character before the colon means there is no scheme: "img/a:b" gives an empty
    // result because of the slash.
    if (!alpha && (i == 0 || !other)) return {};
    scheme += AsciiLower(c);
  }
  return scheme;
}

std::string PercentEncodeAddress(std::string_view url) {
  std::string out;
  out.reserve(url.size());
  for (const char ch : url) {
    const auto c = static_cast<unsigned char>(ch);
    // "%" is left alone, so encoding an already encoded address changes nothing.
    if (c <= 0x20 || c >= 0x7F)
      AppendPercent(out, c);
    else
      out += ch;
  }
  return out;
}

std::string ResolveLocation(const std::string& base, const std::string& location) {
  if (!UrlScheme(location).empty()) return location;
  const size_t schemeEnd = base.find("://");
  if (schemeEnd == std::string::npos) return location;
  if (location.starts_with("//")) return base.substr(0, schemeEnd + 1) + location;
  size_t pathStart = base.find_first_of("/?#", schemeEnd + 3);
  if (pathStart == std::string::npos) pathStart = base.size();
  const std::string origin = base.substr(0, pathStart);
  if (location.starts_with("/")) return origin + location;
  size_t pathEnd = base.find_first_of("?#", pathStart);
  if (pathEnd == std::string::npos) pathEnd = base.size();
  const std::string path = base.substr(pathStart, pathEnd - pathStart);
  if (location.starts_with("?")) return origin + (path.empty() ? "/" : path) + location;
  const size_t slash = path.rfind('/');
  return origin + (slash == std::string::npos ? "/" : path.substr(0, slash + 1)) + location;
}

}  // namespace lumo::net
