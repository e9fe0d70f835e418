// The answer checks every HTTP client applies, seen through the scripted fake.
#include "net/HttpClient.h"

#include <gtest/gtest.h>

#include "fake/FakeHttp.h"

namespace lumo {
namespace {

using Answer = fake::FakeHttpClientFactory::Answer;

// Runs the client through the scripted fake factory and pins which answers it hands back and which
// end in an HttpError, down to the exact message. A test queues answers for an address on `http`,
// sends through ErrorOf or a client of its own, then compares the error text, the body or the
// requests recorded in `http.sent`. Scripts and records belong to the factory, not to a client, so
// they carry over between requests of one test, and a test that counts requests afresh clears them
// first. gtest builds a new fixture for each test, so nothing leaks from one to the next.
// Resolving a Location needs no client and is tested without the fixture.
class HttpAnswerTest : public ::testing::Test {
 protected:
  // The error message of a request, or "" when it succeeds.
  std::string ErrorOf(const net::HttpRequest& request) {
    // A new client for each call; the scripted answers live in the factory, so a second call goes
    // on where the first one stopped.
    auto client = http.Create("agent");
    try {
      client->Send(request);
      return "";
    } catch (const net::HttpError& e) {
      // Only HttpError becomes text. Any other exception leaves the helper and fails the test.
      return e.what();
    }
  }
  net::HttpRequest Get(size_t limit = net::kDefaultMaxBodyBytes) {
    net::HttpRequest request = net::HttpRequest::Of("GET", kUrl);
    request.maxBodyBytes = limit;
    return request;
  }
  // The last path segment is the bare "x", so a relative Location "x1" resolves to the same
  // address as kUrl + "1". The redirect chain below depends on that.
  const std::string kUrl = "http://host:1/x";
  fake::FakeHttpClientFactory http;
};

TEST_F(HttpAnswerTest, ErrorStatusesFailWithTheStatusLine) {
  // 399 and 400 are the two sides of the default limit. Each later Reply takes the place of the
  // answer already used, so every request meets its own status.
  http.Reply(kUrl, "page", 399, "Odd");
  EXPECT_EQ(ErrorOf(Get()), "");
  http.Reply(kUrl, "page", 400, "Bad Request");
  EXPECT_EQ(ErrorOf(Get()), "HTTP/1.1 400 Bad Request");
  http.Reply(kUrl, "", 503, "");
  // With an empty reason the message ends after the number, without a trailing space.
  EXPECT_EQ(ErrorOf(Get()), "HTTP/1.1 503");
  auto client = http.Create("agent");
  try {
    // No new script is needed: the 503 has answered once and stays in place.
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
    bool read;
  } cases[] = {
      {StatusRule::kAnyStatus, 200, true},     {StatusRule::kAnyStatus, 404, true},
      {StatusRule::kAnyStatus, 500, true},     {StatusRule::kErrorFrom400, 399, true},
      {StatusRule::kErrorFrom400, 400, false}, {StatusRule::kErrorFrom400, 500, false},
      {StatusRule::kErrorFrom500, 401, true},  {StatusRule::kErrorFrom500, 499, true},
      {StatusRule::kErrorFrom500, 500, false}, {StatusRule::kErrorFrom500, 503, false},
  };
  for (const Case& c : cases) {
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
  EXPECT_EQ(ErrorOf(Get(10)), "");
  // The limit is inclusive: 10 bytes pass at 10 and fail at 9.
  EXPECT_EQ(ErrorOf(Get(9)), "Response too large: 10 bytes, the limit is 9");
  // An announced length above the limit is refused before the body is read.
  http.Script(kUrl, {200, "OK", {{"content-length", "100"}}, "x", std::nullopt});
  // The body is a single byte, so the 100 in the message can only come from the header, which is
  // also found in lower case.
  EXPECT_EQ(ErrorOf(Get(50)), "Response too large: 100 bytes, the limit is 50");
}

TEST_F(HttpAnswerTest, ABodyShorterThanAnnouncedIsABrokenTransfer) {
  http.Script(kUrl, {200, "OK", {{"Content-Length", "4"}}, "abcd", std::nullopt});
  EXPECT_EQ(ErrorOf(Get()), "");
  http.Script(kUrl, {200, "OK", {{"Content-Length", "5"}}, "abcd", std::nullopt});
  EXPECT_EQ(ErrorOf(Get()), "Transfer broken: received 4 of 5 bytes");
  // A HEAD answer announces the length of a body it does not carry.
  EXPECT_EQ(ErrorOf(net::HttpRequest::Of("HEAD", kUrl)), "");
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
  // The answer that stays is "two", yet a HEAD response carries no body.
  EXPECT_EQ(client->Head(kUrl).body, "");  // the last answer stays
  http.Reply(kUrl, "three");               // replaces the one that has answered
  EXPECT_EQ(client->Get(kUrl).body, "three");
  ASSERT_EQ(http.sent.size(), 4u);
  EXPECT_EQ(http.sent[1].request.method, "POST");
  EXPECT_EQ(http.sent[1].request.body, "a=1");
  EXPECT_EQ(http.sent[1].request.headers, (net::HttpHeaders{{"Content-Type", "text/plain"}}));
  EXPECT_EQ(http.sent[2].request.method, "HEAD");
  EXPECT_EQ(http.sent[3].userAgent, "agent/1");
  // An address without a script fails like a host name that does not resolve.
  EXPECT_EQ(ErrorOf(net::HttpRequest::Of("GET", "http://elsewhere/")),
            "The server name or address could not be resolved");
}

TEST(ResolveLocationTest, EveryFormOfLocation) {
  const std::string base = "http://host:81/a/b/c.ini?x=1";
  struct Case {
    std::string location, resolved;
  } cases[] = {
      {"https://other/z", "https://other/z"},   {"FILE:///C:/x", "FILE:///C:/x"},
      {"//other:82/z", "http://other:82/z"},    {"/z?q", "http://host:81/z?q"},
      {"d.zip", "http://host:81/a/b/d.zip"},    {"../d.zip", "http://host:81/a/b/../d.zip"},
      {"?y=2", "http://host:81/a/b/c.ini?y=2"},
  };
  // Dot segments are joined as they stand, not collapsed, and an absolute location keeps its
  // letter case.
  for (const Case& c : cases) EXPECT_EQ(net::ResolveLocation(base, c.location), c.resolved);
  EXPECT_EQ(net::ResolveLocation("http://host", "d"), "http://host/d");
  EXPECT_EQ(net::UrlScheme("HTTPS://h/"), "https");
  // The colon comes after a slash, so it belongs to the path and ends no scheme.
  EXPECT_EQ(net::UrlScheme("/a:b"), "");
}

TEST_F(HttpAnswerTest, AddressesGoOutAsUris) {
  const std::pair<std::string, std::string> cases[] = {
      {"http://h/img/배너 1.png", "http://h/img/%EB%B0%B0%EB%84%88%201.png"},
      {"http://h/a%20b/%ea%b0%80?q=가&r=%", "http://h/a%20b/%ea%b0%80?q=%EA%B0%80&r=%"},
      {"http://h/t\tab\x7F~!*'()", "http://h/t%09ab%7F~!*'()"},
      {"http://h:81/plain.png?v=3#top", "http://h:81/plain.png?v=3#top"},
  };
  // Existing escapes keep their letter case and are not encoded twice, and a lone % stays as it
  // is. Other bytes are escaped one by one in UTF-8: 가 becomes %EA%B0%80.
  for (const auto& [address, uri] : cases) EXPECT_EQ(net::PercentEncodeAddress(address), uri);

  // What the system's library is handed, on every hop.
  http.Redirect("http://h/%EA%B0%80", "/나");
  // The script is keyed by the encoded address, so the hop finds it only if the Location was
  // encoded before sending.
  http.Reply("http://h/%EB%82%98", "here");
  EXPECT_EQ(http.Create("agent")->Get("http://h/가").body, "here");
  ASSERT_EQ(http.sent.size(), 2u);
  EXPECT_EQ(http.sent[0].request.url, "http://h/%EA%B0%80");
  EXPECT_EQ(http.sent[1].request.url, "http://h/%EB%82%98");
}

TEST_F(HttpAnswerTest, RedirectsAreFollowedUpToTenOnlyToHttpAndHttps) {
  // Ten redirects are followed: a chain of ten hops ends at the answer.
  for (int i = 0; i < 10; ++i)
    http.Redirect(kUrl + std::to_string(i), i == 9 ? "https://end/x" : "x" + std::to_string(i + 1));
  http.Reply("https://end/x", "done");
  auto client = http.Create("agent");
  EXPECT_EQ(client->Send(net::HttpRequest::Of("GET", kUrl + "0")).body, "done");
  // One first request and ten followed redirects.
  EXPECT_EQ(http.sent.size(), 11u);
  EXPECT_EQ(http.sent[1].request.url, "http://host:1/x1");

  // The eleventh is not, nor another scheme; both fail on the request's path.
  struct Case {
    std::string location, error;
  } cases[] = {
      {kUrl, "Too many redirects: more than 10 (12156)"},
      {"file:///C:/Windows/win.ini",
       "Redirect to a file: address refused: only http and https are followed (12156)"},
      {"ftp://host/x",
       "Redirect to a ftp: address refused: only http and https are followed "
       "(12156)"},
  };
  for (const Case& c : cases) {
    http.sent.clear();
    http.scripts.clear();
    // In the first case the address redirects to itself, and since the last answer stays, this one
    // script feeds the endless loop.
    http.Redirect(kUrl, c.location, 301);
    EXPECT_EQ(ErrorOf(Get()), c.error) << c.location;
    EXPECT_EQ(http.exchanges, 0);
  }
  // Holds the records of the last case only: the ftp target was refused without a request to it.
  EXPECT_EQ(http.sent.size(), 1u);

  // A 303 (and a 301 or 302 after a POST) goes on as GET without the body;
  // a 307 keeps both. A 3xx without Location is an answer like any other.
  http.scripts.clear();
  http.sent.clear();
  http.Redirect(kUrl, "/see", 303);
  http.Redirect("http://host:1/see", "/keep", 307);
  http.Reply("http://host:1/keep", "kept");
  EXPECT_EQ(client->Post(kUrl, "a=1").body, "kept");
  ASSERT_EQ(http.sent.size(), 3u);
  EXPECT_EQ(http.sent[1].request.method, "GET");
  // The 303 has already turned the POST into a GET, so GET without a body is what the 307 keeps.
  EXPECT_EQ(http.sent[2].request.method, "GET");
  EXPECT_EQ(http.sent[2].request.body, "");
  http.Reply(kUrl, "moved, no address", 302, "Found");
  EXPECT_EQ(client->Get(kUrl).body, "moved, no address");
}

TEST_F(HttpAnswerTest, AnAnswerWithoutStatusLineIsNoReply) {
  http.Reply(kUrl, "", 0, "");
  EXPECT_EQ(ErrorOf(Get()), "The server returned an invalid or unrecognized response (12152)");
  net::HttpRequest any = Get();
  // Even the rule that reads any status does not let status 0 through.
  any.statusRule = net::StatusRule::kAnyStatus;
  EXPECT_EQ(ErrorOf(any), "The server returned an invalid or unrecognized response (12152)");
}

TEST_F(HttpAnswerTest, BodyStreamsToTheSinkInReadsWithTheHookAfterEach) {
  http.Reply(kUrl, "abcdefghij");
  net::HttpRequest request = Get();
  request.readSize = 4;
  request.userAgent = "own agent";
  request.port = 80;
  std::vector<std::string> events;
  request.onBody = [&](std::string_view block) { events.push_back(std::string(block)); };
  request.afterRead = [&] { events.push_back("|"); };
  net::HttpResponse response = http.Create("client agent")->Send(request);
  EXPECT_EQ(response.body, "");
  // Ten bytes at 4 per read give blocks of 4, 4 and 2. The last "|" is the read that finds the
  // end: the hook runs, the sink does not.
  EXPECT_EQ(events, (std::vector<std::string>{"abcd", "|", "efgh", "|", "ij", "|", "|"}));
  EXPECT_EQ(http.sent[0].userAgent, "own agent");
  EXPECT_EQ(http.sent[0].port, 80);
  // What the sink throws ends the exchange and reaches the caller unchanged.
  request.onBody = [](std::string_view) { throw std::runtime_error("disk full"); };
  EXPECT_THROW(http.Create("agent")->Send(request), std::runtime_error);
  EXPECT_EQ(http.exchanges, 0);
}

// Time limits on the one clock: reads take the scripted time.
TEST_F(HttpAnswerTest, ATransferFailsWhenItStallsOrStaysBelow4KiBPerSecond) {
  struct Case {
    const char* name;
    // The body arrives `chunk` bytes per read, and each read moves the clock by msPerRead. With 61
    // bytes at one per second, 60 bytes have come after 60 s, far below the 245760 that 4 KiB/s
    // asks for. Both limits are exact: 30000 ms passes and 30001 fails, and a steady 4096 bytes
    // per second is enough.
    size_t bytes, chunk;
    uint32_t msPerRead;
    std::string error;
  } cases[] = {
      {"29 s between reads is slow but alive", 2, 1, 29000, ""},
      {"30 s before a read still is", 1, 1, 30000, ""},
      {"nothing for more than 30 s", 2, 1, 30001, "No data received for 30 s (12002)"},
      {"under a minute any rate passes", 59, 1, 1000, ""},
      {"after a minute, below 4 KiB/s fails", 61, 1, 1000,
       "Transfer too slow: 60 bytes in 60 s, less than 4 KiB/s (12002)"},
      {"after a minute, 4 KiB/s passes", 70 * 4096, 4096, 1000, ""},
  };
  for (const Case& c : cases) {
    fake::FakeHttpClientFactory::Answer answer(200, "OK", {}, std::string(c.bytes, 'x'));
    answer.chunk = c.chunk;
    answer.msPerRead = c.msPerRead;
    http.scripts.clear();
    http.Script(kUrl, answer);
    EXPECT_EQ(ErrorOf(Get()), c.error) << c.name;
  }
}

}  // namespace
}  // namespace lumo
