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
  // Every answer is read whole first, so that a failing one still leaves its
  // status and body in Response; then 500 or above raises, a 4xx is the
  // service's own reply.
  request.statusRule = StatusRule::kAnyStatus;

  HttpResponse reply = http_->Send(request);
  response_.StatusCode = reply.status;
  response_.StatusText = std::move(reply.statusText);
  response_.Content = std::move(reply.body);
  CheckStatus(response_.StatusCode, response_.StatusText, StatusRule::kErrorFrom500);
}

}  // namespace lumo::net
