// The updater's WinInet calls on Win32.
#include <windows.h>
#include <wininet.h>

#include "net/WinInet.h"
#include "win32/Services.h"
#include "win32/WinText.h"

namespace lumo::net {

namespace {

using win32::Narrow;
using win32::Widen;

HINTERNET H(InetHandle h) { return reinterpret_cast<HINTERNET>(h); }

// Zero is success. This must run directly after the API call, since a later call may replace the
// last error.
int32_t Result(BOOL ok) { return ok ? 0 : static_cast<int32_t>(GetLastError()); }

// The error is read before anything else happens. On failure out becomes 0, a value that Close
// ignores.
int32_t Result(HINTERNET h, InetHandle& out) {
  DWORD code = h ? 0 : GetLastError();
  out = reinterpret_cast<InetHandle>(h);
  // A failure without a code would read as success; report the generic one.
  return h ? 0 : static_cast<int32_t>(code ? code : ERROR_INTERNET_INTERNAL_ERROR);
}

// Keeps no state: handles belong to the caller, who passes them back in and closes them. A request
// goes through Open, Connect, OpenRequest and SendRequest before its length or data is read, while
// OpenUrl leads from the root straight to a readable handle.
class WinInet : public WinInetApi {
 public:
  int32_t Open(const std::string& userAgent, InetHandle& root) override {
    // The widened temporaries live until the whole statement ends, so Result reads the error
    // before they are freed.
    return Result(
        InternetOpenW(Widen(userAgent).c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0),
        root);
  }
  int32_t Connect(InetHandle root, const std::string& host, uint16_t port,
                  InetHandle& connection) override {
    return Result(InternetConnectW(H(root), Widen(host).c_str(), port, nullptr, nullptr,
                                   INTERNET_SERVICE_HTTP, 0, 0),
                  connection);
  }
  int32_t OpenRequest(InetHandle connection, const std::string& verb, const std::string& path,
                      InetHandle& request) override {
    return Result(HttpOpenRequestW(H(connection), Widen(verb).c_str(), Widen(path).c_str(), nullptr,
                                   nullptr, nullptr, 0, 0),
                  request);
  }
  int32_t SendRequest(InetHandle request) override {
    return Result(HttpSendRequestW(H(request), nullptr, 0, nullptr, 0));
  }
  int32_t QueryContentLength(InetHandle request, uint32_t& length) override {
    DWORD value = 0, size = sizeof value, index = 0;
    // The NUMBER flag makes WinInet write a DWORD instead of header text. Without a Content-Length
    // header the query fails and length keeps its old value.
    BOOL ok = HttpQueryInfoW(H(request), HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &value,
                             &size, &index);
    int32_t rc = Result(ok);
    if (ok) length = value;
    return rc;
  }
  int32_t OpenUrl(InetHandle root, const std::string& url, InetHandle& file) override {
    return Result(InternetOpenUrlW(H(root), Widen(url).c_str(), nullptr, 0, 0, 0), file);
  }
  int32_t ReadFile(InetHandle file, char* buffer, uint32_t size, uint32_t& read) override {
    DWORD got = 0;
    BOOL ok = InternetReadFile(H(file), buffer, size, &got);
    int32_t rc = Result(ok);
    // Success with zero bytes read marks the end of the data, so callers must check both the
    // result and the count.
    read = ok ? got : 0;
    return rc;
  }
  void Close(InetHandle handle) override {
    if (handle) InternetCloseHandle(H(handle));
  }

  bool CrackUrl(const std::string& url, std::string& host, std::string& path) override {
    wchar_t scheme[32], hostName[256], user[128], password[128], urlPath[2048], extra[1024];
    URL_COMPONENTSW parts{};
    // Lengths go in as buffer capacities and come back as the actual character counts, which the
    // views below rely on. A part that does not fit its buffer makes the call fail, and host and
    // path then stay unchanged.
    parts.dwStructSize = sizeof parts;
    parts.lpszScheme = scheme;
    parts.dwSchemeLength = 32;
    parts.lpszHostName = hostName;
    parts.dwHostNameLength = 256;
    parts.lpszUserName = user;
    parts.dwUserNameLength = 128;
    parts.lpszPassword = password;
    parts.dwPasswordLength = 128;
    parts.lpszUrlPath = urlPath;
    parts.dwUrlPathLength = 2048;
    parts.lpszExtraInfo = extra;
    parts.dwExtraInfoLength = 1024;
    std::wstring wurl = Widen(url);
    if (!InternetCrackUrlW(wurl.c_str(), static_cast<DWORD>(wurl.size()), ICU_DECODE, &parts))
      return false;
    host = Narrow(std::wstring_view(hostName, parts.dwHostNameLength));
    // The query string is split off into extra: "/a?b=1" gives the path "/a".
    path = Narrow(std::wstring_view(urlPath, parts.dwUrlPathLength));
    return true;
  }

  std::optional<std::string> MessageText(int32_t code) override {
    // WinInet's own error texts are in its DLL's message table, not in the system's.
    return win32::MessageText(static_cast<DWORD>(code), GetModuleHandleW(L"wininet.dll"));
  }
};

}  // namespace

}  // namespace lumo::net

namespace lumo::win32 {

std::unique_ptr<net::WinInetApi> CreateWinInet() { return std::make_unique<net::WinInet>(); }

}  // namespace lumo::win32
