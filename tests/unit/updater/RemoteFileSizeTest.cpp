#include "updater/RemoteFileSize.h"

#include <gtest/gtest.h>

#include "fake/FakeWinInet.h"

namespace lumo {
namespace {

const std::string kPackage = "http://dist.example.com:8080/pcbang/lz_launcher.zip";

class RemoteFileSizeTest : public ::testing::Test {
 protected:
  fake::FakeWinInet inet;
  void SetUp() override {
    inet.heads["dist.example.com/pcbang/lz_launcher.zip"] = {"", 123456u};
    inet.messages[12007] = "The server name or address could not be resolved\r\n";
    inet.messages[12150] = "The requested header was not found\r\n";
    inet.messages[12029] = "A connection with the server could not be established\r\n";
    inet.messages[5] = "Access is denied.\r\n";
  }
  std::string Message(const std::string& url) {
    try {
      GetRemoteFileSize(inet, url);
    } catch (const RemoteFileSizeError& e) {
      return e.what();
    }
    return "<no error>";
  }
};

TEST(SplitUrlTest, HostAndDecodedPathOnly) {
  fake::FakeWinInet inet;
  struct Case {
    std::string url, host, path;
  } cases[] = {
      {"http://dist.example.com/pcbang/lz_launcher.zip", "dist.example.com",
       "/pcbang/lz_launcher.zip"},
      {"https://user:pw@127.0.0.1:18181/a%20b/c.zip?x=1#f", "127.0.0.1", "/a b/c.zip"},
      {"http://host", "host", ""},
      {"not an address", "", ""},
  };
  for (const Case& c : cases) {
    UrlParts parts = SplitUrl(inet, c.url);
    EXPECT_EQ(parts.host, c.host) << c.url;
    EXPECT_EQ(parts.path, c.path) << c.url;
  }
}

TEST(WinInetErrorTextTest, TrailingBlanksControlsAndFullStopsGo) {
  fake::FakeWinInet inet;
  struct Case {
    std::string raw, text;
  } cases[] = {
      {"The operation timed out\r\n", "The operation timed out"},
      {"Access is denied.\r\n", "Access is denied"},
      {"Ends in dots... \t.\r\n", "Ends in dots"},
      {"작업 시간을 초과했습니다.\r\n", "작업 시간을 초과했습니다"},
      {"v1.0 is here", "v1.0 is here"},
      {"\r\n", ""},
  };
  for (const Case& c : cases) {
    inet.messages[42] = c.raw;
    EXPECT_EQ(WinInetErrorText(inet, 42), c.text) << c.raw;
  }
  EXPECT_EQ(WinInetErrorText(inet, 43), "");
}

TEST_F(RemoteFileSizeTest, OneHeadRequestOnPort80WithTheProbeAgent) {
  EXPECT_EQ(GetRemoteFileSize(inet, kPackage), 123456);
  EXPECT_EQ(inet.agents, std::vector<std::string>{
                             "Mozilla/5.001 (windows; U; NT4.0; en-US; rv:1.0) Gecko/25250101"});
  EXPECT_EQ(inet.connects, std::vector<std::string>{"dist.example.com:80"});
  EXPECT_EQ(inet.requests, std::vector<std::string>{"HEAD /pcbang/lz_launcher.zip"});
  EXPECT_EQ(inet.closed, (std::vector<std::string>{"request", "connection", "root"}));
  EXPECT_TRUE(inet.live.empty());
  // https and a query change nothing: plain HTTP on port 80, the query never sent.
  EXPECT_EQ(GetRemoteFileSize(inet, "https://dist.example.com/pcbang/lz_launcher.zip?v=2"), 123456);
  EXPECT_EQ(inet.connects.back(), "dist.example.com:80");
  EXPECT_EQ(inet.requests.back(), "HEAD /pcbang/lz_launcher.zip");
}

TEST_F(RemoteFileSizeTest, LargeLengthsComeBackAsTheSigned32BitValue) {
  inet.heads["dist.example.com/pcbang/lz_launcher.zip"].contentLength = 0xFFFFFFF0u;
  EXPECT_EQ(GetRemoteFileSize(inet, kPackage), -16);
}

TEST_F(RemoteFileSizeTest, EachFailingStepHasItsMessageCodeAndTextAndClosesWhatItOpened) {
  struct Case {
    const char* name;
    std::function<void(fake::FakeWinInet&)> fault;
    std::string url;
    std::string message;
    std::vector<std::string> closed;
  } cases[] = {
      {"open",
       [](fake::FakeWinInet& i) { i.openError = 5; },
       kPackage,
       "InternetOpen Error 5 Description Access is denied",
       {}},
      {"connect",
       [](fake::FakeWinInet& i) { i.connectError = 12029; },
       kPackage,
       "InternetConnect Error 12029 Description A connection with the server could not be "
       "established",
       {"root"}},
      {"open request",
       [](fake::FakeWinInet& i) { i.openRequestError = 12029; },
       kPackage,
       "HttpOpenRequest Error 12029 Description A connection with the server could not be "
       "established",
       {"connection", "root"}},
      {"host does not resolve: shows at sending",
       [](fake::FakeWinInet&) {},
       "http://nowhere.invalid/pcbang/lz_launcher.zip",
       "HttpOpenRequest Error 12007 Description The server name or address could not be "
       "resolved",
       {"request", "connection", "root"}},
      {"no Content-Length (chunked answer)",
       [](fake::FakeWinInet&) {},
       "http://dist.example.com/pcbang/other.zip",
       "HttpQueryInfo Error 12150 Description The requested header was not found",
       {"request", "connection", "root"}},
      {"a code without a message",
       [](fake::FakeWinInet& i) { i.sendError = 12345; },
       kPackage,
       "HttpOpenRequest Error 12345 Description ",
       {"request", "connection", "root"}},
  };
  for (const Case& c : cases) {
    fake::FakeWinInet fresh;
    fresh.heads = inet.heads;
    fresh.messages = inet.messages;
    c.fault(fresh);
    std::swap(inet, fresh);
    EXPECT_EQ(Message(c.url), c.message) << c.name;
    EXPECT_EQ(inet.closed, c.closed) << c.name;
    EXPECT_TRUE(inet.live.empty()) << c.name;
  }
}

}  // namespace
}  // namespace lumo
