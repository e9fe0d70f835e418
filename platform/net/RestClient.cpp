#include "net/RestClient.h"

#include "net/JsonFields.h"

namespace lumo::net {

RestClient::RestClient(std::unique_ptr<HttpClient> http, std::string accept,
                       std::string acceptCharset)
    : http_(std::move(http)),
      accept_(std::move(accept)),
      acceptCharset_(std::move(acceptCharset)) {}

void RestClient::Execute(const std::string& method, const std::string& jsonBody) {
  response_ = {};
  HttpRequest request;
  request.method = method;
  request.url = baseUrl_;
  request.headers = {{"Accept", accept_}, {"Accept-Charset", acceptCharset_}};
  if (!jsonBody.empty()) {
    request.headers.push_back({"Content-Type", "application/json"});
    request.body = jsonBody;
  }
  request.maxBodyBytes = kMaxJsonReplyBytes;

  HttpResponse reply = http_->Send(request);
  response_.StatusCode = reply.status;
  response_.StatusText = std::move(reply.statusText);
  response_.Content = std::move(reply.body);
  if (response_.StatusCode >= 500) CheckStatus(response_.StatusCode, response_.StatusText);
}

}  // namespace lumo::net
