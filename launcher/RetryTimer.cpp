#include "launcher/RetryTimer.h"

#include <algorithm>
#include <cmath>

namespace lumo {

namespace {

constexpr char kSignedIn[] = "루모존 가맹점으로 인식되었습니다.";
constexpr char kNotSignedIn[] = "루모존 비 가맹점으로 인식되었습니다.";
constexpr char kMaximum[] = "재요청 최대횟수 3회 초과 재요청 중지처리되었습니다.";
constexpr char kGoingOn[] = "(정보)이후 재요청은 간격을 늘려 계속합니다.";
constexpr char kSucceeded[] = "재요청 처리 결과 성공으로 재요청처리 중지처리되었습니다.";

bool AllIn(const RetryTimerContext& c) { return c.FIsLumoZone && c.slideCount() > 0; }

// Asks for what is still missing; with `lines`, each request is announced
// before it is made and the sign-in's outcome written after it.
void AskAgain(const RetryTimerContext& c, bool lines) {
  const auto say = [&c, lines](const char* line) {
    if (lines) c.log.Msg(line, tLvInfo);
  };
  if (!c.FIsLumoZone) {
    say("루모존 가맹점 확인 재요청 처리.");
    c.FIsLumoZone = c.AuthenticateZone();
    say(c.FIsLumoZone ? kSignedIn : kNotSignedIn);
  }
  if (c.slideCount() == 0) {
    say("루모존 배너 정보 재요청 처리.");
    c.LoadBannerList();
  }
  // Exactly empty: a link of blanks counts as present here.
  if (c.promoHint().empty()) {
    say("루모존 홍보용 배너 정보 재요청 처리.");
    c.LoadPromoBanner();
  }
}

void FirstTick(const RetryTimerContext& c) {
  AskAgain(c, true);
  const bool allIn = AllIn(c);
  if (c.FRetyTryCnt >= kRetryFirstTicks) {
    c.log.Msg(kMaximum, tLvInfo);
    if (allIn) {
      c.stopTimer();
    } else {
      c.log.Msg(kGoingOn, tLvInfo);
      c.setInterval(LaterRetryDelayMs(1, c.random()));
    }
  }
  if (allIn) {
    c.log.Msg(kSucceeded, tLvInfo);
    c.stopTimer();
  }
}

void LaterTick(const RetryTimerContext& c) {
  std::string asked;
  if (!c.FIsLumoZone) asked += ", 가맹점 확인";
  if (c.slideCount() == 0) asked += ", 배너 정보";
  if (c.promoHint().empty()) asked += ", 홍보용 배너 정보";
  c.log.Msg("(정보)재요청 " + std::to_string(c.FRetyTryCnt) + "회차 처리: " + asked.substr(2),
            tLvInfo);
  AskAgain(c, false);
  if (AllIn(c)) {
    c.log.Msg(kSucceeded, tLvInfo);
    c.stopTimer();
  } else {
    c.setInterval(LaterRetryDelayMs(c.FRetyTryCnt - kRetryFirstTicks + 1, c.random()));
  }
}

}  // namespace

uint32_t LaterRetryDelayMs(int32_t attempt, double random) {
  constexpr uint32_t kMinute = 60 * 1000;
  const uint32_t base = attempt <= 1   ? 5 * kMinute
                        : attempt == 2 ? 10 * kMinute
                        : attempt == 3 ? 20 * kMinute
                                       : 30 * kMinute;
  const double move = 0.8 + 0.4 * std::clamp(random, 0.0, 1.0);
  return static_cast<uint32_t>(std::lround(base * move));
}

void RetryTimerTick(const RetryTimerContext& c) {
  ++c.FRetyTryCnt;
  if (c.FRetyTryCnt > kRetryFirstTicks)
    LaterTick(c);
  else
    FirstTick(c);
}

}  // namespace lumo
