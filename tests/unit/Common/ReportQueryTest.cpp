/*
 * Turns reports into request targets and back, and checks that both directions keep to one strict
 * format. The builder throws invalid_argument for a report whose fields do not suit its event,
 * while the parser answers with an empty optional for text that departs from the format. Valid
 * reports are compared with literal targets and then parsed back; the refusals are tested
 * separately for each direction.
 */
#include "Common/ReportQuery.h"

#include <gtest/gtest.h>

#include <cctype>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumo::report {
namespace {

// The leading zero shows whether the id is padded to its full 16 digits, and the letters show that
// they are lower case.
constexpr uint64_t kRun = 0x0123456789abcdefULL;

// The elapsed time and run id are the same in every report made here, so the expected targets end
// alike. Module and offset stay empty; only a crash needs them, and Crash() adds them.
Report Make(Event event, std::string from, std::string to, std::string result,
            std::optional<int> bucket = std::nullopt) {
  Report r;
  r.event = event;
  r.from = std::move(from);
  r.to = std::move(to);
  r.result = std::move(result);
  r.bucket = bucket;
  r.elapsedMs = 1234;
  r.runId = kRun;
  return r;
}

// A complete crash report: the result holds the exception code, and there is no target version.
// Other tests copy it and spoil one field.
Report Crash() {
  Report r = Make(Event::kCrash, "1.0.0.6", "", "c0000005");
  r.module = "LUMOLauncher.exe";
  r.offset = "1a2b0";
  return r;
}

// Every event with every field it takes, and the exact query it becomes.
TEST(ReportQueryTest, EachEventBuildsItsQueryAndReadsBack) {
  // An empty string or an unset bucket leaves its key out of the query altogether. Bucket 0 is a
  // real value and is written as b=0, so it must not be confused with no bucket.
  const struct {
    Report report;
    std::string target;
  } cases[] = {
      {Make(Event::kInstalled, "1.0.0.5", "1.0.0.6", "delta", 7),
       "/pcbang/"
       "report?v=1&e=installed&from=1.0.0.5&to=1.0.0.6&b=7&r=delta&ms=1234&id=0123456789abcdef"},
      {Make(Event::kInstalled, "", "1.0.0.6", "full"),
       "/pcbang/report?v=1&e=installed&to=1.0.0.6&r=full&ms=1234&id=0123456789abcdef"},
      {Make(Event::kRefused, "1.0.0.5", "1.0.0.6", "signature", 0),
       "/pcbang/"
       "report?v=1&e=refused&from=1.0.0.5&to=1.0.0.6&b=0&r=signature&ms=1234&id=0123456789abcdef"},
      {Make(Event::kRolledBack, "1.0.0.5", "1.0.0.6", "inuse", 99),
       "/pcbang/"
       "report?v=1&e=rolledback&from=1.0.0.5&to=1.0.0.6&b=99&r=inuse&ms=1234&id=0123456789abcdef"},
      {Make(Event::kStuck, "1.0.0.5", "1.0.0.6", ""),
       "/pcbang/report?v=1&e=stuck&from=1.0.0.5&to=1.0.0.6&ms=1234&id=0123456789abcdef"},
      {Make(Event::kRecovered, "1.0.0.5", "1.0.0.6", "rolledback"),
       "/pcbang/"
       "report?v=1&e=recovered&from=1.0.0.5&to=1.0.0.6&r=rolledback&ms=1234&id=0123456789abcdef"},
      {Make(Event::kRecovered, "1.0.0.6", "", "finished"),
       "/pcbang/report?v=1&e=recovered&from=1.0.0.6&r=finished&ms=1234&id=0123456789abcdef"},
      {Make(Event::kStarted, "1.0.0.6", "", "", 42),
       "/pcbang/report?v=1&e=started&from=1.0.0.6&b=42&ms=1234&id=0123456789abcdef"},
      {Make(Event::kAlive, "1.0.0.6", "", "nosignin"),
       "/pcbang/report?v=1&e=alive&from=1.0.0.6&r=nosignin&ms=1234&id=0123456789abcdef"},
      {Crash(),
       "/pcbang/report?v=1&e=crash&from=1.0.0.6&r=c0000005&m=LUMOLauncher.exe&o=1a2b0&ms=1234&id="
       "0123456789abcdef"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const std::string built = BuildReportTarget(c.report);
    // The literal is needed besides the round trip: if builder and parser changed in the same way,
    // reading back would still succeed while the format on the wire had changed.
    EXPECT_EQ(built, c.target);
    // The parser's optional equals the report only when it holds a value and every compared field
    // agrees.
    EXPECT_EQ(ParseReportTarget(built), c.report);
    // A short ASCII query needing no escapes: letters, digits and . _ - = & ? / only.
    for (const char ch : built) {
      // A percent sign or a plus would fail here, so an escaped character cannot slip in. The cast
      // matters because isalnum is undefined for negative char values.
      EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(ch)) ||
                  std::string("._-=&?/").find(ch) != std::string::npos)
          << ch;
    }
  }
}

TEST(ReportQueryTest, ExtremesOfTheNumbersReadBack) {
  Report r = Make(Event::kStarted, "999999999.0.0.1", "", "");
  // The largest 32-bit value must pass; the parser test below refuses 4294967296, which is one
  // more.
  r.elapsedMs = UINT32_MAX;
  // Zero is a valid run id and is written as sixteen zeros, not left out like an empty field.
  r.runId = 0;
  const auto target = BuildReportTarget(r);
  EXPECT_NE(target.find("ms=4294967295&id=0000000000000000"), std::string::npos) << target;
  EXPECT_EQ(ParseReportTarget(target), r);
}

// The builder refuses what the table does not allow, so nothing else is ever sent.
TEST(ReportQueryTest, BuildRefusesFieldsTheEventDoesNotTake) {
  // Starts from a valid crash report, so the cleared offset is its only fault.
  Report crashWithoutOffset = Crash();
  crashWithoutOffset.offset.clear();
  // The opposite case: a field filled in for an event that has no use for it is refused, not
  // silently dropped.
  Report startedWithModule = Make(Event::kStarted, "1.0.0.6", "", "");
  startedWithModule.module = "LUMOLauncher.exe";
  const Report cases[] = {
      Make(Event::kInstalled, "1.0.0.5", "1.0.0.6", "zip"),  // unknown kind
      Make(Event::kInstalled, "1.0.0.5", "", "full"),        // no target
      Make(Event::kStarted, "", "", ""),                     // no version
      Make(Event::kStarted, "1.0.0.6", "1.0.0.7", ""),       // target not taken
      Make(Event::kStuck, "1.0.0.5", "1.0.0.6", "x"),        // result not taken
      Make(Event::kRefused, "1.0.0.5", "1.0.0.6", "Sig"),    // not a token
      Make(Event::kRefused, "1.0.0.5", "1.0.0.6", "a b"),    // blank
      Make(Event::kAlive, "1.0.0.6", "", "signin", 100),     // bucket past 99
      Make(Event::kAlive, "1.0.0.6", "", "signin", -1),      // negative bucket
      Make(Event::kAlive, "PC-01", "", "signin"),            // a name, not a version
      Make(Event::kAlive, "1.0.0", "", "signin"),            // three numbers
      Make(Event::kCrash, "1.0.0.6", "", "C0000005"),        // upper-case code
      crashWithoutOffset,
      startedWithModule,
  };
  for (const auto& r : cases) {
    // The trace shows neither bucket, module nor offset, so the two bad-bucket cases print the
    // same text when they fail.
    SCOPED_TRACE(std::string(EventName(r.event)) + " from=" + r.from + " to=" + r.to +
                 " r=" + r.result);
    EXPECT_THROW(BuildReportTarget(r), std::invalid_argument);
  }
}

// What the parser refuses: anything not written by the builder, in particular a
// key that could carry something identifying.
TEST(ReportQueryTest, ParseRefusesAnythingButTheFormat) {
  // The pattern for most of the refused targets below. Asserting first that it parses shows that
  // they fail because of their own change and not because of a fault in the common part.
  const std::string ok = "/pcbang/report?v=1&e=started&from=1.0.0.6&ms=5&id=0123456789abcdef";
  ASSERT_TRUE(ParseReportTarget(ok));
  // The format has one spelling for each report. Keys have a fixed order, so e before v is
  // refused, as are repeated or unknown keys and a trailing ampersand. Numbers take no leading
  // zeros (ms=05, b=07, o=010), and the id needs exactly 16 lower-case hex digits, so 15 are too
  // few. Escapes are not decoded: %36 would be the digit 6, yet it is refused. A module is a bare
  // file name, so a slash in it fails.
  const std::vector<std::string> bad = {
      "/pcbang/report",
      "/pcbang/report?",
      "/pcbang/reports?v=1&e=started&from=1.0.0.6&ms=5&id=0123456789abcdef",
      "/pcbang/lz_launcher.ini?v=1&e=started&from=1.0.0.6&ms=5&id=0123456789abcdef",
      "/pcbang/report?v=2&e=started&from=1.0.0.6&ms=5&id=0123456789abcdef",
      "/pcbang/report?e=started&from=1.0.0.6&ms=5&id=0123456789abcdef",
      "/pcbang/report?v=1&e=booted&from=1.0.0.6&ms=5&id=0123456789abcdef",
      "/pcbang/report?v=1&e=started&from=1.0.0.6&mac=00-11-22-33-44-55&ms=5&id=0123456789abcdef",
      "/pcbang/report?v=1&e=started&from=1.0.0.6&ms=5&id=0123456789abcdef&pc=COUNTER-01",
      "/pcbang/report?v=1&e=started&from=1.0.0.6&ms=5&id=0123456789abcdef&",
      "/pcbang/report?v=1&e=started&from=1.0.0.6&from=1.0.0.7&ms=5&id=0123456789abcdef",
      "/pcbang/report?e=started&v=1&from=1.0.0.6&ms=5&id=0123456789abcdef",
      "/pcbang/report?v=1&e=started&from=1.0.0.6&id=0123456789abcdef",
      "/pcbang/report?v=1&e=started&from=1.0.0.6&ms=5",
      "/pcbang/report?v=1&e=started&from=1.0.0.6&ms=05&id=0123456789abcdef",
      "/pcbang/report?v=1&e=started&from=1.0.0.6&ms=4294967296&id=0123456789abcdef",
      "/pcbang/report?v=1&e=started&from=1.0.0.6&ms=5&id=0123456789ABCDEF",
      "/pcbang/report?v=1&e=started&from=1.0.0.6&ms=5&id=0123456789abcde",
      "/pcbang/report?v=1&e=started&from=1.0.0.6&b=07&ms=5&id=0123456789abcdef",
      "/pcbang/report?v=1&e=started&from=1.0.0.6&b=&ms=5&id=0123456789abcdef",
      "/pcbang/report?v=1&e=started&from=1.0.0.%36&ms=5&id=0123456789abcdef",
      "/pcbang/report?v=1&e=crash&from=1.0.0.6&r=c0000005&m=a/b.exe&o=10&ms=5&id=0123456789abcdef",
      "/pcbang/report?v=1&e=crash&from=1.0.0.6&r=c0000005&m=a.exe&o=010&ms=5&id=0123456789abcdef",
  };
  for (const auto& target : bad) {
    // Refusal is an empty optional and not an exception, unlike the builder; an exception here
    // would fail the test.
    EXPECT_FALSE(ParseReportTarget(target)) << target;
  }
}

TEST(ReportQueryTest, RollbackResultNamesEveryFileErrorKind) {
  // These words go out in the query as the r value, so changing one changes what the receiver of
  // the reports sees.
  EXPECT_EQ(RollbackResult(sys::FileErrorKind::kNotFound), "notfound");
  EXPECT_EQ(RollbackResult(sys::FileErrorKind::kAccessDenied), "denied");
  EXPECT_EQ(RollbackResult(sys::FileErrorKind::kInUse), "inuse");
  EXPECT_EQ(RollbackResult(sys::FileErrorKind::kDiskFull), "diskfull");
  EXPECT_EQ(RollbackResult(sys::FileErrorKind::kOther), "other");
  // Each one is a result a rolled-back report takes.
  for (const auto kind :
       {sys::FileErrorKind::kNotFound, sys::FileErrorKind::kAccessDenied,
        sys::FileErrorKind::kInUse, sys::FileErrorKind::kDiskFull, sys::FileErrorKind::kOther}) {
    // The builder throws on a result the event does not take, so this ties the words above to what
    // it accepts. A new error kind has to be added by hand both to the comparisons and to this
    // loop.
    EXPECT_NO_THROW(BuildReportTarget(
        Make(Event::kRolledBack, "1.0.0.5", "1.0.0.6", std::string(RollbackResult(kind)))));
  }
}

}  // namespace
}  // namespace lumo::report
