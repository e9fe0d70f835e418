// The HTTP client on WinInet: one InternetOpenW session per client (with its
// user agent), one connection and request per Send, the cache bypassed.
#include <windows.h>

#include <wininet.h>

#include <string>
#include <vector>

#include "net/HttpClient.h"
#include "win32/Handle.h"
#include "win32/Services.h"
#include "win32/WinText.h"

namespace lumo::net {

namespace {

using win32::Narrow;
using win32::Widen;

// A WinInet handle, closed on scope exit.
using InternetHandle = win32::UniqueHandle<HINTERNET, &InternetCloseHandle>;

// The text of a WinInet or system error code, trailing blanks and full stops removed.
std::string ErrorText(DWORD code) {
  return win32::ErrorText(code, GetModuleHandleW(L"wininet.dll"));
}

// Raises HttpError for the failing step with the thread's last error, read at once.
[[noreturn]] void Fail(const char* step) {
  DWORD code = GetLastError();
  std::string text = ErrorText(code);
  std::string message = text.empty() ? std::string(step) + " failed" : text;
  throw HttpError(message + " (" + std::to_string(code) + ")");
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
HttpHeaders ParseHeaders(const std::string& raw) {
  HttpHeaders out;
  size_t start = raw.find("\r\n");  // skip the status line
  while (start != std::string::npos && start + 2 < raw.size()) {
    start += 2;
    size_t end = raw.find("\r\n", start);
    std::string line =
        raw.substr(start, end == std::string::npos ? std::string::npos : end - start);
    size_t colon = line.find(':');
    if (colon != std::string::npos) {
      size_t v = colon + 1;
      while (v < line.size() && (line[v] == ' ' || line[v] == '\t')) ++v;
      out.push_back({line.substr(0, colon), line.substr(v)});
    }
    start = end;
  }
  return out;
}

class WinHttpClient : public HttpClient {
 public:
  explicit WinHttpClient(const std::string& userAgent)
      : session_(InternetOpenW(Widen(userAgent).c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr,
                               nullptr, 0)),
        openError_(session_ ? 0 : GetLastError()) {}

  HttpResponse Send(const HttpRequest& request) override {
    if (!session_) {
      SetLastError(openError_);
      Fail("InternetOpen");
    }
    URL_COMPONENTSW parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = 1;
    parts.dwUrlPathLength = 1;
    parts.dwExtraInfoLength = 1;
    std::wstring url = Widen(request.url);
    if (!InternetCrackUrlW(url.c_str(), 0, 0, &parts)) Fail("InternetCrackUrl");
    std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring object(parts.lpszUrlPath, parts.dwUrlPathLength);
    object.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (object.empty()) object = L"/";
    const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;

    InternetHandle connection(InternetConnectW(session_.get(), host.c_str(), parts.nPort, nullptr,
                                               nullptr, INTERNET_SERVICE_HTTP, 0, 0));
    if (!connection) Fail("InternetConnect");

    // Always from the server, never kept in the cache: a stale version file would hide an update.
    DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_UI |
                  INTERNET_FLAG_KEEP_CONNECTION;
    if (secure) flags |= INTERNET_FLAG_SECURE;
    InternetHandle req(HttpOpenRequestW(connection.get(), Widen(request.method).c_str(),
                                        object.c_str(), nullptr, nullptr, nullptr, flags, 0));
    if (!req) Fail("HttpOpenRequest");

    std::wstring headers;
    for (const auto& h : request.headers) headers += Widen(h.name + ": " + h.value + "\r\n");
    if (!HttpSendRequestW(req.get(), headers.empty() ? nullptr : headers.c_str(),
                          static_cast<DWORD>(headers.size()),
                          request.body.empty() ? nullptr : const_cast<char*>(request.body.data()),
                          static_cast<DWORD>(request.body.size())))
      Fail("HttpSendRequest");

    HttpResponse response;
    DWORD status = 0, size = sizeof status;
    if (!HttpQueryInfoW(req.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size,
                        nullptr))
      Fail("HttpQueryInfo");
    response.status = static_cast<int>(status);
    response.statusText = Narrow(QueryText(req.get(), HTTP_QUERY_STATUS_TEXT));
    response.headers = ParseHeaders(Narrow(QueryText(req.get(), HTTP_QUERY_RAW_HEADERS_CRLF)));
    CheckStatus(response.status, response.statusText, request.statusRule);
    if (request.method == "HEAD") return response;

    if (auto announced = ContentLength(response)) CheckBodySize(*announced, request);
    std::vector<char> buffer(64 * 1024);
    for (;;) {
      DWORD got = 0;
      if (!InternetReadFile(req.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got))
        Fail("InternetReadFile");
      if (got == 0) break;
      CheckBodySize(uint64_t{response.body.size()} + got, request);
      response.body.append(buffer.data(), got);
    }
    CheckComplete(request, response);
    return response;
  }

 private:
  InternetHandle session_;
  DWORD openError_;
};

class WinHttpClientFactory : public HttpClientFactory {
 public:
  std::unique_ptr<HttpClient> Create(const std::string& userAgent) override {
    return std::make_unique<WinHttpClient>(userAgent);
  }
};

}  // namespace

}  // namespace lumo::net

namespace lumo::win32 {

std::unique_ptr<net::HttpClientFactory> CreateHttpClientFactory() {
  return std::make_unique<net::WinHttpClientFactory>();
}

}  // namespace lumo::win32
