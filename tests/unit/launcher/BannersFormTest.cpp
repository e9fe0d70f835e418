// The banners on the panel: both feeds at start-up, the rolling under the
// clock, the pause under the pointer, the arrows, the clicks on both banners
// as the pointer makes them, and the retry timer's ticks.
#include <algorithm>
#include <set>

#include "FormFixture.h"
#include "launcher/BannerFeeds.h"
#include "launcher/RunChrome.h"
#include "launcher/ServicePages.h"

namespace lumo {
namespace {

using Lines = std::vector<std::string>;
using Opened = fake::FakeShell::Opened;

const std::string kPictures = "http://pictures.example/";
const std::string kChromeFolder = "C:\\Chrome";
const std::string kChrome = kChromeFolder + "\\Chrome.exe";
constexpr uint32_t kBlue = gfx::Argb(255, 0x13, 0x51, 0xF9);
constexpr uint32_t kWhite = 0xFFFFFFFFu;

std::string Link(int i) { return "http://service.example/event/" + std::to_string(i); }

class BannersFormTest : public testing::FormFixture {
 protected:
  BannersFormTest() {
    platform.resources.Add("IMGS", sys::kRcDataType, testing::Artwork("imgs.png"));
    platform.resources.Add("IMGN", sys::kRcDataType, testing::Artwork("imgn.png"));
    platform.registry.AddKey(sys::RegistryRoot::kLocalMachine, kChromeAppPathKey)["path"] =
        kChromeFolder;
    platform.files.AddFile(kChrome);
  }

  // The zone API lists `count` banners, each with its own picture and link.
  void Banners(int count) {
    std::string list;
    for (int i = 0; i < count; ++i) {
      const std::string picture = kPictures + "b" + std::to_string(i) + ".png";
      list += (i ? "," : "") + std::string(R"({"bottom_img":")") + picture +
              R"(","bottom_link":")" + Link(i) + "\"}";
      platform.http.Reply(picture, testing::Artwork(i % 2 ? "bt_left1_n.png" : "imgs.png"));
    }
    platform.http.Reply(BigBannerUrl(), R"({"top_list":[{"bottom_list":[)" + list + "]}]}");
  }
  void Promo(const std::string& link) {
    platform.http.Reply(PromoBannerUrl(), R"({"returnCode":200,"result":{"list":[{"image":")" +
                                              kPictures + R"(promo.png","linkurl":")" + link +
                                              R"("}]}})");
    platform.http.Reply(kPictures + "promo.png", testing::Artwork("bt_home1_n.png"));
  }
  void SignIn() {
    platform.http.Reply(
        ZoneCheckUrl(),
        R"({"lumozoneid":"LZ1","agencyname":"a","lumozonetype":"pcbang","isTokkacomic":"Y"})");
    platform.http.Reply(ZoneLoginUrl(),
                        R"({"uno":"77","credential":"0123456789ABCDEF","age":"19"})");
  }

  ui::WindowListener& Window(TfmLUMOMain& form) {
    return *platform.windows.ListenerOf(form.Handle());
  }
  void Click(TfmLUMOMain& form, ui::Point at) {
    Window(form).OnMouseMove(at);
    Window(form).OnMouseDown(at);
    Window(form).OnMouseUp(at);
    platform.windows.ProcessMessages();
  }
  // Lets a transition that has just started run to its last frame.
  void RunTransition(TfmLUMOMain& form) {
    platform.Advance(16 * 9);
    EXPECT_FALSE(form.FSlide->Running());
  }
  // The banner shows queue picture k, fully arrived.
  static void ExpectShowing(TfmLUMOMain& form, int k) {
    EXPECT_EQ(form.FSlideQueue.Position(), k);
    EXPECT_TRUE(form.imgBanner.Picture() == form.FSlideQueue.GetImages(k)) << "picture " << k;
  }

  static constexpr ui::Point kBanner{175, 150}, kLeft{20, 150}, kRight{330, 150},
      kPromoBanner{175, 280}, kOutside{160, 52};
};

TEST_F(BannersFormTest, StartUpShowsTheFirstBannerWithItsDotsAndThePromo) {
  SignIn();
  Banners(5);
  Promo(R"(  http://promo.example/landing?id=7 \t)");
  auto form = Start();

  ASSERT_EQ(form->FSlideQueue.Count(), 5);
  ExpectShowing(*form, 0);
  // Every picture at the banner's size, the blue dot at its own place
  // (dots at x 152 ... 192 on row 182).
  for (int k = 0; k < 5; ++k) {
    const gfx::Bitmap& picture = form->FSlideQueue.GetImages(k);
    ASSERT_EQ(picture.Width(), 350);
    ASSERT_EQ(picture.Height(), 196);
    for (int i = 0; i < 5; ++i)
      EXPECT_EQ(picture.At(152 + 10 * i + 3, 185), i == k ? kBlue : kWhite) << k << "," << i;
  }
  EXPECT_EQ(form->imgBannerAdvertise.Picture().Width(), 70);  // shown as it came
  EXPECT_EQ(form->imgBannerAdvertise.Hint(), "http://promo.example/landing?id=7");

  // The feeds after the sign-in, then the rolling; no retries.
  const Lines log = Messages();
  const auto signedIn = std::find(log.begin(), log.end(), "루모존 가맹점으로 인식되었습니다.");
  const auto rolling = std::find(log.begin(), log.end(), "자동 배너 롤링 시작");
  ASSERT_NE(rolling, log.end());
  EXPECT_LT(signedIn, rolling);
  EXPECT_TRUE(rolling[-1].starts_with("홍보배너 다운로드가 완료되었습니다.\r소요시간:"));
  EXPECT_EQ(rolling + 1, log.end());
  EXPECT_TRUE(form->tmRolling.Enabled());
  EXPECT_EQ(form->tmRolling.Interval(), 3000u);
  EXPECT_FALSE(form->tmRetry.Enabled());
}

TEST_F(BannersFormTest, RollingStepsEveryThreeSecondsAndWrapsAround) {
  Banners(3);
  auto form = Start();
  platform.Advance(2999);
  ExpectShowing(*form, 0);
  // The step starts on the tick: the position moves at once, the frames follow.
  platform.Advance(1);
  EXPECT_EQ(form->FSlideQueue.Position(), 1);
  EXPECT_TRUE(form->FSlide->Running());
  platform.Advance(16);  // the first frame is the leaving picture itself
  EXPECT_TRUE(form->imgBanner.Picture() == form->FSlideQueue.GetImages(0));
  platform.Advance(16);  // then the strip moves
  EXPECT_FALSE(form->imgBanner.Picture() == form->FSlideQueue.GetImages(0));
  EXPECT_FALSE(form->imgBanner.Picture() == form->FSlideQueue.GetImages(1));
  platform.Advance(16 * 7);
  ExpectShowing(*form, 1);
  EXPECT_FALSE(form->FSlide->Running());

  platform.Advance(3000 - 16 * 9);
  RunTransition(*form);
  ExpectShowing(*form, 2);
  platform.Advance(3000 - 16 * 9);
  RunTransition(*form);
  ExpectShowing(*form, 0);
}

TEST_F(BannersFormTest, PointerOnTheBannerOrAnArrowPausesRollingAndArrowsStepBothWays) {
  Banners(5);
  auto form = Start();
  Window(*form).OnMouseMove(kBanner);
  EXPECT_EQ(platform.windows.cursor, ui::crHandPoint);
  EXPECT_FALSE(form->tmRolling.Enabled());
  Window(*form).OnMouseMove(kLeft);  // from the banner onto the arrow above it
  EXPECT_EQ(platform.windows.cursor, ui::crHandPoint);
  EXPECT_FALSE(form->tmRolling.Enabled());
  platform.Advance(10000);
  ExpectShowing(*form, 0);

  // The arrows still step, across the wrap both ways.
  Click(*form, kLeft);
  EXPECT_EQ(form->FSlideQueue.Position(), 4);
  RunTransition(*form);
  ExpectShowing(*form, 4);
  Click(*form, kRight);
  RunTransition(*form);
  ExpectShowing(*form, 0);
  Click(*form, kRight);
  RunTransition(*form);
  ExpectShowing(*form, 1);

  // Onto the promo banner: the pointing hand again, and rolling goes on.
  Window(*form).OnMouseMove(kPromoBanner);
  EXPECT_EQ(platform.windows.cursor, ui::crHandPoint);
  EXPECT_TRUE(form->tmRolling.Enabled());
  platform.Advance(3000);
  RunTransition(*form);
  ExpectShowing(*form, 2);
  Window(*form).OnMouseMove(kOutside);
  EXPECT_EQ(platform.windows.cursor, ui::crDefault);
  EXPECT_TRUE(form->tmRolling.Enabled());
}

TEST_F(BannersFormTest, BannerClickOpensTheCurrentLinkAndPromoClickItsTrimmedLink) {
  Banners(2);
  Promo(" http://promo.example/landing?id=7 ");
  auto form = Start();  // not an affiliate: pages open as they are
  Click(*form, kBanner);
  // During a transition the position has moved: the incoming banner's link.
  Click(*form, kRight);
  Click(*form, kBanner);
  Click(*form, kPromoBanner);
  EXPECT_EQ(
      platform.shell.opened,
      (std::vector<Opened>{
          {kChrome, Link(0)}, {kChrome, Link(1)}, {kChrome, "http://promo.example/landing?id=7"}}));
}

TEST_F(BannersFormTest, PromoLinksOpenOnlyAsWebAddresses) {
  auto form = Start();
  for (const char* link :
       {"   ", "\t", "C:\\windows\\notepad.exe", "//promo.example/x", "javascript:alert(1)"}) {
    form->imgBannerAdvertise.SetHint(link);
    Click(*form, kPromoBanner);
  }
  EXPECT_TRUE(platform.shell.opened.empty());
  // Without a scheme: opened as an http address, the stored link unchanged.
  form->imgBannerAdvertise.SetHint(" www.example.kr/event?a=1 b");
  Click(*form, kPromoBanner);
  EXPECT_EQ(platform.shell.opened,
            (std::vector<Opened>{{kChrome, "http://www.example.kr/event?a=1%20b"}}));
  EXPECT_EQ(form->imgBannerAdvertise.Hint(), " www.example.kr/event?a=1 b");
}

TEST_F(BannersFormTest, WithoutBannersNothingStepsAndClicksOpenNothing) {
  auto form = Start();
  EXPECT_FALSE(form->tmRolling.Enabled());
  Click(*form, kRight);
  Click(*form, kLeft);
  Click(*form, kBanner);
  Click(*form, kPromoBanner);
  // A leave switches rolling on also over an empty queue; its ticks do nothing.
  Window(*form).OnMouseMove(kOutside);
  EXPECT_TRUE(form->tmRolling.Enabled());
  platform.Advance(9000);
  EXPECT_FALSE(form->FSlide->Running());
  EXPECT_TRUE(form->imgBanner.Picture().Empty());
  EXPECT_TRUE(platform.shell.opened.empty());
}

TEST_F(BannersFormTest, RetryTicksAskAgainUntilSignInAndBannersAreIn) {
  auto form = Start();
  ASSERT_TRUE(form->tmRetry.Enabled());
  const std::set<std::string> retryLines = {
      "루모존 가맹점 확인 재요청 처리.", "루모존 배너 정보 재요청 처리.",
      "루모존 홍보용 배너 정보 재요청 처리.",
      "재요청 처리 결과 성공으로 재요청처리 중지처리되었습니다.",
      "재요청 최대횟수 3회 초과 재요청 중지처리되었습니다."};
  const auto retries = [&](size_t from) {
    Lines out;
    for (const std::string& line : MessagesSince(from))
      if (retryLines.count(line)) out.push_back(line);
    return out;
  };

  // The banners come in on the first tick; the rolling waits for a leave.
  Banners(2);
  size_t before = Messages().size();
  platform.Advance(9999);
  EXPECT_EQ(form->FRetyTryCnt, 0);
  platform.Advance(1);
  EXPECT_EQ(retries(before),
            (Lines{"루모존 가맹점 확인 재요청 처리.", "루모존 배너 정보 재요청 처리.",
                   "루모존 홍보용 배너 정보 재요청 처리."}));
  ExpectShowing(*form, 0);
  EXPECT_FALSE(form->tmRolling.Enabled());
  EXPECT_TRUE(form->tmRetry.Enabled());

  // The sign-in comes in on the second: only it and the promo are asked for.
  SignIn();
  before = Messages().size();
  platform.Advance(10000);
  EXPECT_EQ(retries(before),
            (Lines{"루모존 가맹점 확인 재요청 처리.", "루모존 홍보용 배너 정보 재요청 처리.",
                   "재요청 처리 결과 성공으로 재요청처리 중지처리되었습니다."}));
  EXPECT_TRUE(form->FIsLumoZone);
  EXPECT_FALSE(form->tmRetry.Enabled());
  platform.Advance(30000);
  EXPECT_EQ(form->FRetyTryCnt, 2);
}

TEST_F(BannersFormTest, FrameSinkLetsPendingMessagesRun) {
  auto form = Start();
  int handled = 0;
  form->SetMessageHandler(0x0401, [&](ui::Message&) { ++handled; });
  platform.windows.Post(form->Handle(), 0x0401, 0, 0);
  const gfx::Bitmap frame(350, 196, 0xFF102030u);
  form->SlideFrame(*form->FSlide, frame);
  EXPECT_EQ(handled, 1);
  EXPECT_TRUE(form->imgBanner.Picture() == frame);
}

}  // namespace
}  // namespace lumo
