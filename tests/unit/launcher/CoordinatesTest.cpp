// The coordinate table's reader: names matched without regard to case, the
// first entry wins, and every malformed entry is an error naming what is wrong.
#include "launcher/Coordinates.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace lumo {
namespace {

// One lookup in a table of "name=left,top,width,height" strings. A non-empty error selects the
// failure branch, where expected is never read, so the failing rows leave it as {}.
struct CoordinateCase {
  std::string name;
  std::vector<std::string> table;
  std::string lookup;
  ui::Rect expected;  // when no error
  std::string error;  // part of the message, or empty
};

// GoogleTest finds this overload through the type's namespace and prints the row's name instead of
// a byte dump when a case fails.
void PrintTo(const CoordinateCase& c, std::ostream* os) { *os << c.name; }

class Coordinates : public ::testing::TestWithParam<CoordinateCase> {};

TEST_P(Coordinates, Lookup) {
  const CoordinateCase& c = GetParam();
  if (c.error.empty()) {
    EXPECT_EQ(FindCoordinate(c.table, c.lookup), c.expected);
  } else {
    try {
      // The result is dropped because only the exception counts here. An exception of another type
      // passes the handler below and GoogleTest reports it as a failure.
      FindCoordinate(c.table, c.lookup);
      ADD_FAILURE() << "no error";
    } catch (const CoordinateError& e) {
      // A substring is enough, so the rest of the message may change freely; the full text is
      // printed on a mismatch.
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
  }
}

// Shared by every row, so good and malformed entries sit side by side: "extra" must still be found
// although "three", "word" and "blank" before it are broken. The second tv1 proves the order,
// since a lookup has to give 350,156,70,50 and not 0,0,1,1. In "big" each number fits a 32-bit
// int, but left plus width is 2147483648, one too many.
const std::vector<std::string> kTable = {"help1=0,0,153,57",
                                         "home1=   350,57, 70,50",
                                         "vod1=    350,107,70,50",
                                         "tv1=     350,156,70,50",
                                         "comic1=  350,255,70,50",
                                         "agencyName=170,10, 239, 10",
                                         "three=1,2,3",
                                         "word=1,2,x,4",
                                         "blank=1,,3,4",
                                         "tv1=0,0,1,1",
                                         "extra=1,2,3,4,junk",
                                         "neg=-5,2,10,4",
                                         "inner=1,2 3,4,5",
                                         "big=2147483647,0,1,1"};

// The last argument turns each row's name into the test's name, so names must be unique and hold
// only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Table, Coordinates,
    ::testing::Values(
        CoordinateCase{"TrimmedFields", kTable, "home1", ui::Rect::FromSize(350, 57, 70, 50), ""},
        CoordinateCase{"UpperCaseTV", kTable, "TV1", ui::Rect::FromSize(350, 156, 70, 50), ""},
        CoordinateCase{"UpperCaseVOD", kTable, "VOD1", ui::Rect::FromSize(350, 107, 70, 50), ""},
        CoordinateCase{"UpperCaseCOMIC", kTable, "COMIC1", ui::Rect::FromSize(350, 255, 70, 50),
                       ""},
        CoordinateCase{"MixedCaseName", kTable, "AGENCYNAME", ui::Rect::FromSize(170, 10, 239, 10),
                       ""},
        CoordinateCase{"FieldsAfterTheFourthIgnored", kTable, "extra",
                       ui::Rect::FromSize(1, 2, 3, 4), ""},
        CoordinateCase{"Negative", kTable, "neg", ui::Rect::FromSize(-5, 2, 10, 4), ""},
        CoordinateCase{"Missing", kTable, "banner1", {}, "no entry \"banner1\""},
        CoordinateCase{"NameIsNotAPrefix", kTable, "help", {}, "no entry \"help\""},
        CoordinateCase{"ThreeFields", kTable, "three", {}, "has 3 fields"},
        CoordinateCase{"NotAnInteger", kTable, "word", {}, "field 3 \"x\" is not an integer"},
        CoordinateCase{"EmptyField", kTable, "blank", {}, "field 2 \"\" is not an integer"},
        CoordinateCase{"SpaceInsideAField", kTable, "inner", {}, "field 2 \"2 3\""},
        CoordinateCase{"Overflow", kTable, "big", {}, "out of range"}),
    [](const ::testing::TestParamInfo<CoordinateCase>& info) { return info.param.name; });

}  // namespace
}  // namespace lumo
