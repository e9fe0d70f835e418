// HTTP for native tests: answers scripted per URL, every request recorded.
// The fake applies the same answer checks as the real client (error status,
// size limit, Content-Length), so a script of a truncated or oversized answer
// fails exactly as the wire would.
#pragma once

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "net/HttpClient.h"

namespace lumo::fake {

class FakeHttpClientFactory : public net::HttpClientFactory {
 public:
  struct Answer {
    int status = 200;
    std::string statusText = "OK";
    net::HttpHeaders headers;
    std::string body;
    // When set, the exchange fails with this message (no connection, a broken read).
    std::optional<std::string> error;
  };
  struct Sent {
    std::string userAgent;
    net::HttpRequest request;
  };

  // Throws std::runtime_error(createError) when that is set.
  std::unique_ptr<net::HttpClient> Create(const std::string& userAgent) override;

  // Queues an answer for the URL. Each answers one request, except the last,
  // which answers every later request until another answer is queued.
  void Script(const std::string& url, Answer answer);
  void Reply(const std::string& url, std::string body, int status = 200,
             std::string statusText = "OK") {
    Script(url, {status, std::move(statusText), {}, std::move(body), std::nullopt});
  }
  void Fail(const std::string& url, std::string message) {
    Script(url, {0, {}, {}, {}, std::move(message)});
  }

  // The answer to one request (used by the clients this factory makes).
  net::HttpResponse Respond(const std::string& userAgent, const net::HttpRequest& request);

  std::map<std::string, std::deque<Answer>> scripts;
  std::map<std::string, bool> lastServed;  // the last answer of the URL has answered
  std::vector<Sent> sent;
  std::string createError;  // non-empty: no client can be created
  int created = 0;
  int alive = 0;  // clients not yet released
};

}  // namespace lumo::fake
