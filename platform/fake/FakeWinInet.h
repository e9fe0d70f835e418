// WinInet for native tests: resources by address, a fault switch per call,
// message texts by code, and a record of every call and every handle.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "net/WinInet.h"

namespace lumo::fake {

class FakeWinInet : public net::WinInetApi {
 public:
  struct Resource {
    Resource() = default;
    Resource(std::string b, std::optional<uint32_t> length = std::nullopt)
        : body(std::move(b)), contentLength(length) {}
    std::string body;
    std::optional<uint32_t> contentLength;  // the answer's Content-Length header
    // A read fails with `readError` once this many bytes have been delivered.
    std::optional<size_t> breakAfter;
    int32_t readError = 12030;  // ERROR_INTERNET_CONNECTION_ABORTED
  };

  int32_t Open(const std::string& userAgent, net::InetHandle& root) override;
  int32_t Connect(net::InetHandle root, const std::string& host, uint16_t port,
                  net::InetHandle& connection) override;
  int32_t OpenRequest(net::InetHandle connection, const std::string& verb, const std::string& path,
                      net::InetHandle& request) override;
  int32_t SendRequest(net::InetHandle request) override;
  int32_t QueryContentLength(net::InetHandle request, uint32_t& length) override;
  int32_t OpenUrl(net::InetHandle root, const std::string& url, net::InetHandle& file) override;
  int32_t ReadFile(net::InetHandle file, char* buffer, uint32_t size, uint32_t& read) override;
  void Close(net::InetHandle handle) override;
  // Splits scheme://[user[:password]@]host[:port][/path][?query|#fragment],
  // decoding %XX in the path; false without "://" or a host.
  bool CrackUrl(const std::string& url, std::string& host, std::string& path) override;
  std::optional<std::string> MessageText(int32_t code) override;

  // Test controls. Resources: by full address for OpenUrl, by "host/path"
  // (host as connected, path as requested) for HEAD requests.
  std::map<std::string, Resource> urls;
  std::map<std::string, Resource> heads;
  int32_t openError = 0, connectError = 0, openRequestError = 0, sendError = 0, openUrlError = 0;
  std::map<int32_t, std::string> messages;  // code -> text as the system gives it
  std::function<void()> onRead;             // runs after every successful read

  // Records.
  std::vector<std::string> agents;    // user agents of Open
  std::vector<std::string> connects;  // "host:port"
  std::vector<std::string> requests;  // "VERB path"
  std::vector<std::string> openedUrls;
  std::vector<std::string> closed;  // kinds of the closed handles, in order
  int reads = 0;
  // Handles handed out and not yet closed.
  std::set<net::InetHandle> live;

 private:
  struct HandleState {
    std::string kind;  // "root", "connection", "request", "url"
    std::string host;
    const Resource* resource = nullptr;
    size_t offset = 0;
    bool sent = false;
  };
  net::InetHandle New(HandleState state);
  std::map<net::InetHandle, HandleState> handles_;
  net::InetHandle next_ = 0x100;
};

}  // namespace lumo::fake
