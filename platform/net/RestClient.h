// A REST call as the launcher makes it to the zone API and the banner feeds:
// one client with its fixed Accept headers, a base address that is the whole
// request address (query included) and is replaced before every request, an
// optional JSON body, and a response that the caller reads afterwards, also
// after a failure.
#pragma once

#include <memory>
#include <string>

#include "net/HttpClient.h"

namespace lumo::net {

struct RestResponse {
  int StatusCode = 0;      // 0 when no reply came
  std::string StatusText;  // "OK", "Not Found"
  std::string Content;     // the reply's body as text
};

class RestClient {
 public:
  // Every request carries `accept` and `acceptCharset` as its Accept and
  // Accept-Charset headers.
  RestClient(std::unique_ptr<HttpClient> http, std::string accept, std::string acceptCharset);

  const std::string& BaseURL() const { return baseUrl_; }
  void SetBaseURL(std::string url) { baseUrl_ = std::move(url); }

  // Sends `method` to the base address, with `jsonBody` as its body (content
  // type application/json) unless it is empty, and blocks until the reply is
  // in. The response is cleared first, so a request that gets no reply leaves
  // it empty. Raises HttpError when no reply came (a time limit included) and
  // when the reply's status is 500 or above, after keeping that reply in
  // Response(); any other reply, 4xx included, is kept and not raised. A
  // reply larger than 1 MiB is refused.
  void Execute(const std::string& method, const std::string& jsonBody = {});

  const RestResponse& Response() const { return response_; }

 private:
  std::unique_ptr<HttpClient> http_;
  std::string accept_, acceptCharset_;
  std::string baseUrl_;
  RestResponse response_;
};

}  // namespace lumo::net
