// The retry timer's ticks: what each asks for again, its lines in order, and
// when the timer stops.
#include "launcher/RetryTimer.h"

#include <gtest/gtest.h>

#include <deque>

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

class RetryTimerTest : public LogFixture {
 protected:
  // Runs ticks while the timer is on (at most `ticks`); the calls answer
  // from the scripts (an empty script: the call fails).
  void Tick(int ticks) {
    for (int i = 0; i < ticks && timerOn; ++i)
      RetryTimerTick({log, FRetyTryCnt, FIsLumoZone,
                      [this] {
                        ++signIns;
                        return Next(signInResults);
                      },
                      [this] { return slides; }, [this] { return hint; },
                      [this] {
                        ++bannerLoads;
                        if (Next(bannerResults)) slides = 2;
                      },
                      [this] {
                        ++promoLoads;
                        if (Next(promoResults)) hint = "http://promo";
                      },
                      [this] {
                        timerOn = false;
                        ++stops;
                      }});
  }
  static bool Next(std::deque<bool>& results) {
    if (results.empty()) return false;
    bool r = results.front();
    results.pop_front();
    return r;
  }

  int32_t FRetyTryCnt = 0;
  bool FIsLumoZone = false;
  int slides = 0;
  std::string hint;
  std::deque<bool> signInResults, bannerResults, promoResults;
  int signIns = 0, bannerLoads = 0, promoLoads = 0, stops = 0;
  bool timerOn = true;
};

TEST_F(RetryTimerTest, NothingComesInThreeTicksThenStops) {
  Tick(5);
  const Lines tick = {kZone, kZoneNo, kBanners, kPromo};
  Lines want;
  for (int i = 0; i < 3; ++i) want.insert(want.end(), tick.begin(), tick.end());
  want.push_back(kMax);
  EXPECT_EQ(Messages(), want);
  EXPECT_EQ(FRetyTryCnt, 3);
  EXPECT_EQ(signIns, 3);
  EXPECT_EQ(stops, 1);
}

TEST_F(RetryTimerTest, SignInThatSucceedsIsNotAskedAgainWhileBannersAreMissing) {
  signInResults = {true};
  bannerResults = {false, true};
  hint = "   ";  // a link of blanks is not asked for again
  Tick(5);
  EXPECT_EQ(Messages(), (Lines{kZone, kZoneYes, kBanners, kBanners, kDone}));
  EXPECT_EQ(signIns, 1);
  EXPECT_EQ(bannerLoads, 2);
  EXPECT_EQ(promoLoads, 0);
  EXPECT_EQ(FRetyTryCnt, 2);
}

TEST_F(RetryTimerTest, ThirdTickThatSucceedsWritesBothEndLines) {
  FIsLumoZone = true;
  bannerResults = {false, false, true};
  promoResults = {true};
  Tick(5);
  EXPECT_EQ(Messages(), (Lines{kBanners, kPromo, kBanners, kBanners, kMax, kDone}));
  EXPECT_EQ(signIns, 0);
  EXPECT_EQ(stops, 2);
  EXPECT_EQ(FRetyTryCnt, 3);
}

}  // namespace
}  // namespace lumo
