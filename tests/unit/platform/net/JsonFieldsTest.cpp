// Replies read as rows of text fields: the values' text, the errors, both shapes.
#include "net/JsonFields.h"

#include <gtest/gtest.h>

namespace lumo::net {
namespace {

// Each row becomes a test of its own. The name ends up in the generated test name, so it must be
// unique within the table and hold only letters, digits or underscores.
struct ValueCase {
  const char* name;
  std::string reply;  // an object with the member "v"
  std::string text;   // what "v" reads as
};

class ObjectValueTable : public ::testing::TestWithParam<ValueCase> {};

// A JsonReadError from the parse or from the lookup escapes the test body, and GoogleTest then
// reports the row as failed.
TEST_P(ObjectValueTable, ReadsAsText) {
  EXPECT_EQ(ReadJsonObject(GetParam().reply).Field("v"), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Values, ObjectValueTable,
    ::testing::Values(
        ValueCase{"String", R"({"v":"LZ-0001"})", "LZ-0001"},
        ValueCase{"StringEscapes", R"({"v":"a\"b\\c\u00e9\n"})", "a\"b\\c\xC3\xA9\n"},
        ValueCase{"Hangul", R"({"v":"루모 PC방"})", "루모 PC방"},
        ValueCase{"Integer", R"({"v":1234567})", "1234567"},
        ValueCase{"NegativeZero", R"({"v":-0})", "-0"},
        ValueCase{"FractionKeepsItsZero", R"({"v":1.50})", "1.50"},
        ValueCase{"Exponent", R"({"v":1E+5})", "1E+5"},
        ValueCase{"BeyondSixtyFourBits", R"({"v":123456789012345678901234567890})",
                  "123456789012345678901234567890"},
        ValueCase{"NumberBeforeTheEnd", "{\"v\":\n 42\n}", "42"},
        ValueCase{"NumberBeforeAnotherMember", R"({"v":7,"w":8})", "7"},
        ValueCase{"Null", R"({"v":null})", ""}, ValueCase{"True", R"({"v":true})", "true"},
        ValueCase{"False", R"({"v":false})", "false"},
        ValueCase{"ObjectAsCompactJson", "{\"v\": { \"a\" : [ 1 , 2.0 ],\n \"b\":\"x y\" } }",
                  R"({"a":[1,2.0],"b":"x y"})"},
        ValueCase{"ArrayAsCompactJson", R"({"v":[ "a\" ]" , null ,{}]})", R"(["a\" ]",null,{}])"},
        ValueCase{"KeyMatchedWithoutCase", R"({"V":"x"})", "x"},
        ValueCase{"LaterOfTwoMatchingKeysCounts", R"({"v":"first","V":"second"})", "second"},
        ValueCase{"NestedKeyOfTheSameNameIsNotTheField", R"({"a":{"v":"inner"},"v":"outer"})",
                  "outer"},
        ValueCase{"ExactlyTheLimit", "{\"v\":\"" + std::string(255, 'x') + "\"}",
                  std::string(255, 'x')}),
    [](const auto& info) { return info.param.name; });

// Zero or a negative count gives an empty string. With a multibyte character the byte count and
// the character count part: 256 copies of a three-byte syllable are 768 bytes but 256 UTF-16
// units, which shows which of the two the limit counts.
std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The message is matched as a substring, so a row can pin down just the part that matters and
// leave out, for instance, the parser's own detail after "not JSON: ".
struct ErrorCase {
  const char* name;
  std::string reply;
  std::string field;
  std::string message;  // a part of the error's message
};

class ObjectErrorTable : public ::testing::TestWithParam<ErrorCase> {};

// Parsing and lookup share one try block because the rows fail at different steps: text that is
// not JSON already fails in ReadJsonObject, while a missing key can only be noticed by Field. An
// exception of another type is not caught here and fails the row.
TEST_P(ObjectErrorTable, Refuses) {
  const ErrorCase& c = GetParam();
  try {
    (void)ReadJsonObject(c.reply).Field(c.field);
    FAIL() << "read";
  } catch (const JsonReadError& e) {
    EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
  }
}

// The length is that of the text Field would return. For LongCompactObject this is 6 characters
// for {"a":" plus 250 plus 2 for the closing quote and brace, so 258. PairsCountTwice has 128
// characters of two units each, so 256, one over the limit. The last reply is kMaxJsonReplyBytes
// of text plus 8 bytes of JSON around it, so the size of the whole reply is what gets refused.
INSTANTIATE_TEST_SUITE_P(
    Errors, ObjectErrorTable,
    ::testing::Values(
        ErrorCase{"MissingKey", R"({"resultcode":"401","resultmessage":"no"})", "lumozoneid",
                  "The reply has no \"lumozoneid\""},
        ErrorCase{"HtmlPage", "<html><body>502</body></html>", "v", "The reply is not JSON: "},
        ErrorCase{"Empty", "", "v", "The reply is not JSON"},
        ErrorCase{"TrailingText", R"({"v":1} x)", "v", "The reply is not JSON"},
        ErrorCase{"Truncated", R"({"v":"abc)", "v", "The reply is not JSON"},
        ErrorCase{"ArrayAtTheTop", R"([{"v":1}])", "v", "The reply is not a JSON object"},
        ErrorCase{"StringAtTheTop", R"("v")", "v", "The reply is not a JSON object"},
        ErrorCase{"NumberAtTheTop", "42", "v", "The reply is not a JSON object"},
        ErrorCase{"ValueOf256Units", "{\"v\":\"" + Repeat("가", 256) + "\"}", "v",
                  "The value of \"v\" is 256 characters long; at most 255 are read"},
        // A character outside the BMP takes two units.
        ErrorCase{"PairsCountTwice", "{\"v\":\"" + Repeat("\xF0\x9F\x98\x80", 128) + "\"}", "v",
                  "is 256 characters long"},
        ErrorCase{"LongCompactObject", "{\"v\":{\"a\":\"" + std::string(250, 'x') + "\"}}", "v",
                  "is 258 characters long"},
        ErrorCase{"LargerThanOneMiB", "{\"v\":\"" + std::string(kMaxJsonReplyBytes, 'x') + "\"}",
                  "v", "The reply is larger than 1048576 bytes"}),
    [](const auto& info) { return info.param.name; });

TEST(ReadJsonObject, ParseErrorsQuoteNothingOfTheReply) {
  // The message is logged; a piece of the reply in it could be a secret.
  for (const char* reply : {R"({"credential":"secret-token)", "secret-page", R"({"v":secret})"}) {
    // The three replies break in different places: inside a string, at the very first character,
    // and at a bare word used as a value.
    try {
      (void)ReadJsonObject(reply);
      // ADD_FAILURE records the failure without leaving the loop, so the remaining replies are
      // still tried.
      ADD_FAILURE() << reply;
    } catch (const JsonReadError& e) {
      // Each reply contains the word "secret", so a single search covers them all.
      EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos) << e.what();
      EXPECT_TRUE(std::string(e.what()).starts_with("The reply is not JSON: ")) << e.what();
    }
  }
}

// The 255-character limit applies when a field is read, not when the reply is parsed. A reply with
// a 100000-character banner therefore still gives its other fields, and HasField can report the
// banner; only Field on it throws.
TEST(ReadJsonObject, LongValuesNobodyReadsDoNoHarm) {
  const JsonTable t =
      ReadJsonObject("{\"uno\":\"123\",\"banner\":\"" + std::string(100000, 'x') + "\"}");
  EXPECT_EQ(t.Field("uno"), "123");
  EXPECT_TRUE(t.HasField("BANNER"));
  EXPECT_THROW((void)t.Field("banner"), JsonReadError);
}

// The 200000 nested arrays would take as many stack frames in a parser that calls itself once per
// level, which can overflow the stack. The same goes for whatever frees or skips the nested value,
// although only "v" is asked for.
TEST(ReadJsonObject, DeepNestingIsReadWithoutRecursion) {
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  EXPECT_EQ(ReadJsonObject("{\"v\":\"x\",\"deep\":" + deep + "}").Field("v"), "x");
}

// The three rows differ on purpose: the second lacks "bottom_link", the third has a null image, no
// "order" and a nested object. The second "top_list" element shows that the index in a path is
// obeyed, and "result.list" holds an object where a list could stand.
const char kBigBanner[] = R"({
  "top_list": [
    {"bottom_list": [
      {"bottom_img": "img/b1.png", "bottom_link": "http://a/1", "order": 1},
      {"bottom_img": "img/b2.png", "order": 2.50},
      {"bottom_img": null, "bottom_link": "HTTPS://a/3", "extra": {"x": [1]}}
    ]},
    {"bottom_list": [{"bottom_img": "not this one"}]}
  ],
  "result": {"list": {"image": "i.png", "linkurl": "l"}}
})";

// The rows share one set of keys, gathered from all the elements. "bottom_link" is missing in row
// 1 but known from rows 0 and 2, so it reads as empty; "linkurl" occurs only elsewhere in the
// reply, so it throws. A null also reads as empty, which means that the text alone does not tell
// null from absent.
TEST(ReadJsonRows, EachElementOfTheListIsARow) {
  const JsonTable t = ReadJsonRows(kBigBanner, "top_list[0].bottom_list");
  // ASSERT ends the test here if the count is wrong, because the reads below use rows 0 to 2.
  ASSERT_EQ(t.RowCount(), 3u);
  EXPECT_EQ(t.Field(0, "bottom_img"), "img/b1.png");
  EXPECT_EQ(t.Field(0, "bottom_link"), "http://a/1");
  EXPECT_EQ(t.Field(1, "bottom_link"), "");  // a key some siblings lack reads as empty
  EXPECT_EQ(t.Field(1, "order"), "2.50");
  EXPECT_EQ(t.Field(2, "bottom_img"), "");
  EXPECT_EQ(t.Field(2, "BOTTOM_LINK"), "HTTPS://a/3");
  EXPECT_EQ(t.Field(2, "extra"), R"({"x":[1]})");
  EXPECT_EQ(t.Field(2, "order"), "");
  // A key that no element has fails the read.
  EXPECT_THROW((void)t.Field(0, "linkurl"), JsonReadError);

  EXPECT_EQ(ReadJsonRows(kBigBanner, "top_list[1].bottom_list").Field(0, "bottom_img"),
            "not this one");
  // An object at the path is one row.
  const JsonTable promo = ReadJsonRows(kBigBanner, "result.list");
  // An object gives a single row, so a caller can read "result.list" the same way whether the
  // server sent one item or a list.
  ASSERT_EQ(promo.RowCount(), 1u);
  EXPECT_EQ(promo.Field(0, "linkurl"), "l");
}

// An empty list is a successful read with no rows. Reading row 0 of it throws instead of giving
// empty text, so the row count has to be looked at first.
TEST(ReadJsonRows, EmptyListHasNoRows) {
  const JsonTable t = ReadJsonRows(R"({"result":{"list":[]}})", "result.list");
  EXPECT_EQ(t.RowCount(), 0u);
  EXPECT_THROW((void)t.Field(0, "image"), JsonReadError);
}

// Keys in a path must match in case, unlike field names: "Result" does not satisfy "result.list",
// though Field finds "bottom_link" under "BOTTOM_LINK". An index past the end of a list counts as
// a missing path, and the message quotes the whole path. One element that is not an object fails
// the entire read, even after good ones; elements are numbered from 0.
TEST(ReadJsonRows, FailsWhereTheListIsNotThere) {
  struct Case {
    std::string reply, path, message;
  };
  for (const Case& c : std::vector<Case>{
           {R"({"top_list":[]})", "top_list[0].bottom_list",
            "The reply has no \"top_list[0].bottom_list\""},
           {R"({"result":{}})", "result.list", "The reply has no \"result.list\""},
           {R"({"Result":{"list":[]}})", "result.list", "The reply has no \"result.list\""},
           {R"({"result":{"list":"x"}})", "result.list",
            "\"result.list\" in the reply is neither a list nor an object"},
           {R"({"result":{"list":[{"image":"a"},3]}})", "result.list",
            "Element 1 of \"result.list\" is not an object"},
           {R"({"result":{"list":[[]]}})", "result.list",
            "Element 0 of \"result.list\" is not an object"},
           {"<html>", "result.list", "The reply is not JSON"},
           {R"([{"result":1}])", "result", "The reply has no \"result\""},
       }) {
    try {
      (void)ReadJsonRows(c.reply, c.path);
      ADD_FAILURE() << c.reply;
    } catch (const JsonReadError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
          << c.reply << ": " << e.what();
    }
  }
}

}  // namespace
}  // namespace lumo::net
