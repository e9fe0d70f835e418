// HTTP for native tests: a scripted server under the real client's rules.
//
// Clients made here are the portable TransportClient over a scripted
// transport, so redirects, status rules, size limits, time limits and the
// streamed body behave exactly as on the wire. Answers are scripted per
// address; every exchange (each hop of a redirect too) is recorded. Reads
// take time on the fake clock as scripted.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fake/FakeClock.h"
#include "net/HttpClient.h"

namespace lumo::fake {

class FakeHttpClientFactory : public net::HttpClientFactory {
 public:
  struct Answer {
    Answer() = default;
    Answer(int status_, std::string statusText_, net::HttpHeaders headers_ = {},
           std::string body_ = {}, std::optional<std::string> error_ = std::nullopt)
        : status(status_),
          statusText(std::move(statusText_)),
          headers(std::move(headers_)),
          body(std::move(body_)),
          error(std::move(error_)) {}

    int status = 200;  // 0: the connection closed before a status line came
    std::string statusText = "OK";
    net::HttpHeaders headers;
    std::string body;
    // When set, the exchange fails with this message at `errorStep` (no
    // connection, a refused session), with the system's `errorCode`.
    std::optional<std::string> error;
    net::HttpStep errorStep = net::HttpStep::kSend;
    uint32_t errorCode = 0;
    // Reading the body: each read gives at most `chunk` bytes (0: as many
    // as asked) and takes `msPerRead` of the clock first.
    size_t chunk = 0;
    uint32_t msPerRead = 0;
    // A read fails with the system's `readError` once this many bytes came.
    std::optional<size_t> breakAfter;
    uint32_t readError = 12030;  // ERROR_INTERNET_CONNECTION_ABORTED
  };
  struct Sent {
    std::string userAgent;     // the request's own or the client's
    net::HttpRequest request;  // as sent on this hop: its address and method
    uint16_t port = 0;         // the port the request forced, 0 for none
  };

  // Reads take time on `clock` (an own clock when none is given).
  explicit FakeHttpClientFactory(FakeClock* clock = nullptr) : clock_(clock ? clock : &ownClock_) {}

  // Throws std::runtime_error(createError) when that is set.
  std::unique_ptr<net::HttpClient> Create(const std::string& userAgent) override;

  // Queues an answer for the URL. Each answers one request, except the last,
  // which answers every later request until another answer is queued.
  void Script(const std::string& url, Answer answer);
  void Reply(const std::string& url, std::string body, int status = 200,
             std::string statusText = "OK") {
    Answer a;
    a.status = status;
    a.statusText = std::move(statusText);
    a.body = std::move(body);
    Script(url, std::move(a));
  }
  void Fail(const std::string& url, std::string message) {
    Answer a;
    a.error = std::move(message);
    Script(url, std::move(a));
  }
  // Answers `status` with a Location header.
  void Redirect(const std::string& url, std::string location, int status = 302) {
    Answer a;
    a.status = status;
    a.statusText = "Found";
    a.headers = {{"Location", std::move(location)}};
    Script(url, std::move(a));
  }

  // The next answer to an exchange (used by the clients this factory makes).
  Answer Next(const std::string& userAgent, const net::WireRequest& wire);

  FakeClock& Clock() { return *clock_; }

  std::map<std::string, std::deque<Answer>> scripts;
  std::map<std::string, bool> lastServed;  // the last answer of the URL has answered
  std::vector<Sent> sent;
  // The system's message texts by code, as the client's ErrorText gives them.
  std::map<uint32_t, std::string> messages = {
      {12002, "The operation timed out"},
      {12007, "The server name or address could not be resolved"},
      {12029, "A connection with the server could not be established"},
      {12030, "The connection with the server was terminated abnormally"},
      {12150, "The requested header was not found"},
      {12152, "The server returned an invalid or unrecognized response"},
  };
  // Runs at the start of every read of a body.
  std::function<void()> onRead;
  std::string createError;  // non-empty: no client can be created
  int created = 0;
  int alive = 0;      // clients not yet released
  int exchanges = 0;  // exchanges open now

 private:
  FakeClock ownClock_;
  FakeClock* clock_;
};

}  // namespace lumo::fake
