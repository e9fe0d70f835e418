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
    return {"GET", kUrl, {}, {}, limit};
  }
  const std::string kUrl = "http://host:1/x";
  fake::FakeHttpClientFactory http;
};

TEST_F(HttpAnswerTest, ErrorStatusesFailWithTheStatusLine) {
  http.Reply(kUrl, "page", 399, "Odd");
  EXPECT_EQ(ErrorOf(Get()), "");
  http.Reply(kUrl, "page", 400, "Bad Request");
  EXPECT_EQ(ErrorOf(Get()), "HTTP/1.1 400 Bad Request");
  http.Reply(kUrl, "", 503, "");
  EXPECT_EQ(ErrorOf(Get()), "HTTP/1.1 503");
  auto client = http.Create("agent");
  try {
    client->Get(kUrl);
    ADD_FAILURE() << "no error";
  } catch (const net::HttpError& e) {
    EXPECT_EQ(e.Status(), 503);
  }
}

TEST_F(HttpAnswerTest, BodiesAreBoundedBeforeAndWhileReading) {
  http.Reply(kUrl, std::string(10, 'x'));
  EXPECT_EQ(ErrorOf(Get(10)), "");
  EXPECT_EQ(ErrorOf(Get(9)), "Response too large: 10 bytes, the limit is 9");
  // An announced length above the limit is refused before the body is read.
  http.Script(kUrl, {200, "OK", {{"content-length", "100"}}, "x", std::nullopt});
  EXPECT_EQ(ErrorOf(Get(50)), "Response too large: 100 bytes, the limit is 50");
}

TEST_F(HttpAnswerTest, ABodyShorterThanAnnouncedIsABrokenTransfer) {
  http.Script(kUrl, {200, "OK", {{"Content-Length", "4"}}, "abcd", std::nullopt});
  EXPECT_EQ(ErrorOf(Get()), "");
  http.Script(kUrl, {200, "OK", {{"Content-Length", "5"}}, "abcd", std::nullopt});
  EXPECT_EQ(ErrorOf(Get()), "Transfer broken: received 4 of 5 bytes");
  // A HEAD answer announces the length of a body it does not carry.
  EXPECT_EQ(ErrorOf({"HEAD", kUrl, {}, {}, net::kDefaultMaxBodyBytes}), "");
  // No usable Content-Length: nothing to compare with.
  http.Script(kUrl, {200, "OK", {{"Content-Length", "n/a"}}, "abcd", std::nullopt});
  EXPECT_EQ(ErrorOf(Get()), "");
}

TEST_F(HttpAnswerTest, FakeAnswersInOrderAndRecordsRequests) {
  http.Reply(kUrl, "one");
  http.Reply(kUrl, "two");
  auto client = http.Create("agent/1");
  EXPECT_EQ(client->Get(kUrl).body, "one");
  EXPECT_EQ(client->Post(kUrl, "a=1", {{"Content-Type", "text/plain"}}).body, "two");
  EXPECT_EQ(client->Head(kUrl).body, "");  // the last answer stays
  http.Reply(kUrl, "three");               // replaces the one that has answered
  EXPECT_EQ(client->Get(kUrl).body, "three");
  ASSERT_EQ(http.sent.size(), 4u);
  EXPECT_EQ(http.sent[1].request.method, "POST");
  EXPECT_EQ(http.sent[1].request.body, "a=1");
  EXPECT_EQ(http.sent[1].request.headers, (net::HttpHeaders{{"Content-Type", "text/plain"}}));
  EXPECT_EQ(http.sent[2].request.method, "HEAD");
  EXPECT_EQ(http.sent[3].userAgent, "agent/1");
  EXPECT_EQ(ErrorOf({"GET", "http://elsewhere/", {}, {}, 1}),
            "The server name or address could not be resolved");
}

}  // namespace
}  // namespace lumo
