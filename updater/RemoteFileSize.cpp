#include "updater/RemoteFileSize.h"

#include "Common/Format.h"
#include "base/TextUtils.h"

namespace lumo {

namespace {

constexpr uint16_t kHttpPort = 80;

[[noreturn]] void Fail(net::WinInetApi& inet, const char* format, int32_t code) {
  auto message = Format(format, code, WinInetErrorText(inet, code));
  throw RemoteFileSizeError(message ? *message : std::string(format));
}

}  // namespace

UrlParts SplitUrl(net::WinInetApi& inet, const std::string& address) {
  UrlParts parts;
  if (!inet.CrackUrl(address, parts.host, parts.path)) return {};
  return parts;
}

std::string WinInetErrorText(net::WinInetApi& inet, int32_t code) {
  std::optional<std::string> text = inet.MessageText(code);
  if (!text) return {};
  return std::string(TrimMessageEnd(*text));
}

int32_t GetRemoteFileSize(net::WinInetApi& inet, const std::string& address) {
  UrlParts url = SplitUrl(inet, address);
  // Declared in this order so that they close in reverse: request, connection, root.
  InetHandleOwner root(inet), connection(inet), request(inet);
  if (int32_t rc = inet.Open(kProbeUserAgent, root.Receive()))
    Fail(inet, "InternetOpen Error %d Description %s", rc);
  if (int32_t rc = inet.Connect(root.get(), url.host, kHttpPort, connection.Receive()))
    Fail(inet, "InternetConnect Error %d Description %s", rc);
  if (int32_t rc = inet.OpenRequest(connection.get(), "HEAD", url.path, request.Receive()))
    Fail(inet, "HttpOpenRequest Error %d Description %s", rc);
  if (int32_t rc = inet.SendRequest(request.get()))
    Fail(inet, "HttpOpenRequest Error %d Description %s", rc);
  uint32_t length = 0;
  if (int32_t rc = inet.QueryContentLength(request.get(), length))
    Fail(inet, "HttpQueryInfo Error %d Description %s", rc);
  return static_cast<int32_t>(length);
}

}  // namespace lumo
