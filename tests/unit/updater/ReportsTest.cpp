/*
 * Checks the parts behind the updater's reports: the draw that decides whether a run reports, the
 * word for each refusal, the sending, and the text file left for the launcher. The draw yields a
 * flag and a run id, and the launcher's file carries both. Sending is tried against a fake host
 * with a fake clock, so failures and slow answers need no network and no real waiting.
 */
#include "updater/Reports.h"

#include <gtest/gtest.h>

#include "fake/FakeHttp.h"
#include "fake/FakeMachine.h"
#include "updater/Fetch.h"

namespace lumo::updater {
namespace {

TEST(ReportsTest, TheRunIsDrawnWithTheSignedPercentageUnlessTurnedOff) {
  struct Case {
    const char* what;
    std::optional<int> percent;
    bool turnedOff;
    // The first number is the roll, taken modulo 100, and the second becomes the run id. With 5 %,
    // 104 gives 4 and is drawn, while 105 gives 5 and is not.
    std::vector<uint64_t> randoms;
    ReportDraw draw;
  };
  const Case cases[] = {
      {"no report= line", std::nullopt, false, {0, 7}, {}},
      {"report=0", 0, false, {0, 7}, {}},
      {"turned off in the setting", 100, true, {0, 7}, {}},
      {"a roll below the percentage", 5, false, {104, 7}, {true, 7}},
      {"a roll at the percentage", 5, false, {105, 7}, {false, 7}},
      {"everyone", 100, false, {99, 0xfedcba9876543210u}, {true, 0xfedcba9876543210u}},
      {"no random source", 100, false, {}, {}},
  };
  for (const Case& c : cases) {
    fake::FakeMachine machine;
    machine.randoms = c.randoms;
    EXPECT_EQ(DrawReports(c.percent, c.turnedOff, machine), c.draw) << c.what;
  }
}

TEST(ReportsTest, EveryRefusingCheckHasAWordTheQueryTakes) {
  using package::FailureStep;
  // The steps are listed by hand, so a new one has to be added here to be covered.
  // BuildReportTarget throws on a word it does not take.
  for (FailureStep step :
       {FailureStep::kSession, FailureStep::kSizeProbe, FailureStep::kDownload,
        FailureStep::kPublishedFile, FailureStep::kSignedLines, FailureStep::kSignature,
        FailureStep::kArchive, FailureStep::kLauncherVersion, FailureStep::kDelta,
        FailureStep::kUnpack}) {
    report::Report r;
    r.event = report::Event::kRefused;
    r.to = "1.0.0.6";
    r.result = std::string(RefusedResult(step));
    r.runId = 1;
    EXPECT_NO_THROW(report::BuildReportTarget(r)) << r.result;
  }
}

TEST(ReportsTest, AReportIsOneGetOnTheDistributionHostAndNeverRaises) {
  report::Report r;
  r.event = report::Event::kStarted;
  r.from = "1.0.0.5";
  r.runId = 0x0123456789abcdefu;
  const std::string url = DistUrl(report::BuildReportTarget(r));
  for (bool hostFails : {false, true}) {
    fake::FakeHttpClientFactory http;
    if (hostFails) {
      http.Fail(url, "no host");
    } else {
      http.Reply(url, "not found", 404, "Not Found");
    }
    const auto client = http.Create("agent");
    // An exception from here would fail the test by itself. A host that cannot be reached and a
    // 404 are both passed over, and neither leads to a second request.
    SendReport(*client, r);
    ASSERT_EQ(http.sent.size(), 1u) << hostFails;
    EXPECT_EQ(http.sent[0].request.method, "GET");
    EXPECT_EQ(http.sent[0].request.url, url);
  }
  // A report that breaks the query's table is not sent.
  fake::FakeHttpClientFactory http;
  const auto client = http.Create("agent");
  r.result = "signin";
  SendReport(*client, r);
  EXPECT_TRUE(http.sent.empty());
}

TEST(ReportsTest, AReportWaitsAtMost5SecondsInAll) {
  report::Report r;
  r.event = report::Event::kStarted;
  r.from = "1.0.0.5";
  fake::FakeHttpClientFactory http;
  fake::FakeHttpClientFactory::Answer slow;
  slow.body = std::string(60, 'x');
  slow.chunk = 1;
  // 60 bytes at one byte a read and one second each. The limit is noticed between reads, so the
  // wait may run over by one read, which is why 6000 ms are allowed below.
  slow.msPerRead = 1000;  // a minute for the whole answer
  http.Script(DistUrl(report::BuildReportTarget(r)), slow);
  const auto client = http.Create("agent");
  const uint32_t before = http.Clock().TickCount();
  SendReport(*client, r);
  ASSERT_EQ(http.sent.size(), 1u);
  EXPECT_EQ(http.sent[0].request.timeLimitMs, 5000u);
  EXPECT_LE(http.Clock().TickCount() - before, 6000u);  // given up at the first read past 5 s
}

TEST(ReportsTest, TheLauncherFileReadsBackAndNothingElseDoes) {
  for (const ReportDraw& draw : {ReportDraw{true, 0x0123456789abcdefu}, ReportDraw{false, 0}}) {
    EXPECT_EQ(ReadLauncherReportText(LauncherReportText(draw)), draw);
  }
  EXPECT_EQ(LauncherReportText({true, 0x0123456789abcdefu}), "1 0123456789abcdef\r\n");
  // In order: empty, no line end, an unknown flag, upper-case digits, 15 digits, 17 digits, and a
  // dash for the space. Each is close to a valid text, so the reader has to compare the exact
  // form.
  for (const char* text :
       {"", "1 0123456789abcdef", "2 0123456789abcdef\r\n", "1 0123456789ABCDEF\r\n",
        "1 0123456789abcde\r\n", "1 0123456789abcdef0\r\n", "1-0123456789abcdef\r\n"}) {
    EXPECT_EQ(ReadLauncherReportText(text), std::nullopt) << text;
  }
}

}  // namespace
}  // namespace lumo::updater
