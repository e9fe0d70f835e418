// The sign-in, the service buttons and the two message boxes on the panel:
// start-up, the clicks as the pointer makes them, what reaches the shell and
// where the boxes stand.
#include <algorithm>

#include "FormFixture.h"
#include "launcher/MaskSecrets.h"
#include "launcher/Notices.h"
#include "launcher/RunChrome.h"
#include "launcher/ServicePages.h"
#include "lumo/Settings.h"

namespace lumo {
namespace {

using Lines = std::vector<std::string>;
using Opened = fake::FakeShell::Opened;

// The "Y" lets the comic button open its page; the notice test passes its own reply with "N".
const char kStep1[] =
    R"({"lumozoneid":"LZ1","agencyname":"루모 PC방","lumozonetype":"pcbang","isTokkacomic":"Y"})";
// The credential has 16 characters, more than the ten a log line may show, so a full copy in the
// log can be told from a cut one.
const char kStep2[] = R"({"uno":"77","credential":"0123456789ABCDEF","age":"19"})";
const std::string kChromeFolder = "C:\\Chrome";
const std::string kChrome = kChromeFolder + "\\Chrome.exe";

class SignInFormTest : public testing::FormFixture {
 protected:
  // Has to run before Start(), because the sign-in takes place during start-up. Only the first
  // step's reply can be varied; the second is the same good one for every caller.
  void SignInAnswers(const std::string& step1 = kStep1) {
    platform.http.Reply(ZoneCheckUrl(), step1);
    platform.http.Reply(ZoneLoginUrl(), kStep2);
  }
  // The registry value holds the folder alone, while the file is added under the full path, so the
  // launcher has to join "C:\Chrome" and "Chrome.exe" itself to arrive at kChrome.
  void InstallChrome() {
    platform.registry.AddKey(sys::RegistryRoot::kLocalMachine, kChromeAppPathKey)["path"] =
        kChromeFolder;
    platform.files.AddFile(kChrome);
  }
  // Each point is the centre of its button in the panel's layout: the VOD button at (350, 107), 70
  // by 50, gives (385, 132), and the help button at (0, 0), 153 by 57, gives (76, 28).
  static constexpr ui::Point kHelp{76, 28}, kHome{385, 82}, kVod{385, 132}, kTv{385, 181},
      kMovie{385, 231}, kComic{385, 280};
};

TEST_F(SignInFormTest, StartUpSignsInAndShowsTheCafe) {
  SignInAnswers();
  auto form = Start();
  EXPECT_TRUE(form->FIsLumoZone);
  EXPECT_EQ(form->FTryCntAuth, 1);
  EXPECT_EQ(form->lbAgencyName.Caption(), "루모 PC방");
  EXPECT_TRUE(form->tmCheckVersion.Enabled());
  // The sign-in's last line, then the outcome (the banner feeds follow).
  const Lines log = Messages();
  const auto outcome = std::find(log.begin(), log.end(), "루모존 가맹점으로 인식되었습니다.");
  ASSERT_NE(outcome, log.end());
  ASSERT_NE(outcome, log.begin());
  // outcome[-1] is the line logged just before the outcome; the check against log.begin() keeps
  // that index in range. The measured milliseconds are left out of the comparison.
  EXPECT_TRUE(outcome[-1].starts_with("인증절차가 완료되었습니다.1 번째.\r소요시간:"));
}

// With no replies set up the sign-in fails, so the version check stays unarmed and the name label
// empty. The line ahead of the outcome is the separator that closes the sign-in's error block.
TEST_F(SignInFormTest, StartUpWithoutTheZoneApi) {
  auto form = Start();
  EXPECT_FALSE(form->FIsLumoZone);
  EXPECT_FALSE(form->tmCheckVersion.Enabled());
  EXPECT_EQ(form->lbAgencyName.Caption(), "");
  const Lines log = Messages();
  const auto outcome = std::find(log.begin(), log.end(), "루모존 비 가맹점으로 인식되었습니다.");
  ASSERT_NE(outcome, log.end());
  ASSERT_NE(outcome, log.begin());
  EXPECT_EQ(outcome[-1], "-------------------------------------------------");
}

TEST_F(SignInFormTest, AffiliateButtonsOpenAutocheckInChrome) {
  SignInAnswers();
  InstallChrome();
  auto form = Start();
  // Start-up has already logged its own lines; counting them here keeps the comparison below to
  // what the clicks add.
  const size_t before = Messages().size();
  for (ui::Point at : {kHelp, kHome, kVod, kTv, kMovie, kComic}) Click(*form, at);

  // Builds the expectation from the form's own sign-in values. Chrome is the program and the
  // address its argument; the help button's zone home page is the one target that is not wrapped
  // in the autocheck address.
  const auto through = [&](const std::string& target) {
    return Opened{kChrome, AutocheckAddress(form->zoneSignIn.values, target)};
  };
  EXPECT_EQ(platform.shell.opened, (std::vector<Opened>{{kChrome, ZoneHomePage()},
                                                        through(ServicePage("")),
                                                        through(ServicePage("/vod/index.html")),
                                                        through(ServicePage("/live/index.html")),
                                                        through(ServicePage("/movie/index.html")),
                                                        through(ComicPage())}));
  // Each click leaves three lines: the button, the address and the browser found. The shell gets
  // the full address, the log only its masked form.
  const Lines log = MessagesSince(before);
  const std::string chromeLine = "크롬설치 경로:" + kChrome;
  EXPECT_EQ(
      log,
      (Lines{"LUMOZONE LOGO 클릭", "OPEN:" + ZoneHomePage(), chromeLine, "루모존홈둘러보기 클릭",
             "OPEN:" + MaskSecrets(AutocheckAddress(form->zoneSignIn.values, ServicePage(""))),
             chromeLine, "VOD무료보기 클릭",
             "OPEN:" + MaskSecrets(AutocheckAddress(form->zoneSignIn.values,
                                                    ServicePage("/vod/index.html"))),
             chromeLine, "LIVE무료보기 클릭",
             "OPEN:" + MaskSecrets(AutocheckAddress(form->zoneSignIn.values,
                                                    ServicePage("/live/index.html"))),
             chromeLine, "영화무료보기 클릭",
             "OPEN:" + MaskSecrets(AutocheckAddress(form->zoneSignIn.values,
                                                    ServicePage("/movie/index.html"))),
             chromeLine, "만화무료보기 클릭",
             "OPEN:" + MaskSecrets(AutocheckAddress(form->zoneSignIn.values, ComicPage())),
             chromeLine}));
  // Searches the raw file as well, so a credential written outside the compared lines would also
  // show.
  EXPECT_EQ(platform.files.Contents(kLog).find("0123456789ABCDEF"), std::string::npos);
}

TEST_F(SignInFormTest, ComicNoticeInsteadOfThePageWhenComicsAreNotAllowed) {
  // The reply is still a good sign-in, only without comics, and Chrome is installed, so an empty
  // shell list can only come from the comic check.
  SignInAnswers(R"({"lumozoneid":"LZ1","agencyname":"a","isTokkacomic":"N"})");
  InstallChrome();
  auto form = Start();
  const size_t before = Messages().size();
  Click(*form, kComic);

  EXPECT_TRUE(platform.shell.opened.empty());
  ASSERT_EQ(platform.windows.boxes.size(), 1u);
  const fake::FakeWindowSystem::Box& box = platform.windows.boxes[0];
  EXPECT_EQ(box.owner, form->Handle());
  EXPECT_EQ(box.caption, "만화 이용불가");
  EXPECT_EQ(box.text, kComicNoticeText);
  EXPECT_EQ(box.flags, 0x40u);
  // Centred over the panel while it was up.
  EXPECT_EQ(box.rect, ui::Rect::FromSize(form->Left() + (420 - box.rect.Width()) / 2,
                                         form->Top() + (306 - box.rect.Height()) / 2,
                                         box.rect.Width(), box.rect.Height()));
  // The notice comes before any logging: not even the click on the button leaves a line.
  EXPECT_TRUE(MessagesSince(before).empty());
}

TEST_F(SignInFormTest, ChromePromptCentredAndAnswered) {
  SignInAnswers();
  auto form = Start();
  // Chrome is not installed here, so each click brings up the prompt. The answers are used in this
  // order, one for each box.
  platform.windows.boxAnswers = {7, 6};  // No, then Yes
  Click(*form, kMovie);
  Click(*form, kMovie);
  ASSERT_EQ(platform.windows.boxes.size(), 2u);
  for (const auto& box : platform.windows.boxes) {
    EXPECT_EQ(box.caption, "크롬브라우저 설치필요");
    EXPECT_EQ(box.text, kChromePromptText);
    EXPECT_EQ(box.flags, 0x44u);
    EXPECT_EQ(box.rect.left, form->Left() + (420 - box.rect.Width()) / 2);
  }
  // After No the page itself is handed to the shell, after Yes the browser's download page. Here
  // the address stands in the first field with nothing in the second, unlike the Chrome case,
  // where the program comes first.
  EXPECT_EQ(platform.shell.opened,
            (std::vector<Opened>{
                {AutocheckAddress(form->zoneSignIn.values, ServicePage("/movie/index.html")), ""},
                {BrowserDownloadPage(), ""}}));
}

TEST_F(SignInFormTest, BrowserRunnerLivesUntilTheFormIsDestroyed) {
  // No sign-in replies are set up, so the runner has to exist whether or not the zone was
  // recognised.
  auto form = Start();
  EXPECT_NE(form->FChrome, nullptr);
  // The session end closes the form, possibly inside a box that a click
  // showed and that still needs the runner once it returns.
  platform.windows.Send(form->Handle(), ui::WM_QUERYENDSESSION_, 0, 0);
  // Closed() reports a state of the form; the object itself lives on as long as this test holds
  // it, and the runner with it.
  EXPECT_TRUE(form->Closed());
  EXPECT_NE(form->FChrome, nullptr);
}

}  // namespace
}  // namespace lumo
