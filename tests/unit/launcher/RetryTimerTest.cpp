// The retry timer's ticks: what each asks for again, its lines in order, when
// the timer stops, and the later ticks at growing intervals on the form's
// clock.
#include "launcher/RetryTimer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

#include "FormFixture.h"
#include "LogFixture.h"

namespace lumo {
namespace {

using Lines = std::vector<std::string>;

const char kZone[] = "루모존 가맹점 확인 재요청 처리.";
const char kZoneYes[] = "루모존 가맹점으로 인식되었습니다.";
const char kZoneNo[] = "루모존 비 가맹점으로 인식되었습니다.";
const char kBanners[] = "루모존 배너 정보 재요청 처리.";
const char kPromo[] = "루모존 홍보용 배너 정보 재요청 처리.";
const char kMax[] = "재요청 최대횟수 3회 초과 재요청 중지처리되었습니다.";
const char kDone[] = "재요청 처리 결과 성공으로 재요청처리 중지처리되었습니다.";
const char kGoingOn[] = "(정보)이후 재요청은 간격을 늘려 계속합니다.";
constexpr uint32_t kMinute = 60000;

// The fixture is itself the target the retry logic talks to: it answers what is already there,
// plays the scripted results and records stops and delays. No real timer runs; the tests call the
// ticks by hand.
class RetryTimerTest : public LogFixture, private RetryTargets {
 protected:
  // The middle of the random range moves a delay neither way, so the tests can expect round
  // minutes.
  RetryTimerTest() {
    retry.SetRandom([] { return 0.5; });
  }

  // Runs ticks while the timer is on (at most `ticks`); the calls answer
  // from the scripts (an empty script: the call fails).
  void Tick(int ticks) {
    // Stops early once StopRetries has cleared the flag, as a real timer would. Tests may
    // therefore ask for more ticks than they expect: Tick(9) ends after five when the fifth brings
    // the last missing item.
    for (int i = 0; i < ticks && timerOn; ++i) retry.Tick(log);
  }
  // Takes one scripted result per call, so position n in a script is the nth request for that item
  // and not the nth tick.
  static bool Next(std::deque<bool>& results) {
    if (results.empty()) return false;
    bool r = results.front();
    results.pop_front();
    return r;
  }

  bool Has(Item item) override {
    switch (item) {
      case Item::kSignIn:
        return FIsLumoZone;
      case Item::kBanners:
        return slides > 0;
      case Item::kPromo:
        // Any text counts as a link, so a hint of blanks is present too.
        return !hint.empty();
    }
    return false;
  }
  // The counters rise for failed requests as well; that is how the tests tell a request that
  // failed from one that was never made.
  void AskAgain(Item item) override {
    switch (item) {
      case Item::kSignIn:
        ++signIns;
        // Assigns the result either way, so asking again after a success could lose the sign-in.
        // Banners and promo change only on success.
        FIsLumoZone = Next(signInResults);
        break;
      case Item::kBanners:
        ++bannerLoads;
        if (Next(bannerResults)) slides = 2;
        break;
      case Item::kPromo:
        ++promoLoads;
        if (Next(promoResults)) hint = "http://promo";
        break;
    }
  }
  // Counted besides the flag, because one tick may stop the timer twice.
  void StopRetries() override {
    timerOn = false;
    ++stops;
  }
  void SetRetryDelay(uint32_t ms) override { intervals.push_back(ms); }

  // Built before the fields below it, so its constructor must not call back into the fixture.
  RetryTimer retry{*this, env.clock};
  bool FIsLumoZone = false;
  int slides = 0;
  std::string hint;
  std::deque<bool> signInResults, bannerResults, promoResults;
  int signIns = 0, bannerLoads = 0, promoLoads = 0, stops = 0;
  bool timerOn = true;
  std::vector<uint32_t> intervals;  // every delay set, in order
};

// With empty scripts every request fails. Three ticks write four lines each, then come the limit
// line and the notice that retries go on; ticks 4 to 6 write one line each. Delays are set from
// the third tick on, which makes four for six ticks.
TEST_F(RetryTimerTest, NothingComesInThreeTicksThenLaterTicksWithOneLineEach) {
  Tick(6);
  const Lines tick = {kZone, kZoneNo, kBanners, kPromo};
  Lines want;
  for (int i = 0; i < 3; ++i) want.insert(want.end(), tick.begin(), tick.end());
  want.insert(want.end(), {kMax, kGoingOn});
  for (int n = 4; n <= 6; ++n)
    want.push_back("(정보)재요청 " + std::to_string(n) +
                   "회차 처리: 가맹점 확인, 배너 정보, 홍보용 배너 정보");
  EXPECT_EQ(Messages(), want);
  EXPECT_EQ(retry.FRetyTryCnt, 6);
  EXPECT_EQ(signIns, 6);
  EXPECT_EQ(bannerLoads, 6);
  EXPECT_EQ(promoLoads, 6);
  // Reaching the limit alone doesn't stop the timer; it only changes the pace.
  EXPECT_EQ(stops, 0);
  EXPECT_EQ(intervals,
            (std::vector<uint32_t>{5 * kMinute, 10 * kMinute, 20 * kMinute, 30 * kMinute}));
}

// The line of a later tick names what was missing when the tick began: the fourth still lists the
// sign-in, although that very request succeeds. The fifth brings the banners and ends the retries.
TEST_F(RetryTimerTest, LaterTicksAskOnlyForWhatIsMissingAndStopOnceSignInAndBannersAreIn) {
  promoResults = {true};  // the promo comes on the first tick
  signInResults = {false, false, false, true};
  bannerResults = {false, false, false, false, true};
  Tick(9);
  const Lines log = Messages();
  const Lines later(std::find(log.begin(), log.end(), kGoingOn) + 1, log.end());
  EXPECT_EQ(later, (Lines{"(정보)재요청 4회차 처리: 가맹점 확인, 배너 정보",
                          "(정보)재요청 5회차 처리: 배너 정보", kDone}));
  EXPECT_EQ(std::count(log.begin(), log.end(), kGoingOn), 1);
  EXPECT_EQ(signIns, 4);
  EXPECT_EQ(bannerLoads, 5);
  EXPECT_EQ(promoLoads, 1);
  EXPECT_EQ(stops, 1);
  EXPECT_FALSE(timerOn);
  // Set by the third and fourth ticks; the fifth stops the timer and sets none.
  EXPECT_EQ(intervals, (std::vector<uint32_t>{5 * kMinute, 10 * kMinute}));
}

// The base doubles from 5 minutes up to a cap of 30, then is multiplied by 0.8 + 0.4 * random: 30
// minutes with 0.25 gives 30 * 0.9 = 27. The spread comes after the cap, so 36 minutes is
// possible. Random values outside 0 to 1 are pulled to the nearer end, and a high attempt such as
// 50 must not overflow the doubling.
TEST(LaterRetryDelay, GrowsToHalfAnHourAndMovesByUpToAFifth) {
  struct Case {
    // Counts the later delays from 1, so 1 is the wait that follows the third tick.
    int32_t attempt;
    double random;
    uint32_t ms;
  };
  for (const Case& c :
       {Case{1, 0.5, 5 * kMinute}, Case{1, 0.0, 4 * kMinute}, Case{1, 1.0, 6 * kMinute},
        Case{2, 0.5, 10 * kMinute}, Case{3, 0.5, 20 * kMinute}, Case{4, 0.5, 30 * kMinute},
        Case{50, 0.0, 24 * kMinute}, Case{50, 1.0, 36 * kMinute}, Case{4, 0.25, 27 * kMinute},
        Case{1, -3.0, 4 * kMinute}, Case{1, 7.0, 6 * kMinute}})
    EXPECT_EQ(LaterRetryDelayMs(c.attempt, c.random), c.ms)
        << "attempt " << c.attempt << ", random " << c.random;
}

// The first tick signs in and fails on the banners, the second asks for the banners alone. Two
// ticks stay below the limit, so its line is missing.
TEST_F(RetryTimerTest, SignInThatSucceedsIsNotAskedAgainWhileBannersAreMissing) {
  signInResults = {true};
  bannerResults = {false, true};
  hint = "   ";  // a link of blanks is not asked for again
  Tick(5);
  EXPECT_EQ(Messages(), (Lines{kZone, kZoneYes, kBanners, kBanners, kDone}));
  EXPECT_EQ(signIns, 1);
  EXPECT_EQ(bannerLoads, 2);
  EXPECT_EQ(promoLoads, 0);
  EXPECT_EQ(retry.FRetyTryCnt, 2);
}

// The banners arrive on the very tick that reaches the limit. Both end lines appear, the timer is
// stopped twice, and the notice that retries go on must not appear.
TEST_F(RetryTimerTest, ThirdTickThatSucceedsWritesBothEndLines) {
  FIsLumoZone = true;
  bannerResults = {false, false, true};
  promoResults = {true};
  Tick(5);
  EXPECT_EQ(Messages(), (Lines{kBanners, kPromo, kBanners, kBanners, kMax, kDone}));
  EXPECT_EQ(signIns, 0);
  EXPECT_EQ(stops, 2);
  EXPECT_EQ(retry.FRetyTryCnt, 3);
}

// The form's timer on the one clock: three ticks 10 s apart, then each later
// tick after its own spread delay, until the sign-in and the banners are in.
class RetryTimerFormTest : public testing::FormFixture {};

TEST_F(RetryTimerFormTest, LaterTicksFallDueAfterTheirSpreadDelays) {
  auto form = Start();
  std::deque<double> randoms = {0.0, 1.0, 0.5, 0.25};
  // Replaced before the third tick, which sets the first spread delay.
  form->retryTimer.SetRandom([&randoms] {
    const double r = randoms.front();
    randoms.pop_front();
    return r;
  });
  platform.Advance(30000);
  EXPECT_EQ(form->FRetyTryCnt, 3);
  // 5, 10, 20 and 30 minutes, moved by -20 %, +20 %, 0 and -10 %.
  for (uint32_t delay : {4 * kMinute, 12 * kMinute, 20 * kMinute, 27 * kMinute}) {
    const int32_t before = form->FRetyTryCnt;
    // One millisecond short of the delay nothing may happen, and the last one must bring the tick;
    // together they pin the delay exactly.
    platform.Advance(delay - 1);
    EXPECT_EQ(form->FRetyTryCnt, before) << delay;
    platform.Advance(1);
    EXPECT_EQ(form->FRetyTryCnt, before + 1) << delay;
  }
  const Lines log = Messages();
  EXPECT_EQ(std::count(log.begin(), log.end(), kGoingOn), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(),
                       "(정보)재요청 7회차 처리: 가맹점 확인, 배너 정보, 홍보용 배너 정보"),
            1);

  // The banners are in; the sign-in comes back with the next tick, which ends it.
  form->FSlideQueue.Add(gfx::Bitmap(350, 196, 0xFF000000u), "http://a/");
  // The sign-in needs two answers, the zone check and the login. They are set only now, so the
  // ticks before this point fail to sign in.
  platform.http.Reply(ZoneCheckUrl(), R"({"lumozoneid":"LZ1","agencyname":"a",)"
                                      R"("lumozonetype":"pcbang","isTokkacomic":"Y"})");
  platform.http.Reply(ZoneLoginUrl(), R"({"uno":"77","credential":"0123456789ABCDEF","age":"19"})");
  randoms = {0.5};
  platform.Advance(30 * kMinute);
  EXPECT_EQ(form->FRetyTryCnt, 8);
  EXPECT_TRUE(form->FIsLumoZone);
  EXPECT_FALSE(form->tmRetry.Enabled());
  const Lines end = Messages();
  EXPECT_EQ(std::count(end.begin(), end.end(), kDone), 1);
  // Longer than the longest possible delay of 36 minutes, so a timer still running would have
  // ticked.
  platform.Advance(60 * kMinute);
  EXPECT_EQ(form->FRetyTryCnt, 8);
}

}  // namespace
}  // namespace lumo
