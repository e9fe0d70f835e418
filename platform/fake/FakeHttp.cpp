/*
 * Serves scripted answers to real TransportClient objects. The factory's Create builds a client
 * over a FakeTransport, whose Open calls Next to record the request and pick the answer, and a
 * FakeExchange then hands out that answer's body piece by piece. Clients, transports and exchanges
 * refer back to the factory for its clock, messages and counters, so it must outlive them.
 */
#include "fake/FakeHttp.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace lumo::fake {

namespace {

using Answer = FakeHttpClientFactory::Answer;

class FakeExchange : public net::HttpExchange {
 public:
  FakeExchange(FakeHttpClientFactory& owner, Answer answer)
      : owner_(owner), answer_(std::move(answer)) {
    ++owner_.exchanges;
    head_.status = answer_.status;
    head_.statusText = answer_.statusText;
    head_.headers = answer_.headers;
  }
  ~FakeExchange() override { --owner_.exchanges; }

  const net::HttpResponse& Head() const override { return head_; }

  size_t Read(char* buffer, size_t size) override {
    // The hook and the clock come before the break check, so a read that fails takes its time too.
    if (owner_.onRead) owner_.onRead();
    owner_.Clock().Advance(answer_.msPerRead);
    // With a 10-byte body, chunk 4 and breakAfter 6, the reads give 4 bytes, then 2, then throw. A
    // breakAfter past the end of the body never strikes; the read gives 0 there.
    if (answer_.breakAfter && offset_ >= *answer_.breakAfter) {
      const uint32_t code = answer_.readError;
      throw net::HttpError::System(net::HttpStep::kRead, code, owner_.messages[code],
                                   "InternetReadFile");
    }
    size_t n = std::min(size, answer_.body.size() - offset_);
    if (answer_.chunk) n = std::min(n, answer_.chunk);
    if (answer_.breakAfter) n = std::min(n, *answer_.breakAfter - offset_);
    std::memcpy(buffer, answer_.body.data() + offset_, n);
    offset_ += n;
    return n;
  }

 private:
  FakeHttpClientFactory& owner_;
  Answer answer_;
  net::HttpResponse head_;
  size_t offset_ = 0;
};

class FakeTransport : public net::HttpTransport {
 public:
  FakeTransport(FakeHttpClientFactory& owner, std::string userAgent)
      : owner_(owner), userAgent_(std::move(userAgent)) {}
  std::unique_ptr<net::HttpExchange> Open(const net::WireRequest& wire) override {
    return std::make_unique<FakeExchange>(owner_, owner_.Next(userAgent_, wire));
  }
  std::string ErrorText(uint32_t code) override {
    auto it = owner_.messages.find(code);
    return it == owner_.messages.end() ? std::string() : it->second;
  }

 private:
  FakeHttpClientFactory& owner_;
  std::string userAgent_;
};

// A client that counts itself in its factory.
class FakeHttpClient : public net::TransportClient {
 public:
  // The base is built before owner_ is set, so the constructor's parameter is used for it.
  FakeHttpClient(FakeHttpClientFactory& owner, const std::string& userAgent)
      : TransportClient(std::make_unique<FakeTransport>(owner, userAgent), owner.Clock()),
        owner_(owner) {
    ++owner_.created;
    ++owner_.alive;
  }
  ~FakeHttpClient() override { --owner_.alive; }

 private:
  FakeHttpClientFactory& owner_;
};

}  // namespace

std::unique_ptr<net::HttpClient> FakeHttpClientFactory::Create(const std::string& userAgent) {
  if (!createError.empty()) throw std::runtime_error(createError);
  return std::make_unique<FakeHttpClient>(*this, userAgent);
}

void FakeHttpClientFactory::Script(const std::string& url, Answer answer) {
  auto& queue = scripts[url];
  // A last answer that has already been served is only being repeated, so the new one replaces it;
  // one not yet served keeps its turn. After A and B are queued, three requests get A, B, B;
  // queueing C then makes the next one get C.
  if (queue.size() == 1 && lastServed[url]) queue.clear();
  lastServed[url] = false;
  queue.push_back(std::move(answer));
}

Answer FakeHttpClientFactory::Next(const std::string& userAgent, const net::WireRequest& wire) {
  Sent record{wire.request->userAgent.empty() ? userAgent : wire.request->userAgent, *wire.request,
              wire.port};
  record.request.url = wire.url;
  record.request.onBody = nullptr;
  record.request.afterRead = nullptr;
  // Recorded before the answer is looked up, so requests that fail are listed too.
  sent.push_back(std::move(record));
  auto it = scripts.find(wire.url);
  if (it == scripts.end() || it->second.empty())
    throw net::HttpError(messages[12007], 0, net::HttpStep::kSend, 12007);
  // Copied before pop_front destroys it.
  Answer answer = it->second.front();
  if (it->second.size() > 1)
    it->second.pop_front();
  else
    lastServed[wire.url] = true;
  // Thrown after the answer was taken from the queue, so a failure followed by a reply lets a
  // retry succeed.
  if (answer.error) throw net::HttpError(*answer.error, 0, answer.errorStep, answer.errorCode);
  return answer;
}

}  // namespace lumo::fake
