// The answer checks every HTTP client applies, seen through the scripted fake.
#include "net/HttpClient.h"

#include <gtest/gtest.h>

#include "fake/FakeHttp.h"

namespace lumo {
namespace {

using Answer = fake::FakeHttpClientFactory::Answer;

class HttpAnswerTest : public ::testing::Test {
 protected:
  // The error message of a request, or "" when it succeeds.
  std::string ErrorOf(const net::HttpRequest& request) {
    auto client = http.Create("agent");
    try {
      client->Send(request);
      return "";
    } catch (const net::HttpError& e) {
      return e.what();
    }
  }
  net::HttpRequest Get(size_t limit = net::kDefaultMaxBodyBytes) {
    net::HttpRequest request = net::HttpRequest::Of("GET", kUrl);
    request.maxBodyBytes = limit;
    return request;
  }
  const std::string kUrl = "http://host:1/x";
  fake::FakeHttpClientFactory http;
};

TEST_F(HttpAnswerTest, ErrorStatusesFailWithTheStatusLine) {
  // 399 and 400 are the two sides of the default limit.
  http.Reply(kUrl, "page", 399, "Odd");
  EXPECT_EQ(ErrorOf(Get()), "");
  http.Reply(kUrl, "page", 400, "Bad Request");
  EXPECT_EQ(ErrorOf(Get()), "HTTP/1.1 400 Bad Request");
  http.Reply(kUrl, "", 503, "");
  // An empty reason phrase leaves no trailing space after the status.
  EXPECT_EQ(ErrorOf(Get()), "HTTP/1.1 503");
  auto client = http.Create("agent");
  try {
    // Nothing new is scripted here: the last answer, 503, stays and is served again. This time the
    // exception itself is examined, since its status is a number apart from the message.
    client->Get(kUrl);
    ADD_FAILURE() << "no error";
  } catch (const net::HttpError& e) {
    EXPECT_EQ(e.Status(), 503);
  }
}

TEST_F(HttpAnswerTest, TheStatusRuleDecidesWhichAnswersAreRead) {
  using net::StatusRule;
  struct Case {
    StatusRule rule;
    int status;
    // True when the request returns without an HttpError.
    bool read;
  } cases[] = {
      {StatusRule::kAnyStatus, 200, true},     {StatusRule::kAnyStatus, 404, true},
      {StatusRule::kAnyStatus, 500, true},     {StatusRule::kErrorFrom400, 399, true},
      {StatusRule::kErrorFrom400, 400, false}, {StatusRule::kErrorFrom400, 500, false},
      {StatusRule::kErrorFrom500, 401, true},  {StatusRule::kErrorFrom500, 499, true},
      {StatusRule::kErrorFrom500, 500, false}, {StatusRule::kErrorFrom500, 503, false},
  };
  // The rows pair the last status read with the first one refused: 399 and 400 under one rule, 499
  // and 500 under the other.
  for (const Case& c : cases) {
    // Replaces the answer already served in the previous round, so each case meets its own status.
    http.Reply(kUrl, "page", c.status, "Status");
    net::HttpRequest request = Get();
    request.statusRule = c.rule;
    std::string error = ErrorOf(request);
    EXPECT_EQ(error.empty(), c.read) << int(c.rule) << " " << c.status << ": " << error;
  }
  // A 4xx answer read under the 500 rule comes back whole, with its status.
  http.Reply(kUrl, "{\"error\":\"denied\"}", 403, "Forbidden");
  net::HttpRequest request = Get();
  request.statusRule = net::StatusRule::kErrorFrom500;
  net::HttpResponse response = http.Create("agent")->Send(request);
  EXPECT_EQ(response.status, 403);
  EXPECT_EQ(response.body, "{\"error\":\"denied\"}");
}

TEST_F(HttpAnswerTest, BodiesAreBoundedBeforeAndWhileReading) {
  http.Reply(kUrl, std::string(10, 'x'));
  // The limit is inclusive: 10 bytes pass a limit of 10, and the same answer fails with a limit of
  // 9.
  EXPECT_EQ(ErrorOf(Get(10)), "");
  EXPECT_EQ(ErrorOf(Get(9)), "Response too large: 10 bytes, the limit is 9");
  // An announced length above the limit is refused before the body is read.
  http.Script(kUrl, {200, "OK", {{"content-length", "100"}}, "x", std::nullopt});
  // The scripted body is a single byte, so the 100 in the message can only come from the header.
  // Its lower-case name also shows that header names match regardless of case.
  EXPECT_EQ(ErrorOf(Get(50)), "Response too large: 100 bytes, the limit is 50");
}

TEST_F(HttpAnswerTest, ABodyShorterThanAnnouncedIsABrokenTransfer) {
  http.Script(kUrl, {200, "OK", {{"Content-Length", "4"}}, "abcd", std::nullopt});
  // Four bytes announced and four received, the case that must pass before the one-byte shortfall
  // below.
  EXPECT_EQ(ErrorOf(Get()), "");
  http.Script(kUrl, {200, "OK", {{"Content-Length", "5"}}, "abcd", std::nullopt});
  EXPECT_EQ(ErrorOf(Get()), "Transfer broken: received 4 of 5 bytes");
  // A HEAD answer announces the length of a body it does not carry.
  EXPECT_EQ(ErrorOf(net::HttpRequest::Of("HEAD", kUrl)), "");
  // No usable Content-Length: nothing to compare with.
  http.Script(kUrl, {200, "OK", {{"Content-Length", "n/a"}}, "abcd", std::nullopt});
  // A length that is not a number is ignored rather than treated as 0 or as an error.
  EXPECT_EQ(ErrorOf(Get()), "");
}

TEST_F(HttpAnswerTest, FakeAnswersInOrderAndRecordsRequests) {
  http.Reply(kUrl, "one");
  // Queued behind "one", because that answer has not been served yet. The GET takes the first and
  // the POST the second.
  http.Reply(kUrl, "two");
  auto client = http.Create("agent/1");
  EXPECT_EQ(client->Get(kUrl).body, "one");
  EXPECT_EQ(client->Post(kUrl, "a=1", {{"Content-Type", "text/plain"}}).body, "two");
  // The answer that stays is "two", yet a HEAD request gets its body removed.
  EXPECT_EQ(client->Head(kUrl).body, "");  // the last answer stays
  http.Reply(kUrl, "three");               // replaces the one that has answered
  EXPECT_EQ(client->Get(kUrl).body, "three");
  // GET, POST, HEAD and GET, in the order sent, which the indexes below rely on.
  ASSERT_EQ(http.sent.size(), 4u);
  EXPECT_EQ(http.sent[1].request.method, "POST");
  EXPECT_EQ(http.sent[1].request.body, "a=1");
  EXPECT_EQ(http.sent[1].request.headers, (net::HttpHeaders{{"Content-Type", "text/plain"}}));
  EXPECT_EQ(http.sent[2].request.method, "HEAD");
  // The agent is given once to Create and is recorded with each request of that client.
  EXPECT_EQ(http.sent[3].userAgent, "agent/1");
  // An address without a scripted answer fails like an unknown host, as an HttpError and not as an
  // empty response.
  EXPECT_EQ(ErrorOf(net::HttpRequest::Of("GET", "http://elsewhere/")),
            "The server name or address could not be resolved");
}

}  // namespace
}  // namespace lumo
