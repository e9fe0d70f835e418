// The HTTP transport on WinInet: one InternetOpenW session per user agent,
// one connection and request per exchange. The rules (redirects, status,
// sizes, time limits of a transfer) are the portable TransportClient's; what
// is here is what only WinInet can do: its cache bypassed, its own redirects
// off, its time limits set, and every failure with its step, code and text.
#include <windows.h>

#include <wininet.h>

#include <map>
#include <string>

#include "base/Lines.h"
#include "net/HttpClient.h"
#include "win32/Handle.h"
#include "win32/Services.h"
#include "win32/Text.h"

namespace lumo::net {

namespace {

using win32::Narrow;
using win32::Widen;

// A WinInet handle, closed on scope exit.
using InternetHandle = win32::UniqueHandle<HINTERNET, &InternetCloseHandle>;

// Time limits of every request: connecting, sending, and each wait for data.
constexpr DWORD kConnectTimeoutMs = 15000;
constexpr DWORD kSendTimeoutMs = 30000;
constexpr DWORD kReceiveTimeoutMs = 30000;

// The text of a WinInet or system error code, trailing blanks and full stops removed.
std::string WinInetErrorText(DWORD code) {
  return win32::ErrorText(code, GetModuleHandleW(L"wininet.dll"));
}

// Raises HttpError for the failing call with the thread's last error, read at
// once. A call that failed without setting one still fails.
[[noreturn]] void Fail(HttpStep step, const char* call) {
  DWORD code = GetLastError();
  if (code == 0) code = ERROR_INTERNET_INTERNAL_ERROR;
  throw HttpError::System(step, code, WinInetErrorText(code), call);
}

void Check(BOOL ok, HttpStep step, const char* call) {
  if (!ok) Fail(step, call);
}

// One header of the answer as text; empty when it is missing.
std::wstring QueryText(HINTERNET request, DWORD info) {
  DWORD size = 0;
  HttpQueryInfoW(request, info, nullptr, &size, nullptr);
  if (size == 0) return {};
  std::wstring buf(size / sizeof(wchar_t) + 1, L'\0');
  if (!HttpQueryInfoW(request, info, buf.data(), &size, nullptr)) return {};
  buf.resize(size / sizeof(wchar_t));
  return buf;
}

// The raw header block "HTTP/1.1 200 OK\r\nName: value\r\n..." as name/value pairs.
// A lone LF is taken as a line end too, as HTTP lets a recipient do.
HttpHeaders ParseHeaders(const std::string& raw) {
  HttpHeaders out;
  LineReader lines(raw, LineEnds::kCrOrLf);
  lines.Next();  // the status line
  while (const auto line = lines.Next()) {
    const size_t colon = line->find(':');
    if (colon == std::string_view::npos) continue;
    size_t v = colon + 1;
    while (v < line->size() && ((*line)[v] == ' ' || (*line)[v] == '\t')) ++v;
    out.push_back({std::string(line->substr(0, colon)), std::string(line->substr(v))});
  }
  return out;
}

// The parts of an address WinInet connects with.
struct UrlParts {
  std::wstring host, object;  // object: path and query, "/" at least
  INTERNET_PORT port = 0;
  bool secure = false;
};

UrlParts SplitUrl(const std::string& url) {
  URL_COMPONENTSW parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = 1;
  parts.dwUrlPathLength = 1;
  parts.dwExtraInfoLength = 1;
  std::wstring wide = Widen(url);
  Check(InternetCrackUrlW(wide.c_str(), 0, 0, &parts), HttpStep::kConnect, "InternetCrackUrl");
  UrlParts out;
  out.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  out.object.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  out.object.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (out.object.empty()) out.object = L"/";
  out.port = parts.nPort;
  out.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  return out;
}

class WinExchange : public HttpExchange {
 public:
  WinExchange(InternetHandle connection, InternetHandle request)
      : connection_(std::move(connection)), request_(std::move(request)) {
    DWORD status = 0, size = sizeof status;
    const std::string raw = Narrow(QueryText(request_.get(), HTTP_QUERY_RAW_HEADERS_CRLF));
    // An answer without a status line (a connection closed before one came)
    // keeps status 0: no reply, not an empty good answer.
    if (raw.rfind("HTTP/", 0) == 0 &&
        HttpQueryInfoW(request_.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status,
                       &size, nullptr))
      head_.status = static_cast<int>(status);
    head_.statusText = Narrow(QueryText(request_.get(), HTTP_QUERY_STATUS_TEXT));
    head_.headers = ParseHeaders(raw);
  }

  const HttpResponse& Head() const override { return head_; }

  size_t Read(char* buffer, size_t size) override {
    DWORD got = 0;
    Check(InternetReadFile(request_.get(), buffer, static_cast<DWORD>(size), &got), HttpStep::kRead,
          "InternetReadFile");
    return got;
  }

 private:
  // Declared so that the request closes before its connection.
  InternetHandle connection_;
  InternetHandle request_;
  HttpResponse head_;
};

class WinInetTransport : public HttpTransport {
 public:
  explicit WinInetTransport(std::string userAgent) : userAgent_(std::move(userAgent)) {}

  std::unique_ptr<HttpExchange> Open(const WireRequest& wire) override {
    const HttpRequest& request = *wire.request;
    HINTERNET session = Session(request.userAgent.empty() ? userAgent_ : request.userAgent);
    UrlParts url = SplitUrl(wire.url);
    const bool secure = wire.port == 0 && url.secure;
    InternetHandle connection(InternetConnectW(session, url.host.c_str(),
                                               wire.port ? wire.port : url.port, nullptr, nullptr,
                                               INTERNET_SERVICE_HTTP, 0, 0));
    if (!connection) Fail(HttpStep::kConnect, "InternetConnect");

    // Always from the server, never kept in the cache: a stale version file
    // or package would install an old launcher. Redirects are followed by
    // the portable client, which bounds them.
    DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_UI |
                  INTERNET_FLAG_KEEP_CONNECTION | INTERNET_FLAG_NO_AUTO_REDIRECT;
    if (secure) flags |= INTERNET_FLAG_SECURE;
    InternetHandle req(HttpOpenRequestW(connection.get(), Widen(request.method).c_str(),
                                        url.object.c_str(), nullptr, nullptr, nullptr, flags, 0));
    if (!req) Fail(HttpStep::kSend, "HttpOpenRequest");
    const auto bounded = [&request](DWORD ms) {
      return request.timeLimitMs != 0 && request.timeLimitMs < ms ? DWORD{request.timeLimitMs} : ms;
    };
    SetTimeout(req.get(), INTERNET_OPTION_CONNECT_TIMEOUT, bounded(kConnectTimeoutMs));
    SetTimeout(req.get(), INTERNET_OPTION_SEND_TIMEOUT, bounded(kSendTimeoutMs));
    SetTimeout(req.get(), INTERNET_OPTION_RECEIVE_TIMEOUT, bounded(kReceiveTimeoutMs));

    std::wstring headers;
    for (const auto& h : request.headers) headers += Widen(h.name + ": " + h.value + "\r\n");
    Check(HttpSendRequestW(req.get(), headers.empty() ? nullptr : headers.c_str(),
                           static_cast<DWORD>(headers.size()),
                           request.body.empty() ? nullptr : const_cast<char*>(request.body.data()),
                           static_cast<DWORD>(request.body.size())),
          HttpStep::kSend, "HttpSendRequest");
    return std::make_unique<WinExchange>(std::move(connection), std::move(req));
  }

  std::string ErrorText(uint32_t code) override { return WinInetErrorText(code); }

 private:
  static void SetTimeout(HINTERNET handle, DWORD option, DWORD ms) {
    Check(InternetSetOptionW(handle, option, &ms, sizeof ms), HttpStep::kSend, "InternetSetOption");
  }

  // The session of a user agent, opened on first use.
  HINTERNET Session(const std::string& agent) {
    auto it = sessions_.find(agent);
    if (it != sessions_.end()) return it->second.get();
    InternetHandle session(
        InternetOpenW(Widen(agent).c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (!session) Fail(HttpStep::kOpen, "InternetOpen");
    return sessions_.emplace(agent, std::move(session)).first->second.get();
  }

  std::string userAgent_;
  std::map<std::string, InternetHandle> sessions_;
};

class WinHttpClientFactory : public HttpClientFactory {
 public:
  explicit WinHttpClientFactory(sys::Clock& clock) : clock_(clock) {}
  std::unique_ptr<HttpClient> Create(const std::string& userAgent) override {
    return std::make_unique<TransportClient>(std::make_unique<WinInetTransport>(userAgent), clock_);
  }

 private:
  sys::Clock& clock_;
};

}  // namespace

}  // namespace lumo::net

namespace lumo::win32 {

std::unique_ptr<net::HttpClientFactory> CreateHttpClientFactory(sys::Clock& clock) {
  return std::make_unique<net::WinHttpClientFactory>(clock);
}

}  // namespace lumo::win32
