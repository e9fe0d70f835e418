// The one-shot version check: timer, requests, log lines and the label.
#include "Common/VersionUtils.h"
#include "FormFixture.h"

namespace lumo {
namespace {

using Lines = std::vector<std::string>;

class VersionCheckTest : public testing::FormFixture {
 protected:
  // The check reads the version of this very path, so a test registers the local version under it;
  // leaving that out makes the local version unreadable.
  const std::string kExe = "C:\\LUMO\\LUMOLauncher.exe";

  // Enables the timer as the sign-in does and lets it fire.
  Lines Check(TfmLUMOMain& form) {
    // Counted before the timer is enabled, so the start-up's lines stay out of the result. A
    // single period of 500 ms is enough for the one check.
    size_t before = Messages().size();
    form.tmCheckVersion.SetEnabled(true);
    platform.windows.Advance(500);
    return MessagesSince(before);
  }
};

TEST_F(VersionCheckTest, ServerNewerMarksTheLabelInRed) {
  platform.versions.AddFile(kExe, "4.0.3.16");
  platform.http.Reply(ServerVersionUrl(), "LZ_LAUNCHER=4.0.3.17\r\n");
  auto form = Start();
  EXPECT_FALSE(form->tmCheckVersion.Enabled());  // armed by the sign-in only
  platform.http.sent.clear();                    // the start-up's zone sign-in

  form->tmCheckVersion.SetEnabled(true);
  // One millisecond short of the interval nothing may be sent yet; the single millisecond further
  // down then sets the check off.
  platform.windows.Advance(499);
  EXPECT_TRUE(platform.http.sent.empty());
  size_t before = Messages().size();
  platform.windows.Advance(1);

  EXPECT_EQ(MessagesSince(before), (Lines{
                                       "(정보)서버 버전:4.0.3.17",
                                       "(정보)로컬버전:4.0.3.16 서버버전:4.0.3.17",
                                       "(정보)서버에 최신버전이 있습니다. Local=4.0.3.16, "
                                       "Server=4.0.3.17",
                                       "(정보)루모런처 Update가 필요합니다.",
                                   }));
  EXPECT_EQ(form->lbVersion.Caption(), "Update 필요.   Ver.4.0.3.16");
  // The colour is compared without its top byte; red is the highest of the three remaining bytes.
  EXPECT_EQ(form->lbVersion.GetFont().color & 0xFFFFFF, 0xFF0000u);
  EXPECT_FALSE(form->tmCheckVersion.Enabled());
  ASSERT_EQ(platform.http.sent.size(), 1u);
  EXPECT_EQ(platform.http.sent[0].request.url, ServerVersionUrl());
  EXPECT_EQ(platform.http.sent[0].userAgent, kVersionCheckUserAgent);
  // The check's client went with the call; the zone API's and the banner
  // feeds' clients stay.
  EXPECT_EQ(platform.http.alive, 2);
  // The version is read from the launcher's own executable, and the check's read is the latest
  // one.
  EXPECT_EQ(platform.versions.reads.back(), kExe);

  // One check per enabling.
  platform.windows.Advance(5000);
  // Ten more intervals add no request, because the timer switches itself off when it fires.
  EXPECT_EQ(platform.http.sent.size(), 1u);

  // A later check that finds the version current leaves the mark.
  platform.http.Reply(ServerVersionUrl(), "LZ_LAUNCHER=4.0.3.16\r\n");
  EXPECT_EQ(Check(*form),
            (Lines{"(정보)서버 버전:4.0.3.16", "(정보)로컬버전:4.0.3.16 서버버전:4.0.3.16",
                   "(정보)루모런처 최신버전 상태입니다."}));
  EXPECT_EQ(form->lbVersion.Caption(), "Update 필요.   Ver.4.0.3.16");
}

TEST_F(VersionCheckTest, CurrentVersionLeavesTheLabel) {
  platform.versions.AddFile(kExe, "4.0.3.16");
  // The parts are compared as numbers: 9 is below 16, so the server's version is the older one.
  // Compared as text, "9" would sort after "16" and ask for an update.
  platform.http.Reply(ServerVersionUrl(), "LZ_LAUNCHER=4.0.3.9\r\n");
  auto form = Start();
  const std::string caption = form->lbVersion.Caption();
  const ui::Font font = form->lbVersion.GetFont();
  EXPECT_EQ(Check(*form),
            (Lines{"(정보)서버 버전:4.0.3.9", "(정보)로컬버전:4.0.3.16 서버버전:4.0.3.9",
                   "(정보)루모런처 최신버전 상태입니다."}));
  EXPECT_EQ(form->lbVersion.Caption(), caption);
  EXPECT_EQ(form->lbVersion.GetFont(), font);
}

// No version is registered for the executable. The server is asked first and its answer logged,
// and only then does the missing local version end the check, with the label unchanged.
TEST_F(VersionCheckTest, UnreadableLocalVersionStillAsksTheServer) {
  platform.http.Reply(ServerVersionUrl(), "LZ_LAUNCHER=4.0.3.17\r\n");
  auto form = Start();
  platform.http.sent.clear();  // the start-up's zone sign-in
  const std::string caption = form->lbVersion.Caption();
  EXPECT_EQ(Check(*form), (Lines{"(정보)서버 버전:4.0.3.17", "로컬 버전 확인 오류"}));
  EXPECT_EQ(platform.http.sent.size(), 1u);
  EXPECT_EQ(form->lbVersion.Caption(), caption);
}

TEST_F(VersionCheckTest, NoServerVersionEndsWithoutAFurtherLine) {
  platform.versions.AddFile(kExe, "4.0.3.16");
  auto form = Start();
  const std::string caption = form->lbVersion.Caption();

  // The section line ahead of the key leaves the server version empty, although the key follows on
  // the next line. The check then stops without comparing anything.
  platform.http.Reply(ServerVersionUrl(), "[LUMO]\r\nLZ_LAUNCHER=4.0.3.17\r\n");
  EXPECT_EQ(Check(*form), Lines{"(정보)서버 버전:"});

  // An error status is raised as an exception whose message is the status line, and it is logged
  // in place of the version.
  platform.http.Reply(ServerVersionUrl(), "gone", 404, "Not Found");
  EXPECT_EQ(Check(*form), Lines{"(오류)서버 버전확인. Exception=HTTP/1.1 404 Not Found"});
  EXPECT_EQ(form->lbVersion.Caption(), caption);
}

// Three parts are not a valid version. The check logs that and then reports the launcher as
// current, so a malformed version never asks the user to update.
TEST_F(VersionCheckTest, InvalidVersionsCountAsCurrent) {
  platform.versions.AddFile(kExe, "4.0.3");
  platform.http.Reply(ServerVersionUrl(), "LZ_LAUNCHER=4.0.3.17\r\n");
  auto form = Start();
  EXPECT_EQ(Check(*form),
            (Lines{"(정보)서버 버전:4.0.3.17", "(정보)로컬버전:4.0.3 서버버전:4.0.3.17",
                   "(오류) 로컬버전 정보가 유효하지 않습니다. Ver=4.0.3",
                   "(정보)루모런처 최신버전 상태입니다."}));
}

}  // namespace
}  // namespace lumo
