// The updater on a version file with signed lines: the rollout's decision,
// the versioned addresses, the signed size and digest, and lines that are
// not to be trusted.
#include <gtest/gtest.h>

#include "Common/ReportQuery.h"
#include "UpdaterFixture.h"
#include "tools/pack/DeltaMaker.h"
#include "tools/pack/PackTool.h"
#include "updater/CacheSetting.h"
#include "updater/Rollout.h"
#include "updater/package/Sha256.h"

namespace lumo {
namespace {

using test::kLauncher;

const std::string kStable = "1.0.0.10", kCandidate = "1.0.0.11";

// Has to give the same bytes on each call for one version: the constructor calls it once for the
// announced digest and again for the served answer, and a difference would be refused as a wrong
// package.
std::string PackageOf(const std::string& version) {
  return test::SignedPackage(package::test::ExeOfVersion(version));
}

package::PublishedFile Published(const std::string& bytes) {
  // Size and digest come from the same bytes, so a test that announces one file and serves another
  // gets a mismatch.
  return {bytes.size(), package::Sha256(bytes)};
}

std::string Url(const std::string& version) { return DistUrl(VersionedPackagePath(version)); }

// A world whose server has signed lines for both versions. A test first changes the lines, the
// scripted answers or the files, then calls PublishSigned, then Start. PublishSigned turns the
// lines into text at that moment, so a change to them afterwards would not reach the updater.
class PublishedUpdateWorld : public test::UpdaterWorld {
 public:
  PublishedUpdateWorld() {
    // Thirty days of 86400 seconds past the fake clock, so the signed lines are still valid unless
    // a test moves the expiry.
    lines.expires = platform.clock.UtcSeconds() + 30 * 86400;
    for (const std::string& v : {kStable, kCandidate}) {
      // The order matters: packages[0] is the stable version, and the delta test adds its delta
      // there. The empty braces are the list of deltas, so by default only full packages are
      // announced.
      lines.packages.push_back({v, Published(PackageOf(v)), {}});
      platform.http.Script(Url(v), PackageAnswer(PackageOf(v)));
    }
    // The fixed address serves the stable package as an updater in the field sees it.
    ServePackage(PackageOf(kStable));
  }

  void Publish(const std::string& text) {
    // Whatever was scripted for the version file goes first, so the new text is the only answer
    // left for that address.
    platform.http.scripts.erase(ServerVersionUrl());
    platform.http.Reply(ServerVersionUrl(), text);
  }
  void PublishSigned() {
    Publish(pack::SignedVersionFileText(kStable, lines, package::test::SandboxSeed()));
  }

  // The version of the launcher on disk, "1.0.0.1" for the one the world began with.
  std::string Installed() {
    const std::string bytes = platform.files.Contents(kLauncher);
    for (const std::string& v : {kStable, kCandidate}) {
      if (bytes == package::test::ExeOfVersion(v)) return v;
    }
    return "1.0.0.1";
  }
  // Lists each request except those for the version file as method and address, in the order sent.
  // Reports would be in it too, so comparing the whole list also shows that no other request was
  // made.
  std::vector<std::string> Fetched() {
    std::vector<std::string> urls;
    for (const auto& s : platform.http.sent) {
      if (s.request.url != ServerVersionUrl())
        urls.push_back(s.request.method + " " + s.request.url);
    }
    return urls;
  }

  // The reports the run sent, in order, their elapsed times left out.
  std::vector<report::Report> Reports() {
    // The target that ParseReportTarget reads is the address without the distribution host, so the
    // host's part is cut off by its length.
    const std::string prefix = DistUrl("");
    std::vector<report::Report> reports;
    for (const auto& s : platform.http.sent) {
      if (!s.request.url.starts_with(DistUrl(std::string(report::kReportPath)))) continue;
      std::optional<report::Report> r =
          report::ParseReportTarget(std::string_view(s.request.url).substr(prefix.size()));
      // A report that cannot be read fails the test here, and the next line skips it so that the
      // empty optional is not dereferenced.
      EXPECT_TRUE(r) << s.request.url;
      if (!r) continue;
      // Cleared so that whole reports can be compared with those Reported makes, which sets no
      // elapsed time.
      r->elapsedMs = 0;
      reports.push_back(*r);
    }
    return reports;
  }

  // The addresses of the reports the run sent.
  std::vector<std::string> ReportUrls() {
    std::vector<std::string> urls;
    for (const auto& s : platform.http.sent) {
      if (s.request.url.starts_with(DistUrl(std::string(report::kReportPath))))
        urls.push_back(s.request.url);
    }
    return urls;
  }

  package::SignedLines lines;
};

report::Report Reported(report::Event event, std::string from, std::string to, std::string result) {
  report::Report r;
  r.event = event;
  r.from = std::move(from);
  r.to = std::move(to);
  r.result = std::move(result);
  r.runId = 0x0123456789abcdefu;  // the fake machine's random source
  return r;
}

// The candidate is chosen when the bucket is below the percentage: 50 is below 51 but not below
// 50. At 0 no bucket is below, and at 100 all of them are, since a bucket is a remainder modulo
// 100.
TEST(PublishedUpdateTest, TheBucketPicksTheCandidateOrTheStableVersion) {
  // This PC (PC-07, 00:1A:2B:3C:4D:5E) is in bucket 50 for the salt "wave-1".
  struct Case {
    int percent;
    std::string installs;
  };
  for (const Case& c :
       {Case{51, kCandidate}, Case{50, kStable}, Case{0, kStable}, Case{100, kCandidate}}) {
    PublishedUpdateWorld w;
    w.lines.candidate = package::Candidate{kCandidate, c.percent, "wave-1"};
    w.PublishSigned();
    w.Start();
    EXPECT_EQ(w.Installed(), c.installs) << c.percent;
    // The size is asked for with HEAD before the GET, and both go to the chosen version's own
    // address. The exact list shows that the other version and the fixed address were not touched.
    EXPECT_EQ(w.Fetched(),
              (std::vector<std::string>{"HEAD " + Url(c.installs), "GET " + Url(c.installs)}))
        << c.percent;
    EXPECT_TRUE(
        w.Logged("(정보)단계적 배포: 버킷=50 후보=1.0.0.11 비율=" + std::to_string(c.percent) +
                 "% 결정=" + (c.installs == kCandidate ? "후보 버전 " : "안정 버전 ") + c.installs))
        << c.percent;
    EXPECT_EQ(w.platform.processes.started.size(), 1u) << c.percent;
  }
}

TEST(PublishedUpdateTest, APausedRolloutLeavesThePCOnTheCandidate) {
  PublishedUpdateWorld w;
  // Only the version resource changes. The content stays "old launcher", which the check after the
  // run uses to show that the file was not written.
  w.platform.versions.AddFile(kLauncher, kCandidate);  // on the candidate already
  w.lines.candidate = package::Candidate{kCandidate, 0, "wave-1"};
  w.PublishSigned();
  w.Start();
  EXPECT_EQ(w.platform.files.Contents(kLauncher), "old launcher");
  EXPECT_EQ(w.Fetched(), std::vector<std::string>{});
  EXPECT_TRUE(w.Logged("(정보)최신버전입니다."));
}

TEST(PublishedUpdateTest, AWithdrawnCandidateIsReplacedByLine1) {
  struct Case {
    std::string withdrawn;
    std::string installs;
  };
  for (const Case& c : {Case{kCandidate, kStable}, Case{"1.0.0.12", "1.0.0.1"}}) {
    PublishedUpdateWorld w;
    w.platform.versions.AddFile(kLauncher, kCandidate);
    w.lines.candidate = package::Candidate{kCandidate, 0, "wave-1"};
    w.lines.withdrawn = c.withdrawn;
    w.PublishSigned();
    w.Start();
    EXPECT_EQ(w.Installed(), c.installs) << c.withdrawn;
    const bool replaced = c.installs == kStable;
    EXPECT_EQ(w.Logged("(정보)회수된 버전을 교체합니다. Local=1.0.0.11, Server=1.0.0.10"), replaced)
        << c.withdrawn;
    // The two log lines exclude each other: a run either replaces the withdrawn version or says
    // that it is up to date.
    EXPECT_EQ(w.Logged("(정보)최신버전입니다."), !replaced) << c.withdrawn;
    EXPECT_EQ(w.platform.processes.started.size(), 1u) << c.withdrawn;
  }
}

// Each case is run twice in separate worlds with the same arrangement. The first run gives the
// report addresses, the second scripts answers for them and checks the reports, their order and
// that the launcher was started before them.
TEST(PublishedUpdateTest, ADrawnRunReportsItsOutcomeAndTheLaunchersStartAfterTheStart) {
  using report::Event;
  // What the launcher's start is reported as when the stable version is already in place: nothing
  // was installed, so there is no target and no result.
  const report::Report started = Reported(Event::kStarted, kStable, "", "");
  struct Case {
    const char* what;
    std::function<void(PublishedUpdateWorld&)> arrange;
    std::vector<report::Report> reports;
  };
  const Case cases[] = {
      // The fake's version resources do not follow the files: the started
      // launcher reads as the one the world began with.
      {"installed",
       [](PublishedUpdateWorld&) {},
       {Reported(Event::kInstalled, "1.0.0.1", kStable, "full"),
        Reported(Event::kStarted, "1.0.0.1", "", "")}},
      {"refused",
       [](PublishedUpdateWorld& w) {
         w.platform.http.scripts.erase(Url(kStable));
         w.platform.http.Script(Url(kStable),
                                test::UpdaterWorld::PackageAnswer(PackageOf("1.0.0.12")));
       },
       {Reported(Event::kRefused, "1.0.0.1", kStable, "digest"),
        Reported(Event::kStarted, "1.0.0.1", "", "")}},
      {"up to date: the start only",
       [](PublishedUpdateWorld& w) { w.platform.versions.AddFile(kLauncher, kStable); },
       {started}},
  };
  for (const Case& c : cases) {
    // A first run learns the addresses (the clock of a run is the same each
    // time), so that the second's reports are answered and read.
    std::vector<std::string> urls;
    {
      PublishedUpdateWorld first;
      // At 100 % each run is drawn, so the reports do not depend on the roll.
      first.lines.reportPercent = 100;
      first.PublishSigned();
      c.arrange(first);
      first.Start();
      urls = first.ReportUrls();
    }
    PublishedUpdateWorld w;
    w.lines.reportPercent = 100;
    w.PublishSigned();
    c.arrange(w);
    // The addresses from the first run get an empty answer, so that reading it calls onRead below.
    // In the first run these addresses had no script.
    for (const std::string& url : urls) w.platform.http.Reply(url, "");
    // 99 stands for "no report seen yet". The hook overwrites it once and later reads leave it
    // alone.
    size_t startsBeforeAReport = 99;
    // Runs while an answer is being read. At the first read after a report went out it notes how
    // many processes had been started; 1 means the launcher was already running, so a slow report
    // host cannot hold it up.
    w.platform.http.onRead = [&] {
      if (!w.Reports().empty() && startsBeforeAReport == 99)
        startsBeforeAReport = w.platform.processes.started.size();
    };
    w.Start();
    EXPECT_EQ(w.Reports(), c.reports) << c.what;
    EXPECT_EQ(startsBeforeAReport, 1u) << c.what;
    // The file left for the launcher holds "1" for a drawn run and the run id as 16 hex digits,
    // the same id the reports carry, so that both can be matched.
    EXPECT_EQ(w.platform.files.Contents(test::kFolder + std::string(updater::kLauncherReportFile)),
              "1 0123456789abcdef\r\n")
        << c.what;
  }
}

// Three ways to send nothing: the signed line is absent, its share is 0, or the local setting says
// send=0, which wins even over a signed share of 100 %. The update itself still goes through in
// each case.
TEST(PublishedUpdateTest, NoReportWithoutTheSignedShareOrWhenTheCafeTurnedThemOff) {
  struct Case {
    const char* what;
    std::optional<int> percent;
    bool turnedOff;
  };
  for (const Case& c : {Case{"no report= line", std::nullopt, false}, Case{"report=0", 0, false},
                        Case{"send=0", 100, true}}) {
    PublishedUpdateWorld w;
    w.lines.reportPercent = c.percent;
    if (c.turnedOff) {
      w.platform.files.AddFile(test::kFolder + std::string(kCacheSettingFile),
                               "[reports]\r\nsend=0\r\n");
    }
    // An earlier drawn run's file does not pair with this run's launcher.
    w.platform.files.AddFile(test::kFolder + std::string(updater::kLauncherReportFile),
                             "1 0123456789abcdef\r\n");
    w.PublishSigned();
    w.Start();
    EXPECT_EQ(w.Installed(), kStable) << c.what;
    EXPECT_EQ(w.Reports(), std::vector<report::Report>{}) << c.what;
    // The file put there before the run has to be gone. If it stayed, the launcher would find the
    // id of a run that has nothing to do with this one.
    EXPECT_FALSE(
        w.platform.files.FileExists(test::kFolder + std::string(updater::kLauncherReportFile)))
        << c.what;
  }
}

// Compares the complete logs of two runs that differ only in whether the report addresses answer.
TEST(PublishedUpdateTest, AReportHostThatFailsChangesNoLogLine) {
  std::vector<std::string> logs[2], urls;
  // The order false, true is needed: the first pass finds urls empty and so scripts nothing, then
  // fills it for the second. The flag also serves as the index into logs.
  for (bool answers : {false, true}) {
    PublishedUpdateWorld w;
    w.lines.reportPercent = 100;
    w.PublishSigned();
    // Unanswered, an address cannot be resolved; the second run's are answered.
    for (const std::string& url : urls) w.platform.http.Reply(url, "");
    w.Start();
    EXPECT_EQ(w.Installed(), kStable);
    // One report for the installation and one for the launcher's start. Without this check, equal
    // logs could also come from runs that sent no report.
    EXPECT_EQ(w.ReportUrls().size(), 2u);
    urls = w.ReportUrls();
    logs[answers] = w.Lines();
  }
  EXPECT_EQ(logs[0], logs[1]);
}

TEST(PublishedUpdateTest, AVersionedPackageIsCheckedAgainstItsSignedSizeAndDigest) {
  const std::string other = PackageOf("1.0.0.12");  // signed, valid, but not what was announced
  struct Case {
    const char* what;
    std::string served;
    std::string logged;  // the start of the refusal's line
  };
  const Case cases[] = {
      {"other bytes", other, "(오류)패키지 검증 실패:the file is "},
      {"the same size, other bytes",
       [] {
         std::string bytes = PackageOf(kStable);
         // Flips one bit in the middle and keeps the length, so the size check passes and only the
         // digest can tell the difference.
         bytes[bytes.size() / 2] ^= 1;
         return bytes;
       }(),
       "(오류)패키지 검증 실패:the file's SHA-256 is not the announced "},
      {"more than announced", PackageOf(kStable) + "trailing",
       "(오류)서버 파일다운로드.URL=" + Url(kStable)},
  };
  for (const Case& c : cases) {
    PublishedUpdateWorld w;
    // Takes away the correct package the constructor scripted, so that only the case's bytes are
    // served.
    w.platform.http.scripts.erase(Url(kStable));
    w.platform.http.Script(Url(kStable), test::UpdaterWorld::PackageAnswer(c.served));
    w.PublishSigned();
    w.Start();
    EXPECT_EQ(w.Installed(), "1.0.0.1") << c.what;
    bool found = false;
    for (const std::string& line : w.Lines()) found |= line.starts_with(c.logged);
    EXPECT_TRUE(found) << c.what;
    // Never more than announced is read, and the fixed address is not tried instead.
    for (const auto& s : w.platform.http.sent) {
      EXPECT_NE(s.request.url, PackageUrl()) << c.what;
      if (s.request.url == Url(kStable) && s.request.method == "GET") {
        // The limit is the announced size, taken from the signed line, whatever the length of the
        // file that is actually served.
        EXPECT_EQ(s.request.maxBodyBytes, PackageOf(kStable).size()) << c.what;
      }
    }
  }
}

TEST(PublishedUpdateTest, LinesThatAreNotTrustedLeaveLineOneAndTheFixedAddress) {
  struct Case {
    const char* what;
    std::function<void(PublishedUpdateWorld&)> publish;
    const char* reason;  // part of the one line that says why
  };
  const Case cases[] = {
      {"unsigned",
       [](PublishedUpdateWorld& w) {
         w.Publish("version=" + kStable + "\r\ncandidate=" + kCandidate + " 100 wave-1\r\n");
       },
       "not signed"},
      {"expired",
       [](PublishedUpdateWorld& w) {
         w.lines.candidate = package::Candidate{kCandidate, 100, "wave-1"};
         // The signature is still good and only the time is past, by one minute of the fake clock.
         w.lines.expires = w.platform.clock.UtcSeconds() - 60;
         w.PublishSigned();
       },
       "expired"},
  };
  for (const Case& c : cases) {
    PublishedUpdateWorld w;
    c.publish(w);
    w.Start();
    EXPECT_EQ(w.Installed(), kStable) << c.what;
    EXPECT_EQ(w.Fetched(),
              (std::vector<std::string>{"HEAD " + PackageUrl(), "GET " + PackageUrl()}))
        << c.what;
    // The reason has to be logged exactly once, so the lines are counted and not merely searched.
    int said = 0;
    for (const std::string& line : w.Lines()) {
      if (line.starts_with("(정보)버전파일의 추가 정보를 사용하지 않습니다. 사유=")) {
        ++said;
        EXPECT_NE(line.find(c.reason), std::string::npos) << line;
      }
    }
    EXPECT_EQ(said, 1) << c.what;
  }
}

// The serial this PC accepted last is kept beside the programs: a signed file replayed from
// before it (the 100 % file after the publisher paused at 0 %) is ignored as untrusted lines
// are, and the PC stays on line 1.
TEST(PublishedUpdateTest, AFileBelowTheAcceptedSerialIsIgnored) {
  const std::string store = test::kFolder + "LUMOSerial.dat";
  struct Case {
    const char* what;
    std::optional<std::string> stored;
    std::optional<uint64_t> serial;
    std::string installs;
    std::optional<std::string> storedAfter;
  };
  // With 200 stored, 100 is ignored, 200 is accepted again and 300 is accepted and stored. A
  // missing serial is ignored once one is stored, or leaving it out would get round the check.
  // With nothing stored, a file is accepted with or without a serial, and a serial it has is kept.
  const Case cases[] = {
      {"a pause accepted, then the 100 % file replayed", "200\r\n", 100, kStable, "200\r\n"},
      {"the accepted file again", "200\r\n", 200, kCandidate, "200\r\n"},
      {"a newer file", "200\r\n", 300, kCandidate, "300\r\n"},
      {"no serial once one was accepted", "200\r\n", std::nullopt, kStable, "200\r\n"},
      {"no serial on a PC that never kept one", std::nullopt, std::nullopt, kCandidate,
       std::nullopt},
      {"a serial on a PC whose state was lost", std::nullopt, 100, kCandidate, "100\r\n"},
  };
  for (const Case& c : cases) {
    PublishedUpdateWorld w;
    if (c.stored) w.platform.files.AddFile(store, *c.stored);
    w.lines.serial = c.serial;
    w.lines.candidate = package::Candidate{kCandidate, 100, "wave-1"};
    w.PublishSigned();
    w.Start();
    EXPECT_EQ(w.Installed(), c.installs) << c.what;
    const bool ignored = c.installs == kStable;
    // Ignored lines also take the announced sizes and digests with them, so the package then comes
    // from the fixed address.
    const std::string from = ignored ? PackageUrl() : Url(kCandidate);
    EXPECT_EQ(w.Fetched(), (std::vector<std::string>{"HEAD " + from, "GET " + from})) << c.what;
    int said = 0;
    for (const std::string& line : w.Lines()) {
      said += line.starts_with("(정보)버전파일의 추가 정보를 사용하지 않습니다. 사유=");
    }
    EXPECT_EQ(said, ignored ? 1 : 0) << c.what;
    // Also covers the case that stores nothing: a file without a serial must not create the store,
    // or the next one without a serial would be ignored.
    EXPECT_EQ(w.platform.files.FileExists(store), c.storedAfter.has_value()) << c.what;
    if (c.storedAfter) {
      EXPECT_EQ(w.platform.files.Contents(store), *c.storedAfter) << c.what;
    }
  }
}

}  // namespace
}  // namespace lumo

namespace lumo {
namespace {

TEST(PublishedUpdateTest, AVersionedPackageComesThroughTheCafesCacheOrElseFromTheHost) {
  // The path begins with a slash, so it follows the port directly. The setting in the cases below
  // ends with a slash of its own, and the expected address shows that it is not doubled.
  const std::string cacheUrl = "http://cafe-server:8080" + VersionedPackagePath(kStable);
  const std::string fallback =
      "(정보)캐시 서버에서 받지 못해 배포 서버에서 받습니다. URL=" + cacheUrl + " 사유=";
  struct Case {
    const char* what;
    std::function<void(PublishedUpdateWorld&)> cache;  // how the cache answers
    std::vector<std::string> fetched;
    bool fellBack;
  };
  // The HEAD goes to the distribution host even when a cache is set; only the GET goes to the
  // cache.
  const std::vector<std::string> throughCache{"HEAD " + Url(kStable), "GET " + cacheUrl};
  // After the cache has failed, the host is asked with a GET alone; the size is not probed a
  // second time.
  const std::vector<std::string> thenHost{"HEAD " + Url(kStable), "GET " + cacheUrl,
                                          "GET " + Url(kStable)};
  const Case cases[] = {
      {"the cache has it",
       [&](PublishedUpdateWorld& w) {
         w.platform.http.Script(cacheUrl, test::UpdaterWorld::PackageAnswer(PackageOf(kStable)));
       },
       throughCache, false},
      {"the cache is down",
       [&](PublishedUpdateWorld& w) { w.platform.http.Fail(cacheUrl, "cannot connect"); }, thenHost,
       true},
      {"the cache serves other bytes",
       [&](PublishedUpdateWorld& w) {
         w.platform.http.Script(cacheUrl, test::UpdaterWorld::PackageAnswer(PackageOf(kCandidate)));
       },
       thenHost, true},
  };
  for (const Case& c : cases) {
    PublishedUpdateWorld w;
    w.platform.files.AddFile("C:\\LUMO\\LUMOUPdate.ini",
                             "[cache]\r\naddress=http://cafe-server:8080/\r\n");
    c.cache(w);
    w.PublishSigned();
    w.Start();
    EXPECT_EQ(w.Installed(), kStable) << c.what;
    EXPECT_EQ(w.Fetched(), c.fetched) << c.what;
    int fellBack = 0;
    for (const std::string& line : w.Lines()) fellBack += line.starts_with(fallback);
    EXPECT_EQ(fellBack, c.fellBack ? 1 : 0) << c.what;
  }

  // The fixed address, whose size and digest nobody announced, never comes through the cache.
  PublishedUpdateWorld w;
  w.platform.files.AddFile("C:\\LUMO\\LUMOUPdate.ini",
                           "[cache]\r\naddress=http://cafe-server:8080/\r\n");
  w.ServerSays(kStable);
  w.Start();
  EXPECT_EQ(w.Installed(), kStable);
  EXPECT_EQ(w.Fetched(), (std::vector<std::string>{"HEAD " + PackageUrl(), "GET " + PackageUrl()}));
}

}  // namespace
}  // namespace lumo

namespace lumo {
namespace {

TEST(PublishedUpdateTest, ADeltaFromTheInstalledVersionOrElseTheFullPackageInTheSameRun) {
  // Has to match the files the world begins with, since the delta is made from these contents.
  const pack::FileTree before{{"LUMOLauncher.exe", "old launcher"}, {"LUMOUPdate.exe", "updater"}};
  // One file changed, one unchanged and one new, so a delta has all three to deal with.
  const pack::FileTree after{{"LUMOLauncher.exe", package::test::ExeOfVersion(kStable)},
                             {"LUMOUPdate.exe", "updater"},
                             {"res/skin.png", "new skin"}};
  const std::string delta =
      package::test::SignedWithSandboxKey(pack::MakeDelta(before, after, "1.0.0.1", kStable));
  const std::string deltaUrl = DistUrl(VersionedDeltaPath("1.0.0.1", kStable));
  const std::string fellBack = "(정보)델타 업데이트를 쓸 수 없어 전체 패키지를 받습니다. 사유=";
  struct Case {
    const char* what;
    std::function<void(PublishedUpdateWorld&)> change;
    bool full;  // the full package came after the delta
  };
  const Case cases[] = {
      {"the delta applies", [](PublishedUpdateWorld&) {}, false},
      {"an unchanged installed file is damaged",
       [](PublishedUpdateWorld& w) { w.platform.files.AddFile(w.platform.exePath, "updater!"); },
       true},
      {"the delta is not what was announced",
       [&](PublishedUpdateWorld& w) {
         w.platform.http.scripts.erase(deltaUrl);
         w.platform.http.Script(deltaUrl, test::UpdaterWorld::PackageAnswer(delta + "x"));
       },
       true},
      {"the delta makes another version",
       [&](PublishedUpdateWorld& w) {
         pack::FileTree other = after;
         other["LUMOLauncher.exe"] = package::test::ExeOfVersion("1.0.0.12");
         const std::string wrong = package::test::SignedWithSandboxKey(
             pack::MakeDelta(before, other, "1.0.0.1", kStable));
         w.lines.packages[0].deltas[0].file = Published(wrong);
         w.platform.http.scripts.erase(deltaUrl);
         w.platform.http.Script(deltaUrl, test::UpdaterWorld::PackageAnswer(wrong));
       },
       true},
  };
  for (const Case& c : cases) {
    PublishedUpdateWorld w;
    w.lines.packages[0].deltas.push_back({"1.0.0.1", Published(delta)});
    w.platform.http.Script(deltaUrl, test::UpdaterWorld::PackageAnswer(delta));
    // Comes after the delta is announced, because a case may change deltas[0], and before
    // PublishSigned, so that the change is in the signed text.
    c.change(w);
    w.PublishSigned();
    w.Start();
    EXPECT_EQ(w.Installed(), kStable) << c.what;
    EXPECT_EQ(w.platform.files.Contents("C:\\LUMO\\res\\skin.png"), "new skin") << c.what;
    std::vector<std::string> fetched{"HEAD " + deltaUrl, "GET " + deltaUrl};
    // A refused delta has already been fetched, so its two requests stay in the list and those for
    // the full package follow.
    if (c.full) fetched.insert(fetched.end(), {"HEAD " + Url(kStable), "GET " + Url(kStable)});
    EXPECT_EQ(w.Fetched(), fetched) << c.what;
    int said = 0;
    for (const std::string& line : w.Lines()) said += line.starts_with(fellBack);
    EXPECT_EQ(said, c.full ? 1 : 0) << c.what;
    EXPECT_EQ(w.platform.processes.started.size(), 1u) << c.what;
  }
}

}  // namespace
}  // namespace lumo
