/*
 * Checks the launcher's version handling from both ends: reading the server's version file over
 * HTTP, reading the version resource of a local program, and comparing the two. The tables feed
 * IsLatestVersion and ParseServerVersion directly, while the GetServerVersion tests run the
 * download and the parser together on a fake HTTP client. Log lines are gathered in a vector and
 * compared whole, so a missing, extra or reordered line fails a test. Versions that cannot be read
 * lead to an empty string or to the answer "current", not to an exception.
 */
#include "Common/VersionUtils.h"

#include <gtest/gtest.h>

#include "fake/FakeFileVersionApi.h"
#include "fake/FakeHttp.h"
#include "fake/FakePlatform.h"
#include "lumo/Settings.h"

namespace lumo {
namespace {

using Lines = std::vector<std::string>;

// The returned function holds a reference to the vector, so the vector must outlive every use of
// the log.
VersionLog Collect(Lines& lines) {
  return [&lines](const std::string& line) { lines.push_back(line); };
}

// The log member lists the exact lines expected, in order; an empty list means that nothing may be
// logged.
struct VersionRule {
  const char* name;
  std::string local, server;
  // Also true when either version is invalid: a version that cannot be read must not look like a
  // pending update.
  bool current;
  Lines log;
};

class IsLatestVersionTable : public ::testing::TestWithParam<VersionRule> {};

TEST_P(IsLatestVersionTable, AnswersAndLogs) {
  const VersionRule& row = GetParam();
  Lines log;
  EXPECT_EQ(IsLatestVersion(row.local, row.server, Collect(log)), row.current);
  EXPECT_EQ(log, row.log);
}

// The common start of the "newer version" line. Rows append the local version, ", Server=" and the
// server version, both as they were passed in.
const char kNewer[] = "(정보)서버에 최신버전이 있습니다. Local=";

INSTANTIATE_TEST_SUITE_P(
    Rule, IsLatestVersionTable,
    ::testing::Values(
        VersionRule{"NumbersCompareAsNumbers",
                    "1.0.0.9",
                    "1.0.0.10",
                    false,
                    {std::string(kNewer) + "1.0.0.9, Server=1.0.0.10"}},
        VersionRule{"BlanksAroundAreIgnored", " 1.0.0.9 ", "1.0.0.9", true, {}},
        VersionRule{"ControlCharactersAroundAreIgnored", "\t1.0.0.9\r\n", "1.0.0.9\x01", true, {}},
        VersionRule{"ServerNewerInTheSecondPosition",
                    "1.1.5.0",
                    "1.2.0.0",
                    false,
                    {std::string(kNewer) + "1.1.5.0, Server=1.2.0.0"}},
        VersionRule{"LocalNewerAtTheFirstDifference", "1.2.0.0", "1.1.5.0", true, {}},
        VersionRule{"LaterPositionsNotExamined", "2.0.0.0", "1.9.9.9", true, {}},
        VersionRule{"EqualIsCurrent", "4.0.3.16", "4.0.3.16", true, {}},
        VersionRule{"LocalWithThreePieces",
                    "1.0.0",
                    "1.0.0.1",
                    true,
                    {"(오류) 로컬버전 정보가 유효하지 않습니다. Ver=1.0.0"}},
        VersionRule{"InvalidLocalLoggedAsPassed",
                    " 1.0 ",
                    "9.9.9.9",
                    true,
                    {"(오류) 로컬버전 정보가 유효하지 않습니다. Ver= 1.0 "}},
        VersionRule{"ServerWithTrailingFullStop",
                    "1.0.0.1",
                    "1.0.0.1.",
                    true,
                    {"(오류) 서버버전 정보가 유효하지 않습니다. Ver=1.0.0.1."}},
        VersionRule{"BothInvalidOnlyLocalLogged",
                    "1",
                    "",
                    true,
                    {"(오류) 로컬버전 정보가 유효하지 않습니다. Ver=1"}},
        VersionRule{"LettersCountAsZero", "1.0.0.1", "1.0.x.1", true, {}},
        VersionRule{"EmptyPiecesCountAsZero",
                    "1..0.3",
                    "1.0.0.4",
                    false,
                    {std::string(kNewer) + "1..0.3, Server=1.0.0.4"}},
        VersionRule{"BlankInsideAPieceMakesItZero", "1.0.0.5", "1.0.0. 6", true, {}},
        VersionRule{"OutOfRangeCountsAsZero", "1.0.0.1", "1.0.0.2147483648", true, {}},
        VersionRule{"LargestNumberStillCounts",
                    "1.0.0.1",
                    "1.0.0.2147483647",
                    false,
                    {std::string(kNewer) + "1.0.0.1, Server=1.0.0.2147483647"}},
        VersionRule{"SignedNumbers",
                    "1.0.0.-1",
                    "1.0.0.+0",
                    false,
                    {std::string(kNewer) + "1.0.0.-1, Server=1.0.0.+0"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct ParseCase {
  const char* name;
  std::string bytes;
  // No value means the file has no first line at all; an empty string means the line is there but
  // holds no value.
  std::optional<std::string> version;
  // Where line 1 ended (the next line begins), in bytes of the file.
  size_t next = 0;
};

// Builds a file image that starts with the byte order mark. The letter v, 0x0076, becomes 76 00 in
// little endian and 00 76 in big endian.
std::string Utf16(const std::u16string& text, bool bigEndian) {
  std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t c : text) {
    char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
    // The braces build a string of exactly two characters, so a zero byte is kept; going through a
    // C string would drop it and shift what follows.
    out += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
  }
  return out;
}

class ParseServerVersionTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseServerVersionTable, FirstLineValueAndEnd) {
  fake::Cp949 ansi;
  const std::optional<FirstLine> first = ParseServerVersion(GetParam().bytes, ansi);
  // Compares optionals, so a missing line and an empty value stay different results. The end
  // offset is checked only when there is a line.
  EXPECT_EQ(first ? std::optional(first->version) : std::nullopt, GetParam().version);
  if (first) {
    EXPECT_EQ(first->next, GetParam().next);
  }
}

// Offsets count bytes from the start of the file, mark included. Plain is 12 for the name and
// equals sign, 8 for the value and 2 for CR LF, so 22. Utf8Mark is 3 + 11 + 2 = 16, and
// Utf16LittleEndian is 2 + 13 units of 2 bytes = 28. In CrThenCrLf the first CR alone ends the
// line at 12, and the CR LF after it belongs to the next line.
INSTANTIATE_TEST_SUITE_P(
    Text, ParseServerVersionTable,
    ::testing::Values(
        ParseCase{"Plain", "LZ_LAUNCHER=4.0.3.17\r\n", "4.0.3.17", 22},
        ParseCase{"OnlyTheFirstLine", "ver=1.0.0.1\r\nver=2.0.0.0\r\n", "1.0.0.1", 13},
        ParseCase{"LineEndedByLf", "ver=1.0.0.1\nver=2.0.0.0", "1.0.0.1", 12},
        ParseCase{"LineEndedByCr", "ver=1.0.0.1\rver=2.0.0.0", "1.0.0.1", 12},
        ParseCase{"CrThenCrLf", "ver=1.0.0.1\r\r\nx", "1.0.0.1", 12},
        ParseCase{"NoLineEnd", "ver=1.0.0.1", "1.0.0.1", 11},
        ParseCase{"TrimmedValue", "ver= \t1.0.0.1 \x01\r\n", "1.0.0.1", 17},
        ParseCase{"AfterTheFirstEquals", "a=b=c", "b=c", 5},
        ParseCase{"NameNotExamined", "=1.2.3.4", "1.2.3.4", 8},
        ParseCase{"SectionHeaderFirst", "[version]\r\nver=1.0.0.1\r\n", "", 11},
        ParseCase{"EmptyFirstLine", "\r\nver=1.0.0.1\r\n", "", 2},
        ParseCase{"NoValue", "ver=\r\n", "", 6}, ParseCase{"EmptyFile", "", std::nullopt},
        ParseCase{"Utf8Mark", "\xEF\xBB\xBFver=1.0.0.2\r\nx", "1.0.0.2", 16},
        ParseCase{"Utf8MarkOnly", "\xEF\xBB\xBF", std::nullopt},
        // Two bytes a unit; the pair U+1F600 is two units.
        ParseCase{"Utf16LittleEndian", Utf16(u"ver=1.0.0.3\r\nx=1", false), "1.0.0.3", 28},
        ParseCase{"Utf16BigEndian", Utf16(u"ver=1.0.0.4\r\n", true), "1.0.0.4", 28},
        ParseCase{"Utf16Hangul", Utf16(u"버전=루모", false), "루모", 12},
        ParseCase{"Utf16BeyondTheBasicPlane", Utf16(u"v=\U0001F600\nx", false), "\xF0\x9F\x98\x80",
                  12},
        // Without a mark the bytes are CP949: "버전=루모".
        ParseCase{"AnsiCodePage", "\xB9\xF6\xC0\xFC=\xB7\xE7\xB8\xF0\r\nx", "루모", 11}),
    [](const auto& info) { return std::string(info.param.name); });

// The host comes from the settings on both sides, so this pins the scheme and the path, not the
// host.
TEST(ServerVersionUrl, DistributionHostAndPath) {
  EXPECT_EQ(ServerVersionUrl(),
            std::string("http://") + settings::kDistHost + "/pcbang/lz_launcher.ini");
}

class GetServerVersionTest : public ::testing::Test {
 protected:
  // Keeps only the version; tests that need the bytes or the offset call GetServerVersion
  // themselves.
  std::string Run() {
    auto client = http.Create(kVersionCheckUserAgent);
    return GetServerVersion(*client, ansi, kUrl, Collect(log)).version;
  }
  const std::string kUrl = "http://dist.example:8080/pcbang/lz_launcher.ini";
  fake::FakeHttpClientFactory http;
  fake::Cp949 ansi;
  Lines log;
};

TEST_F(GetServerVersionTest, GetsTheFileWithTheUserAgentAndLogsTheVersion) {
  http.Reply(kUrl, "LZ_LAUNCHER=4.0.3.17\r\n");
  EXPECT_EQ(Run(), "4.0.3.17");
  EXPECT_EQ(log, Lines{"(정보)서버 버전:4.0.3.17"});
  ASSERT_EQ(http.sent.size(), 1u);
  EXPECT_EQ(http.sent[0].request.method, "GET");
  EXPECT_EQ(http.sent[0].request.url, kUrl);
  // The user agent is given when the client is created, so it must not turn up as a request header
  // as well.
  EXPECT_TRUE(http.sent[0].request.headers.empty());
  EXPECT_EQ(http.sent[0].userAgent,
            "Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
            "Chrome/55.0.2883.87 Safari/537.36");
}

TEST_F(GetServerVersionTest, HandsBackTheFileAndWhereLine1Ended) {
  const std::string file = "v=4.0.3.17\r\nexpires=x\r\n";
  http.Reply(kUrl, file);
  auto client = http.Create(kVersionCheckUserAgent);
  const ServerVersionFile read = GetServerVersion(*client, ansi, kUrl, Collect(log));
  EXPECT_EQ(read.version, "4.0.3.17");
  EXPECT_EQ(read.bytes, file);
  EXPECT_EQ(read.bytes.substr(read.next), "expires=x\r\n");

  // The same address now answers with an error. Version, bytes and offset must all be empty, so
  // the error page's "gone" is not handed on as file content.
  http.Reply(kUrl, "gone", 404, "Not Found");
  const ServerVersionFile failed = GetServerVersion(*client, ansi, kUrl, Collect(log));
  EXPECT_EQ(failed.version, "");
  EXPECT_EQ(failed.bytes, "");
  EXPECT_EQ(failed.next, 0u);
}

TEST_F(GetServerVersionTest, AFirstLineWithoutValueIsLoggedEmpty) {
  http.Reply(kUrl, "[version]\r\nver=1.0.0.1\r\n");
  EXPECT_EQ(Run(), "");
  EXPECT_EQ(log, Lines{"(정보)서버 버전:"});
}

// Unlike a line without a value, a file without any line writes no log entry.
TEST_F(GetServerVersionTest, AnEmptyFileLogsNothing) {
  http.Reply(kUrl, "");
  EXPECT_EQ(Run(), "");
  EXPECT_TRUE(log.empty());
}

struct FailureCase {
  const char* name;
  // A scripted answer: status, status text, headers, body and, for a request that never got a
  // response, the transport's error text.
  fake::FakeHttpClientFactory::Answer answer;
  std::string message;
};

// The fixture already derives from Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class GetServerVersionFailures : public GetServerVersionTest,
                                 public ::testing::WithParamInterface<FailureCase> {};

TEST_P(GetServerVersionFailures, EmptyWithTheErrorLine) {
  http.Script(kUrl, GetParam().answer);
  EXPECT_EQ(Run(), "");
  EXPECT_EQ(log, Lines{"(오류)서버 버전확인. Exception=" + GetParam().message});
}

INSTANTIATE_TEST_SUITE_P(
    Http, GetServerVersionFailures,
    ::testing::Values(
        FailureCase{
            "NoConnection",
            {0, "", {}, "", "A connection with the server could not be established (12029)"},
            "A connection with the server could not be established (12029)"},
        FailureCase{"NotFoundWithABody",
                    {404, "Not Found", {}, "ver=9.9.9.9", std::nullopt},
                    "HTTP/1.1 404 Not Found"},
        FailureCase{"ServerError",
                    {500, "Internal Server Error", {}, "", std::nullopt},
                    "HTTP/1.1 500 Internal Server Error"},
        FailureCase{"Truncated",
                    {200, "OK", {{"Content-Length", "40"}}, "ver=1.0.0.1\r\n", std::nullopt},
                    "Transfer broken: received 13 of 40 bytes"}),
    [](const auto& info) { return std::string(info.param.name); });

// The first translation, 0x0412 with 0x04B0, forms the key part 041204B0. A different version is
// stored under the second one, so a wrong choice would show, and the single recorded query proves
// that the other key was not tried.
TEST(GetFileVersion, ReadsFileVersionUnderTheFirstTranslation) {
  fake::FakeFileVersionApi api;
  auto& file = api.AddFile("C:\\LUMO\\LUMOLauncher.exe", " 4.0.3.16 ");
  file.translations.push_back({0x0409, 0x04E4});
  file.strings["StringFileInfo\\040904E4\\FileVersion"] = "9.9.9.9";
  // Returned as stored: not trimmed.
  EXPECT_EQ(GetFileVersion(api, "C:\\LUMO\\LUMOLauncher.exe"), " 4.0.3.16 ");
  EXPECT_EQ(api.queries, std::vector<std::string>{"StringFileInfo\\041204B0\\FileVersion"});
}

// Only a language code with a letter digit shows the difference: 0x040C must give 040C, not 040c.
TEST(GetFileVersion, KeyHasUpperCaseHexDigits) {
  fake::FakeFileVersionApi api;
  auto& file = api.files["C:\\x.exe"];
  file.translations = {{0x040C, 0x04E4}};
  file.strings["StringFileInfo\\040C04E4\\FileVersion"] = "1.2.3.4";
  EXPECT_EQ(GetFileVersion(api, "C:\\x.exe"), "1.2.3.4");
  EXPECT_EQ(api.queries, std::vector<std::string>{"StringFileInfo\\040C04E4\\FileVersion"});
}

// Three ways to fail give the same empty string: the value exists only under a translation that is
// not the first, there is no translation table to build a key from, or the file is unknown.
TEST(GetFileVersion, EmptyWhenItCannotBeRead) {
  fake::FakeFileVersionApi api;
  // Only under the second translation.
  auto& second = api.files["C:\\second.exe"];
  second.translations = {{0x0409, 0x04B0}, {0x0412, 0x04B0}};
  second.strings["StringFileInfo\\041204B0\\FileVersion"] = "1.0.0.1";
  // No translation table.
  api.files["C:\\notable.exe"].strings["StringFileInfo\\041204B0\\FileVersion"] = "1.0.0.1";

  EXPECT_EQ(GetFileVersion(api, "C:\\second.exe"), "");
  EXPECT_EQ(GetFileVersion(api, "C:\\notable.exe"), "");
  EXPECT_EQ(GetFileVersion(api, "C:\\missing.exe"), "");
}

}  // namespace
}  // namespace lumo
