// The two URL encoders, on the examples their addresses meet.
#include "Common/StringUtils.h"

#include <gtest/gtest.h>

#include "base/TextUtils.h"

namespace lumo {
namespace {

// The name becomes the last part of the gtest name, so it has to be unique in its table and made
// of ASCII letters and digits.
struct EncodeCase {
  const char* name;
  std::string input;
  std::string expected;
};

class EncodeQueryValueTable : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeQueryValueTable, Encodes) {
  EXPECT_EQ(EncodeQueryValue(GetParam().input), GetParam().expected);
}

// A space becomes %20 here, while URLEncode below writes a plus. 가 is U+AC00, the UTF-8 bytes EA
// B0 80, hence three escapes. The control row gives its length, 3, so the string does not depend
// on a terminating zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, EncodeQueryValueTable,
    ::testing::Values(
        EncodeCase{"Empty", "", ""}, EncodeCase{"KeptAsIs", "AZaz09-._", "AZaz09-._"},
        EncodeCase{"SpaceIsPercent20", "a b", "a%20b"},
        EncodeCase{"HangulAsUtf8Bytes", "가", "%EA%B0%80"},
        // A percent sign is never read as an escape already there.
        EncodeCase{"PercentAndTildeEncoded", "%41~", "%2541%7E"},
        EncodeCase{"Address", "https://h/vod?a=1&b=2", "https%3A%2F%2Fh%2Fvod%3Fa%3D1%26b%3D2"},
        EncodeCase{"ControlAndUpperBytes", std::string("\x01\x7F\xFF", 3), "%01%7F%FF"},
        EncodeCase{"FormCharactersEncodedToo", "!*'()@$+", "%21%2A%27%28%29%40%24%2B"}),
    [](const auto& info) { return info.param.name; });

struct UrlCase {
  const char* name;
  std::u16string input;
  std::string expected;
};

class URLEncodeTable : public ::testing::TestWithParam<UrlCase> {};

// Calls the UTF-16 overload directly, because a lone surrogate can be passed in char16_t units but
// has no valid UTF-8 form.
TEST_P(URLEncodeTable, EncodesUnitByUnit) {
  EXPECT_EQ(URLEncode(std::u16string_view(GetParam().input)), GetParam().expected);
}

// U+1F600 is the pair D83D DE00 and must give one four-byte character. A half without its partner
// becomes U+FFFD, EF BF BD. In HighThenHigh the first D83D is replaced alone, and the second must
// still pair with DE00.
INSTANTIATE_TEST_SUITE_P(
    Cases, URLEncodeTable,
    ::testing::Values(UrlCase{"Empty", u"", ""},
                      UrlCase{"HangulWordsWithASpace", u"가 나", "%EA%B0%80+%EB%82%98"},
                      UrlCase{"KeptCharacters", u"Az09!$'()*-.@_", "Az09!$'()*-.@_"},
                      UrlCase{"OtherAsciiEncoded", u"%+~&=/:#\"", "%25%2B%7E%26%3D%2F%3A%23%22"},
                      UrlCase{"ControlAndDel", u"\t\x7F", "%09%7F"},
                      UrlCase{"TwoByteUtf8", u"é", "%C3%A9"},
                      UrlCase{"SurrogatePairIsOneCharacter", u"\U0001F600", "%F0%9F%98%80"},
                      UrlCase{"LoneHighSurrogate", std::u16string(1, char16_t(0xD83D)) + u"a",
                              "%EF%BF%BDa"},
                      UrlCase{"LoneLowSurrogate", std::u16string(1, char16_t(0xDE00)), "%EF%BF%BD"},
                      UrlCase{"HighThenHigh",
                              std::u16string{char16_t(0xD83D), char16_t(0xD83D), char16_t(0xDE00)},
                              "%EF%BF%BD%F0%9F%98%80"}),
    [](const auto& info) { return info.param.name; });

// The UTF-8 overload has to agree with the UTF-16 one: a space is a plus, and a four-byte
// character comes back as its own four bytes.
TEST(URLEncode, Utf8TextIsWalkedAsUtf16) {
  EXPECT_EQ(URLEncode(std::string_view("루모 PC방")), "%EB%A3%A8%EB%AA%A8+PC%EB%B0%A9");
  EXPECT_EQ(URLEncode(std::string_view("\xF0\x9F\x98\x80")), "%F0%9F%98%80");
  // A byte that starts no character stands for U+FFFD.
  EXPECT_EQ(URLEncode(std::string_view("a\xFFz")), "a%EF%BF%BDz");
}

// System error texts shown in one line: trailing blanks, control characters
// and full stops go, inner ones stay.
TEST(TrimMessageEndTest, TrailingBlanksControlsAndFullStopsGo) {
  // The dots row mixes all the kinds: CR LF, a stop, a tab, a blank and three more stops. One pass
  // per kind would halt early.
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
  // The raw text is printed on failure, since the rows have no names.
  for (const Case& c : cases) EXPECT_EQ(TrimMessageEnd(c.raw), c.text) << c.raw;
}

}  // namespace
}  // namespace lumo
