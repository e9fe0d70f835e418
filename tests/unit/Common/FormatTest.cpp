/*
 * Runs printf-like format strings through the checked and the plain formatter and compares the
 * text that comes out.
 */
#include "Common/Format.h"

#include <gtest/gtest.h>

namespace lumo {
namespace {

TEST(Format, DirectivesAndFailures) {
  // A missing argument, one of the wrong kind, an unknown directive and a lone trailing percent
  // sign give nullopt, not partial text. Precision pads with zeros (5 becomes 05), width with
  // blanks.
  struct Case {
    const char* fmt;
    std::vector<FormatArg> args;
    std::optional<std::string> want;
  } cases[] = {
      {"%d|%s|%S", {int64_t{-7}, std::string("a"), std::string("b")}, "-7|a|b"},
      {"%5d|%-3s|", {int64_t{42}, std::string("x")}, "   42|x  |"},
      {"%.2d분 %.2d 초", {int64_t{5}, int64_t{7}}, "05분 07 초"},
      {"%x %X %u", {int64_t{255}, int64_t{255}, int64_t{3}}, "ff FF 3"},
      {"100%%", {}, "100%"},
      {"%d", {}, std::nullopt},
      {"%s", {int64_t{1}}, std::nullopt},
      {"%d", {std::string("1")}, std::nullopt},
      {"%q", {int64_t{1}}, std::nullopt},
      {"trailing %", {}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatChecked(c.fmt, c.args), c.want) << c.fmt;
  EXPECT_EQ(Format("%s=%d", "n", 3), "n=3");
}

}  // namespace
}  // namespace lumo
