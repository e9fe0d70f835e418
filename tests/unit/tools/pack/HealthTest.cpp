#include "tools/pack/Health.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "Common/ReportQuery.h"

namespace lumo::pack::health {
namespace {

namespace fs = std::filesystem;
using report::Event;

constexpr int64_t kNoon = 1797595200;  // 2026-12-18 12:00:00 UTC

std::string Stamp(int64_t time) {
  const time_t t = static_cast<time_t>(time);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[40];
  std::strftime(text, sizeof text, "%d/%b/%Y:%H:%M:%S +0000", &tm);
  return text;
}

// A combined-format line, as the distribution host logs a report it answers 404.
std::string LogLine(const std::string& address, int64_t time, const std::string& target) {
  return address + " - - [" + Stamp(time) + "] \"GET " + target +
         " HTTP/1.1\" 404 153 \"-\" \"Mozilla/4.0\"";
}

std::string Target(Event event, const std::string& version, const std::string& result = "",
                   uint64_t run = 1) {
  report::Report r;
  r.event = event;
  const bool aboutTarget = event == Event::kInstalled || event == Event::kRefused ||
                           event == Event::kRolledBack || event == Event::kStuck;
  (aboutTarget ? r.to : r.from) = version;
  r.result = result;
  if (event == Event::kCrash) {
    r.module = "LUMOLauncher.exe";
    r.offset = "1a2b0";
  }
  r.elapsedMs = 60000;
  r.runId = run;
  return report::BuildReportTarget(r);
}

class TempDir {
 public:
  TempDir() {
    char name[] = "/tmp/lumo-health-XXXXXX";
    path_ = ::mkdtemp(name);
  }
  ~TempDir() { fs::remove_all(path_); }
  std::string Write(const std::string& name, const std::string& bytes) const {
    const std::string path = path_ + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

TEST(HealthLogTest, ReadsCommonAndCombinedLines) {
  const struct {
    std::string line;
    std::string address;
    int64_t time;
    std::string target;
  } cases[] = {
      {"203.0.113.7 - - [18/Dec/2026:12:00:00 +0000] \"GET /pcbang/report?v=1 HTTP/1.1\" 404 153",
       "203.0.113.7", kNoon, "/pcbang/report?v=1"},
      {"203.0.113.7 - frank [18/Dec/2026:21:00:05 +0900] \"GET /a HTTP/1.0\" 200 - \"http://x/\" "
       "\"Mozilla/5.0 (Windows NT 10.0)\"",
       "203.0.113.7", kNoon + 5, "/a"},
      {"2001:db8::1 - - [18/Dec/2026:07:30:00 -0430] \"HEAD /pcbang/lz_launcher.zip HTTP/1.1\" 200 "
       "0",
       "2001:db8::1", kNoon, "/pcbang/lz_launcher.zip"},
      {"10.0.0.1 - - [01/Jan/1970:00:00:00 +0000] \"GET / HTTP/1.1\" 301 0", "10.0.0.1", 0, "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const auto parsed = ParseAccessLine(c.line);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->address, c.address);
    EXPECT_EQ(parsed->time, c.time);
    EXPECT_EQ(parsed->target, c.target);
  }
}

TEST(HealthLogTest, RefusesLinesOutOfTheFormat) {
  const std::vector<std::string> bad = {
      "",
      "garbage",
      "203.0.113.7 - - 18/Dec/2026:12:00:00 +0000 \"GET / HTTP/1.1\" 200 1",
      "203.0.113.7 - - [18/Dex/2026:12:00:00 +0000] \"GET / HTTP/1.1\" 200 1",
      "203.0.113.7 - - [18/Dec/2026:25:00:00 +0000] \"GET / HTTP/1.1\" 200 1",
      "203.0.113.7 - - [18/Dec/2026:12:00:00] \"GET / HTTP/1.1\" 200 1",
      "203.0.113.7 - - [18/Dec/2026:12:00:00 +0000] \"GET / HTTP/1.1\"",
      "203.0.113.7 - - [18/Dec/2026:12:00:00 +0000] \"GET / HTTP/1.1\" 2xx 1",
      "203.0.113.7 - - [18/Dec/2026:12:00:00 +0000] \"\" 400 0",
      "203.0.113.7 - - [18/Dec/2026:12:00:00 +0000] GET / HTTP/1.1 200 1",
  };
  for (const auto& line : bad) EXPECT_FALSE(ParseAccessLine(line)) << line;
}

std::vector<std::string> LinesOf(const std::string& path) {
  std::vector<std::string> lines;
  ReadLogLines(path, [&](std::string_view line) { lines.emplace_back(line); });
  return lines;
}

void WriteGzipMember(const std::string& path, const char* mode, const std::string& bytes) {
  gzFile gz = gzopen(path.c_str(), mode);
  ASSERT_NE(gz, nullptr);
  ASSERT_EQ(gzwrite(gz, bytes.data(), static_cast<unsigned>(bytes.size())),
            static_cast<int>(bytes.size()));
  gzclose(gz);
}

TEST(HealthLogTest, ReadsPlainAndGzipLogsLineByLine) {
  TempDir dir;
  const std::vector<std::string> expected = {"one", "", "two", "three"};
  // CR LF and LF endings, no line feed after the last line.
  EXPECT_EQ(LinesOf(dir.Write("plain.log", "one\r\n\ntwo\nthree")), expected);
  // A rotated log: two gzip members one after the other, as `cat a.gz b.gz` makes.
  const std::string gz = dir.Path() + "/access.log.1.gz";
  WriteGzipMember(gz, "wb", "one\n\ntwo\n");
  WriteGzipMember(gz, "ab", "three\n");
  EXPECT_EQ(LinesOf(gz), expected);
  // A line longer than any log line is passed as one empty line, and reading goes on.
  // Within one read, and across reads.
  for (const size_t size : {size_t{200} * 1024, size_t{3} << 20}) {
    const std::string longLine(size, 'x');
    const auto lines = LinesOf(dir.Write("long.log", "one\n" + longLine + "\ntwo\n"));
    EXPECT_TRUE(lines == (std::vector<std::string>{"one", "", "two"})) << size;
  }
  EXPECT_THROW(LinesOf(dir.Path() + "/missing.log"), std::runtime_error);
}

// One version's counts from a small day of reports.
TEST(HealthTableTest, CountsEachVersionsOutcomes) {
  Settings settings;
  settings.now = kNoon + 3600;
  HealthTable table(settings);
  const std::string a = "203.0.113.1", b = "198.51.100.2";
  const std::vector<std::string> lines = {
      LogLine(a, kNoon, Target(Event::kInstalled, "1.0.0.6", "delta")),
      LogLine(a, kNoon, Target(Event::kStarted, "1.0.0.6")),
      LogLine(a, kNoon + 60, Target(Event::kAlive, "1.0.0.6", "signin")),
      LogLine(b, kNoon, Target(Event::kInstalled, "1.0.0.6", "full")),
      LogLine(b, kNoon, Target(Event::kStarted, "1.0.0.6")),
      LogLine(b, kNoon + 100, Target(Event::kCrash, "1.0.0.6", "c0000005")),
      LogLine(b, kNoon + 200, Target(Event::kRefused, "1.0.0.6", "signature")),
      LogLine(b, kNoon + 200, Target(Event::kStarted, "1.0.0.5")),
      LogLine(a, kNoon + 300, Target(Event::kRolledBack, "1.0.0.6", "inuse")),
      LogLine(a, kNoon + 300, Target(Event::kStarted, "1.0.0.5")),
      LogLine(a, kNoon + 360, Target(Event::kAlive, "1.0.0.5", "nosignin")),
      LogLine(a, kNoon + 400, Target(Event::kStuck, "1.0.0.6")),
      // Still in flight: its launcher has not had time to say it is alive.
      LogLine(a, kNoon + 3600 - 10, Target(Event::kStarted, "1.0.0.6")),
      // Another request, a request of the report path that is no report, and a broken line.
      LogLine(a, kNoon, "/pcbang/lz_launcher.ini"),
      LogLine(a, kNoon,
              "/pcbang/report?v=1&e=started&from=1.0.0.6&pc=COUNTER-01&ms=1&id=0000000000000001"),
      "not a log line",
  };
  for (const auto& line : lines) table.AddLine(line);
  EXPECT_EQ(table.lines, lines.size());
  EXPECT_EQ(table.reports, 13u);
  EXPECT_EQ(table.malformed, 1u);
  EXPECT_EQ(table.unreadable, 1u);

  const VersionHealth* c = table.Find("1.0.0.6");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->installedDelta, 1u);
  EXPECT_EQ(c->installedFull, 1u);
  EXPECT_EQ(c->refused, (std::map<std::string, uint64_t>{{"signature", 1}}));
  EXPECT_EQ(c->rolledBack, (std::map<std::string, uint64_t>{{"inuse", 1}}));
  EXPECT_EQ(c->stuck, 1u);
  EXPECT_EQ(c->started, 2u);
  EXPECT_EQ(c->startedInFlight, 1u);
  EXPECT_EQ(c->Runs(), 5u);  // two starts, a refusal, a rollback, a launcher that would not end
  EXPECT_EQ(c->CrashFreeStarts(), 1u);
  EXPECT_EQ(c->Failures(), 4u);
  EXPECT_EQ(c->crashSignatures,
            (std::map<std::string, uint64_t>{{"c0000005 LUMOLauncher.exe+1a2b0", 1}}));
  EXPECT_EQ(c->runAddresses.size(), 2u);

  const VersionHealth* stable = table.Find("1.0.0.5");
  ASSERT_NE(stable, nullptr);
  EXPECT_EQ(stable->Runs(), 2u);
  EXPECT_EQ(stable->CrashFreeStarts(), 1u);
}

TEST(HealthTableTest, WilsonIntervalsMatchKnownValues) {
  const struct {
    uint64_t k, n;
    double z, low, high;
  } cases[] = {
      {0, 10, 1.959964, 0.0, 0.277533},
      {10, 10, 1.959964, 0.722467, 1.0},
      {5, 10, 1.959964, 0.236593, 0.763407},
      {20, 100, 3.577254, 0.095073, 0.372996},
  };
  for (const auto& c : cases) {
    const Interval i = Wilson(c.k, c.n, c.z);
    EXPECT_NEAR(i.low, c.low, 1e-5) << c.k << "/" << c.n;
    EXPECT_NEAR(i.high, c.high, 1e-5) << c.k << "/" << c.n;
  }
  EXPECT_NEAR(NormalQuantile(0.975), 1.959964, 1e-6);
  EXPECT_NEAR(NormalQuantile(1 - 0.05 / 288), 3.577254, 1e-6);
}

enum class Fails { kRefused, kSilentStart };

struct GuardRow {
  const char* name;
  int addresses;
  int runs;      // sound runs plus failures, spread over the addresses in turn
  int failures;  // of those runs
  Fails fails;
  int forgedRefused;  // from one more address
  int forgedAlive;    // from one more address
  double maxFailure;
  uint64_t minRuns, minAddresses;
  uint32_t looks;
  GuardExit expected;
};

GuardVerdict RunGuard(const GuardRow& row) {
  HealthTable table(Settings{});
  const std::string version = "1.0.0.6";
  for (int i = 0; i < row.runs; ++i) {
    const std::string address = "10.0." + std::to_string(i % row.addresses) + ".1";
    const int64_t time = kNoon + i;
    if (i < row.failures && row.fails == Fails::kRefused) {
      table.AddLine(LogLine(address, time, Target(Event::kRefused, version, "signature", i)));
    } else {
      table.AddLine(LogLine(address, time, Target(Event::kStarted, version, "", i)));
      if (i >= row.failures)
        table.AddLine(LogLine(address, time + 60, Target(Event::kAlive, version, "signin", i)));
    }
  }
  for (int i = 0; i < row.forgedRefused; ++i) {
    table.AddLine(LogLine("192.0.2.66", kNoon + i, Target(Event::kRefused, version, "size", i)));
  }
  for (int i = 0; i < row.forgedAlive; ++i) {
    table.AddLine(LogLine("192.0.2.66", kNoon + i, Target(Event::kAlive, version, "signin", i)));
  }
  GuardSettings settings;
  settings.candidate = version;
  settings.maxFailure = row.maxFailure;
  settings.minRuns = row.minRuns;
  settings.minAddresses = row.minAddresses;
  settings.looksPerDay = row.looks;
  return Guard(table, settings);
}

// The guard's verdicts: counts to each exit, rows on each side of every
// boundary, and forged reports from one address. At 288 looks a day each look
// tests at 0.05 / 288 (z 3.58): 21 failures in 100 runs is above 10 %, 20 is not;
// a single look (z 1.64) would already call 15 of 100 above.
TEST(HealthGuardTest, VerdictTable) {
  const GuardRow rows[] = {
      {"no report of the candidate", 10, 0, 0, Fails::kRefused, 0, 0, 0.10, 100, 5, 288,
       kGuardTooFew},
      {"one run short of N", 10, 99, 60, Fails::kRefused, 0, 0, 0.10, 100, 5, 288, kGuardTooFew},
      {"N runs, all sound", 10, 100, 0, Fails::kRefused, 0, 0, 0.10, 100, 5, 288, kGuardWithin},
      {"20 of 100 is not above 10% with confidence", 10, 100, 20, Fails::kRefused, 0, 0, 0.10, 100,
       5, 288, kGuardWithin},
      {"21 of 100 is", 10, 100, 21, Fails::kRefused, 0, 0, 0.10, 100, 5, 288, kGuardAbove},
      {"21 of 100 starts that never said alive", 10, 100, 21, Fails::kSilentStart, 0, 0, 0.10, 100,
       5, 288, kGuardAbove},
      {"74 of 1000 is not above 5%", 20, 1000, 74, Fails::kRefused, 0, 0, 0.05, 100, 5, 288,
       kGuardWithin},
      {"75 of 1000 is", 20, 1000, 75, Fails::kRefused, 0, 0, 0.05, 100, 5, 288, kGuardAbove},
      {"15 of 100 at one look a day", 10, 100, 15, Fails::kRefused, 0, 0, 0.10, 100, 5, 1,
       kGuardAbove},
      {"15 of 100 at 288 looks a day", 10, 100, 15, Fails::kRefused, 0, 0, 0.10, 100, 5, 288,
       kGuardWithin},
      {"K-1 addresses, however bad", 4, 1000, 900, Fails::kRefused, 0, 0, 0.05, 100, 5, 288,
       kGuardTooFew},
      {"K addresses", 5, 1000, 900, Fails::kRefused, 0, 0, 0.05, 100, 5, 288, kGuardAbove},
      {"forged refusals alone are one address", 1, 0, 0, Fails::kRefused, 10000, 0, 0.05, 100, 5,
       288, kGuardTooFew},
      {"forged refusals count for the address's share only", 50, 5000, 0, Fails::kRefused, 10000, 0,
       0.05, 100, 5, 288, kGuardWithin},
      {"forged alive reports cannot hide failed starts", 20, 1000, 1000, Fails::kSilentStart, 0,
       10000, 0.05, 100, 5, 288, kGuardAbove},
  };
  for (const auto& row : rows) {
    const GuardVerdict verdict = RunGuard(row);
    EXPECT_EQ(verdict.exit, row.expected) << row.name << ": " << verdict.text;
  }
}

TEST(HealthGuardTest, ForgedReportsCountUpToTheAddressShareADay) {
  HealthTable table(Settings{});
  for (int day = 0; day < 2; ++day) {
    for (int i = 0; i < 500; ++i) {
      table.AddLine(LogLine("192.0.2.66", kNoon + day * 86400 + i,
                            Target(Event::kRefused, "1.0.0.6", "size", i)));
    }
  }
  EXPECT_EQ(table.Find("1.0.0.6")->Refused(), 400u);  // 200 on each day
  EXPECT_EQ(table.overAddressCap, 600u);
}

// The command as the rollout guard and a publisher run it, on a log file.
TEST(HealthCommandTest, TableJsonAndGuardFromALogFile) {
  TempDir dir;
  std::string log;
  for (int i = 0; i < 40; ++i) {
    const std::string address = "10.0." + std::to_string(i % 8) + ".1";
    log += LogLine(address, kNoon + i, Target(Event::kInstalled, "1.0.0.6", "full", i)) + "\n";
    log += LogLine(address, kNoon + i, Target(Event::kStarted, "1.0.0.6", "", i)) + "\n";
    if (i % 2)
      log += LogLine(address, kNoon + i + 60, Target(Event::kAlive, "1.0.0.6", "signin", i)) + "\n";
    else
      log +=
          LogLine(address, kNoon + i + 5, Target(Event::kCrash, "1.0.0.6", "c0000005", i)) + "\n";
  }
  log += LogLine("10.0.0.1", kNoon - 86400, Target(Event::kStarted, "1.0.0.5")) + "\n";
  const std::string path = dir.Write("access.log", log);
  auto run = [&](std::vector<std::string> args, std::string* output = nullptr) {
    std::ostringstream out, err;
    args.push_back(path);
    const int status = RunHealthCommand(args, out, err);
    if (output) *output = out.str() + err.str();
    return status;
  };
  std::string text;
  EXPECT_EQ(run({"--now", "2026-12-18T13:00Z", "--since", "2026-12-18"}, &text), 0);
  EXPECT_NE(text.find("version 1.0.0.6"), std::string::npos) << text;
  EXPECT_NE(text.find("crash-free starts 20/40 50.0%"), std::string::npos) << text;
  EXPECT_NE(text.find("c0000005 LUMOLauncher.exe+1a2b0"), std::string::npos) << text;
  EXPECT_EQ(text.find("version 1.0.0.5"), std::string::npos) << text;  // before --since

  EXPECT_EQ(run({"--now", "2026-12-18T13:00Z", "--json"}, &text), 0);
  const auto json = nlohmann::json::parse(text);
  ASSERT_EQ(json["versions"].size(), 2u);
  const auto& candidate = json["versions"][1];
  EXPECT_EQ(candidate["version"], "1.0.0.6");
  EXPECT_EQ(candidate["runs"], 40);
  EXPECT_EQ(candidate["addresses"], 8);
  EXPECT_EQ(candidate["installs"]["full"], 40);
  EXPECT_EQ(candidate["crash_free_starts"]["count"], 20);
  EXPECT_EQ(candidate["crashes"]["count"], 20);
  EXPECT_LT(candidate["crashes"]["low"].get<double>(), 0.5);
  EXPECT_GT(candidate["crashes"]["high"].get<double>(), 0.5);

  const std::vector<std::string> guard = {
      "--guard", "--candidate", "1.0.0.6", "--max-failure", "10%", "--now", "2026-12-18T13:00Z"};
  auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = guard;
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  };
  EXPECT_EQ(run(with({"--min-runs", "40"}), &text), kGuardAbove) << text;
  EXPECT_EQ(run(with({"--min-runs", "41"})), kGuardTooFew);
  EXPECT_EQ(run(with({"--min-runs", "40", "--min-addresses", "9"})), kGuardTooFew);
  // Seen from the moment the starts were made, none has settled yet.
  EXPECT_EQ(run(with({"--min-runs", "40", "--now", "2026-12-18T12:01Z"})), kGuardTooFew);

  EXPECT_EQ(run({"--guard", "--candidate", "1.0.0.6", "--min-runs", "40"}), 2);  // no --max-failure
  EXPECT_EQ(run({"--max-failure", "150%", "--guard"}), 2);
  EXPECT_EQ(run({"--since", "yesterday"}), 2);
  EXPECT_EQ(RunHealthCommand({dir.Path() + "/missing.log"}, std::cout, std::cout), 1);
}

// With a debug copy of the module, an offset becomes its function and line.
TEST(HealthCommandTest, SymbolizesAnOffsetWithTheDebugCopy) {
  if (std::system("command -v i686-w64-mingw32-gcc >/dev/null && command -v "
                  "i686-w64-mingw32-nm >/dev/null") != 0) {
    GTEST_SKIP() << "no MinGW compiler here";
  }
  TempDir dir;
  const std::string source = dir.Write("crashy.c",
                                       "volatile int* p;\n"
                                       "int crash_here(void) {\n"
                                       "  return *p;\n"
                                       "}\n"
                                       "int main(void) { return crash_here(); }\n");
  fs::create_directories(dir.Path() + "/1.0.0.6");
  const std::string exe = dir.Path() + "/1.0.0.6/LUMOLauncher.exe";
  ASSERT_EQ(std::system(("i686-w64-mingw32-gcc -g -O0 -o " + exe + " " + source).c_str()), 0);
  FILE* nm = ::popen(("i686-w64-mingw32-nm " + exe + " | grep ' _crash_here$'").c_str(), "r");
  ASSERT_NE(nm, nullptr);
  unsigned long long address = 0;
  ASSERT_EQ(std::fscanf(nm, "%llx", &address), 1);
  ::pclose(nm);
  const uint64_t offset = address + 3 - 0x400000;  // a few bytes into the function
  const std::string symbol = Symbolize(dir.Path(), "1.0.0.6", "LUMOLauncher.exe", offset);
  EXPECT_NE(symbol.find("crash_here at "), std::string::npos) << symbol;
  EXPECT_NE(symbol.find("crashy.c:"), std::string::npos) << symbol;
  EXPECT_EQ(Symbolize(dir.Path(), "1.0.0.7", "LUMOUPdate.exe", offset), "");
}

}  // namespace
}  // namespace lumo::pack::health
