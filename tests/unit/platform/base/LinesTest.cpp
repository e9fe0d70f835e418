#include "base/Lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumo {
namespace {

// What a reader hands out for a text: every line, each with whether it ended
// and where the next one begins.
struct Read {
  std::string line;
  bool ended;
  size_t next;
  bool operator==(const Read&) const = default;
};

std::vector<Read> ReadAll(std::string_view text, LineEnds mode) {
  std::vector<Read> out;
  LineReader reader(text, mode);
  while (const auto line = reader.Next()) {
    out.push_back({std::string(*line), reader.Ended(), reader.Offset()});
  }
  return out;
}

void PrintTo(const Read& r, std::ostream* os) {
  *os << "{\"" << r.line << "\", " << r.ended << ", " << r.next << "}";
}

TEST(LineReader, SplitsInEachMode) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<Read> crLf, crOrLf;
  };
  const Case cases[] = {
      {"empty", "", {}, {}},
      {"CR LF lines",
       "a\r\nbc\r\n",
       {{"a", true, 3}, {"bc", true, 7}},
       {{"a", true, 3}, {"bc", true, 7}}},
      {"the last line cut short",
       "a\r\nb",
       {{"a", true, 3}, {"b", false, 4}},
       {{"a", true, 3}, {"b", false, 4}}},
      {"empty lines", "\r\n\r\n", {{"", true, 2}, {"", true, 4}}, {{"", true, 2}, {"", true, 4}}},
      // A lone LF or CR ends a line only in CR-or-LF mode; in CR LF mode the
      // text is malformed there and nothing after it is read.
      {"a lone LF", "a\nb\r\n", {{"a", false, 5}}, {{"a", true, 2}, {"b", true, 5}}},
      {"a lone CR", "a\rb", {{"a", false, 3}}, {{"a", true, 2}, {"b", false, 3}}},
      {"LF CR is two ends",
       "a\n\rb",
       {{"a", false, 4}},
       {{"a", true, 2}, {"", true, 3}, {"b", false, 4}}},
      {"CR at the very end", "a\r", {{"a", false, 2}}, {{"a", true, 2}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadAll(c.text, LineEnds::kCrLf), c.crLf) << c.what;
    EXPECT_EQ(ReadAll(c.text, LineEnds::kCrOrLf), c.crOrLf) << c.what;
  }
}

}  // namespace
}  // namespace lumo
