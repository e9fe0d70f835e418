/*
 * Plays WinInet with numbered handle records instead of a network. A length query goes through
 * Open, Connect, OpenRequest, SendRequest and QueryContentLength and is answered from `heads`; a
 * download goes through Open, OpenUrl and ReadFile and is answered from `urls`. Handles point
 * straight at entries of those maps, so an entry must not be erased while a handle uses it. Fault
 * switches act after a call is recorded, so a failed attempt still shows in the records.
 */
#include "fake/FakeWinInet.h"

#include <algorithm>
#include <cstring>

namespace lumo::fake {

namespace {
constexpr int32_t kInvalidHandle = 6;             // ERROR_INVALID_HANDLE
constexpr int32_t kHeaderNotFound = 12150;        // ERROR_HTTP_HEADER_NOT_FOUND
constexpr int32_t kIncorrectHandleState = 12019;  // ERROR_INTERNET_INCORRECT_HANDLE_STATE
constexpr int32_t kNameNotResolved = 12007;       // ERROR_INTERNET_NAME_NOT_RESOLVED

std::string PercentDecode(const std::string& s) {
  std::string out;
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < s.size(); ++i) {
    // Both digits must be there, or the percent sign is copied as it stands. "%41" gives 4 * 16 +
    // 1 = 65, "A", while "100%" stays unchanged. Output is not decoded again: "%2541" becomes
    // "%41".
    if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}
}  // namespace

net::InetHandle FakeWinInet::New(HandleState state) {
  // Numbers are not reused, so a closed handle stays invalid instead of reaching a newer record.
  net::InetHandle h = next_++;
  handles_[h] = std::move(state);
  live.insert(h);
  return h;
}

int32_t FakeWinInet::Open(const std::string& userAgent, net::InetHandle& root) {
  agents.push_back(userAgent);
  root = 0;
  if (openError) return openError;
  root = New({"root", {}, nullptr, 0, false});
  return 0;
}

int32_t FakeWinInet::Connect(net::InetHandle root, const std::string& host, uint16_t port,
                             net::InetHandle& connection) {
  connection = 0;
  if (!handles_.count(root)) return kInvalidHandle;
  connects.push_back(host + ":" + std::to_string(port));
  if (connectError) return connectError;
  connection = New({"connection", host, nullptr, 0, false});
  return 0;
}

int32_t FakeWinInet::OpenRequest(net::InetHandle connection, const std::string& verb,
                                 const std::string& path, net::InetHandle& request) {
  request = 0;
  auto it = handles_.find(connection);
  if (it == handles_.end()) return kInvalidHandle;
  requests.push_back(verb + " " + path);
  if (openRequestError) return openRequestError;
  HandleState state{"request", it->second.host, nullptr, 0, false};
  // Nothing is put between host and path, so the path must bring its leading slash to match. The
  // lookup happens here, once: an entry added later is not seen by this request.
  auto res = heads.find(it->second.host + path);
  if (res != heads.end()) state.resource = &res->second;
  request = New(state);
  return 0;
}

int32_t FakeWinInet::SendRequest(net::InetHandle request) {
  auto it = handles_.find(request);
  if (it == handles_.end()) return kInvalidHandle;
  if (sendError) return sendError;
  // Nothing serves an unknown host: the name does not resolve.
  if (!it->second.resource) {
    bool hostKnown = std::any_of(heads.begin(), heads.end(), [&](const auto& kv) {
      // The slash is part of the comparison, so host "ab.test" is not taken as known because of an
      // entry for "ab.test.org/x". A known host with an unknown path still sends successfully.
      return kv.first.compare(0, it->second.host.size() + 1, it->second.host + "/") == 0;
    });
    if (!hostKnown) return kNameNotResolved;
  }
  it->second.sent = true;
  return 0;
}

int32_t FakeWinInet::QueryContentLength(net::InetHandle request, uint32_t& length) {
  auto it = handles_.find(request);
  if (it == handles_.end()) return kInvalidHandle;
  if (!it->second.sent) return kIncorrectHandleState;
  // An unknown path answers 404 without a length.
  if (!it->second.resource || !it->second.resource->contentLength) return kHeaderNotFound;
  length = *it->second.resource->contentLength;
  return 0;
}

int32_t FakeWinInet::OpenUrl(net::InetHandle root, const std::string& url, net::InetHandle& file) {
  file = 0;
  if (!handles_.count(root)) return kInvalidHandle;
  openedUrls.push_back(url);
  if (openUrlError) return openUrlError;
  auto res = urls.find(url);
  if (res == urls.end()) return kNameNotResolved;
  file = New({"url", {}, &res->second, 0, false});
  return 0;
}

int32_t FakeWinInet::ReadFile(net::InetHandle file, char* buffer, uint32_t size, uint32_t& read) {
  read = 0;
  auto it = handles_.find(file);
  if (it == handles_.end() || !it->second.resource) return kInvalidHandle;
  ++reads;
  HandleState& s = it->second;
  const Resource& r = *s.resource;
  size_t end = r.body.size();
  if (r.breakAfter) {
    // With a 10-byte body, breakAfter 4 and reads of 3, the calls deliver 3 bytes, then 1, then
    // fail. A break point past the end of the body is never reached, and the read ends normally.
    if (s.offset >= *r.breakAfter) return r.readError;
    end = std::min(end, *r.breakAfter);
  }
  // At the end of the body this is 0, and the call succeeds with nothing read, which is how
  // WinInet signals the end of the data.
  size_t n = std::min<size_t>(size, end - s.offset);
  std::memcpy(buffer, r.body.data() + s.offset, n);
  s.offset += n;
  read = static_cast<uint32_t>(n);
  // Runs last, when the record is no longer needed, so the callback may close this very handle. It
  // also runs after the empty read at the end.
  if (onRead) onRead();
  return 0;
}

void FakeWinInet::Close(net::InetHandle handle) {
  auto it = handles_.find(handle);
  if (it == handles_.end()) return;
  // The kind is noted before the erase, which invalidates the iterator. An unknown or already
  // closed handle leaves no record.
  closed.push_back(it->second.kind);
  handles_.erase(it);
  live.erase(handle);
}

bool FakeWinInet::CrackUrl(const std::string& url, std::string& host, std::string& path) {
  size_t scheme = url.find("://");
  if (scheme == std::string::npos || scheme == 0) return false;
  size_t start = scheme + 3;
  size_t end = url.find_first_of("/?#", start);
  std::string authority =
      url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  // The last "@" counts, so one inside a password does not cut the host short: "u:p@x@host:80"
  // leaves "host:80", then "host".
  size_t at = authority.rfind('@');
  if (at != std::string::npos) authority = authority.substr(at + 1);
  size_t colon = authority.find(':');
  host = authority.substr(0, colon);
  if (host.empty()) return false;
  path.clear();
  if (end != std::string::npos && url[end] == '/') {
    // The query is cut off before decoding, so an encoded "%3F" stays in the path as a question
    // mark. Without a slash right after the host the path is empty.
    size_t extra = url.find_first_of("?#", end);
    path = PercentDecode(
        url.substr(end, extra == std::string::npos ? std::string::npos : extra - end));
  }
  return true;
}

std::optional<std::string> FakeWinInet::MessageText(int32_t code) {
  auto it = messages.find(code);
  if (it == messages.end()) return std::nullopt;
  return it->second;
}

}  // namespace lumo::fake
