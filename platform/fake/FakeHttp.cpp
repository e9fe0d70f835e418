#include "fake/FakeHttp.h"

#include <stdexcept>

namespace lumo::fake {

namespace {

class FakeHttpClient : public net::HttpClient {
 public:
  FakeHttpClient(FakeHttpClientFactory& owner, std::string userAgent)
      : owner_(owner), userAgent_(std::move(userAgent)) {
    ++owner_.created;
    ++owner_.alive;
  }
  ~FakeHttpClient() override { --owner_.alive; }
  net::HttpResponse Send(const net::HttpRequest& request) override {
    return owner_.Respond(userAgent_, request);
  }

 private:
  FakeHttpClientFactory& owner_;
  std::string userAgent_;
};

}  // namespace

std::unique_ptr<net::HttpClient> FakeHttpClientFactory::Create(const std::string& userAgent) {
  if (!createError.empty()) throw std::runtime_error(createError);
  return std::make_unique<FakeHttpClient>(*this, userAgent);
}

void FakeHttpClientFactory::Script(const std::string& url, Answer answer) {
  auto& queue = scripts[url];
  if (queue.size() == 1 && lastServed[url]) queue.clear();
  lastServed[url] = false;
  queue.push_back(std::move(answer));
}

net::HttpResponse FakeHttpClientFactory::Respond(const std::string& userAgent,
                                                 const net::HttpRequest& request) {
  sent.push_back({userAgent, request});
  auto it = scripts.find(request.url);
  if (it == scripts.end() || it->second.empty())
    throw net::HttpError("The server name or address could not be resolved");
  FakeHttpClientFactory::Answer answer = it->second.front();
  if (it->second.size() > 1)
    it->second.pop_front();
  else
    lastServed[request.url] = true;
  if (answer.error) throw net::HttpError(*answer.error);

  net::HttpResponse response;
  response.status = answer.status;
  response.statusText = answer.statusText;
  response.headers = answer.headers;
  net::CheckStatus(response.status, response.statusText, request.statusRule);
  if (request.method == "HEAD") return response;
  if (auto announced = net::ContentLength(response)) net::CheckBodySize(*announced, request);
  net::CheckBodySize(answer.body.size(), request);
  response.body = answer.body;
  net::CheckComplete(request, response);
  return response;
}

}  // namespace lumo::fake
