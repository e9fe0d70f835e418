/*
 * Checks how the size of a remote file is read from the Content-Length of a HEAD request, and what
 * is raised when that fails. A scripted HTTP client gives the answers: each test sets one for the
 * package's address, calls GetRemoteFileSize and looks at the number, the request sent or the
 * failure's text. The fixture scripts a good answer beforehand, so tests that need another one
 * clear the scripts first or script over it.
 */
#include "updater/RemoteFileSize.h"

#include <gtest/gtest.h>

#include "fake/FakeHttp.h"
#include "updater/package/Failure.h"

namespace lumo {
namespace {

using Answer = fake::FakeHttpClientFactory::Answer;

// Names port 8080 on purpose: the first test expects the request on port 80 all the same.
const std::string kPackage = "http://dist.example.com:8080/pcbang/lz_launcher.zip";

Answer Sized(const std::string& length, int status = 200) {
  Answer a;
  a.status = status;
  a.headers = {{"Content-Length", length}};
  return a;
}

class RemoteFileSizeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    http.Script(kPackage, Sized("123456"));
    http.messages[5] = "Access is denied";
  }
  // Returns the failure's text after checking its kind and step. If nothing is raised it returns a
  // text no case expects, so a missing failure cannot pass unnoticed.
  std::string Message(const std::string& url) {
    try {
      GetRemoteFileSize(*client, url);
    } catch (const package::Failure& e) {
      EXPECT_EQ(e.Kind(), package::FailureKind::kNetwork);
      EXPECT_EQ(e.Step(), package::FailureStep::kSizeProbe);
      return e.what();
    }
    return "<no error>";
  }
  fake::FakeHttpClientFactory http;
  // Declared after http because its initializer uses it; members are initialized in the order of
  // declaration. The agent given here must not show up in the probe, which sends its own.
  std::unique_ptr<net::HttpClient> client = http.Create("the client's own agent");
};

TEST_F(RemoteFileSizeTest, OneHeadRequestOnPort80WithTheProbeAgentWhateverTheStatus) {
  EXPECT_EQ(GetRemoteFileSize(*client, kPackage), 123456);
  ASSERT_EQ(http.sent.size(), 1u);
  EXPECT_EQ(http.sent[0].userAgent,
            "Mozilla/5.001 (windows; U; NT4.0; en-US; rv:1.0) Gecko/25250101");
  EXPECT_EQ(http.sent[0].request.method, "HEAD");
  EXPECT_EQ(http.sent[0].port, 80);
  EXPECT_EQ(http.exchanges, 0);
  // https and a query change nothing: plain HTTP on port 80, the query never sent.
  const std::string https = "https://dist.example.com/pcbang/lz_launcher.zip";
  http.Script(https, Sized("77"));
  EXPECT_EQ(GetRemoteFileSize(*client, https + "?v=2#top"), 77);
  EXPECT_EQ(http.sent.back().request.url, https);
  EXPECT_EQ(http.sent.back().port, 80);
  // An error page that carries a length yields that length.
  http.Script(kPackage, Sized("512", 404));
  EXPECT_EQ(GetRemoteFileSize(*client, kPackage), 512);
}

TEST_F(RemoteFileSizeTest, LargeLengthsComeBackAsTheSigned32BitValue) {
  http.scripts.clear();
  // 0xFFFFFFF0 is 4294967280; as a signed 32-bit number that is 4294967280 - 4294967296 = -16.
  // Lengths from 2 GiB up to 4 GiB therefore come back negative.
  http.Script(kPackage, Sized(std::to_string(0xFFFFFFF0u)));
  EXPECT_EQ(GetRemoteFileSize(*client, kPackage), -16);
}

// The text is the name of a call, the error code and the system's description. The same code 12029
// gives a different name depending on whether connecting or sending failed.
TEST_F(RemoteFileSizeTest, EachFailingStepHasItsMessageWithTheSystemsCodeAndText) {
  auto failing = [](net::HttpStep step, uint32_t code, std::string text) {
    Answer a;
    a.error = std::move(text);
    a.errorStep = step;
    a.errorCode = code;
    return a;
  };
  // Status 0 stands for a connection that closed without a status line.
  Answer noReply;
  noReply.status = 0;
  struct Case {
    const char* name;
    std::optional<Answer> answer;  // none: the host does not resolve
    std::string message;
  } cases[] = {
      {"open", failing(net::HttpStep::kOpen, 5, "Access is denied"),
       "InternetOpen Error 5 Description Access is denied"},
      {"connect",
       failing(net::HttpStep::kConnect, 12029,
               "A connection with the server could not be established"),
       "InternetConnect Error 12029 Description A connection with the server could not be "
       "established"},
      {"send",
       failing(net::HttpStep::kSend, 12029,
               "A connection with the server could not be established"),
       "HttpOpenRequest Error 12029 Description A connection with the server could not be "
       "established"},
      {"host does not resolve: shows at sending", std::nullopt,
       "HttpOpenRequest Error 12007 Description The server name or address could not be "
       "resolved"},
      {"no reply: the connection closed before a status line", noReply,
       "HttpOpenRequest Error 12152 Description The server returned an invalid or unrecognized "
       "response"},
      {"no Content-Length (chunked answer)", Answer{},
       "HttpQueryInfo Error 12150 Description The requested header was not found"},
      {"a code without a message", failing(net::HttpStep::kSend, 12345, ""),
       "HttpOpenRequest Error 12345 Description "},
  };
  for (const Case& c : cases) {
    // Removes the answer of SetUp and of the case before. With no script at all the host does not
    // resolve, which is what the case without an answer relies on.
    http.scripts.clear();
    if (c.answer) http.Script(kPackage, *c.answer);
    EXPECT_EQ(Message(kPackage), c.message) << c.name;
    EXPECT_EQ(http.exchanges, 0) << c.name;
  }
}

TEST_F(RemoteFileSizeTest, ARedirectIsFollowedWithinItsLimit) {
  http.scripts.clear();
  // The target is relative, so it is resolved against the first address, port 8080 included.
  http.Redirect(kPackage, "/mirror/lz_launcher.zip");
  http.Script("http://dist.example.com:8080/mirror/lz_launcher.zip", Sized("99"));
  EXPECT_EQ(GetRemoteFileSize(*client, kPackage), 99);
  // The address now points to itself, so only the limit of 10 redirects ends the request.
  http.Redirect(kPackage, kPackage);
  EXPECT_EQ(Message(kPackage),
            "HttpOpenRequest Error 12156 Description Too many redirects: more than 10");
}

}  // namespace
}  // namespace lumo
