/*
 * Counts the retry ticks and decides after each one whether the timer stops, keeps its delay or
 * gets a longer one. Tick sends the early ticks to FirstTick and the rest to LaterTick; both ask
 * through AskAgain, then judge the outcome by AllIn. The requests, the stored results and the
 * timer itself lie behind RetryTargets, so only the count and the random source are kept here.
 */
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

}  // namespace

uint32_t LaterRetryDelayMs(int32_t attempt, double random) {
  constexpr uint32_t kMinute = 60 * 1000;
  const uint32_t base = attempt <= 1   ? 5 * kMinute
                        : attempt == 2 ? 10 * kMinute
                        : attempt == 3 ? 20 * kMinute
                                       : 30 * kMinute;
  // Maps 0..1 to a factor of 0.8..1.2: attempt 2 with random 0.25 gives 600000 * 0.9 = 540000 ms.
  const double move = 0.8 + 0.4 * std::clamp(random, 0.0, 1.0);
  return static_cast<uint32_t>(std::lround(base * move));
}

using Item = RetryTargets::Item;

RetryTimer::RetryTimer(RetryTargets& targets, sys::Clock& clock) : targets_(targets) {
  try {
    // std::random_device may throw when no source is available; the tick count then serves as the
    // seed.
    engine_.seed(std::random_device{}());
  } catch (const std::exception&) {
    engine_.seed(clock.TickCount());
  }
  // The lambda captures this, so the timer must stay at its address while random_ is in use.
  random_ = [this] { return std::uniform_real_distribution<double>(0.0, 1.0)(engine_); };
}

bool RetryTimer::AllIn() { return targets_.Has(Item::kSignIn) && targets_.Has(Item::kBanners); }

void RetryTimer::AskAgain(TLogFile& log, bool lines) {
  const auto say = [&log, lines](const char* line) {
    if (lines) log.Msg(line, tLvInfo);
  };
  if (!targets_.Has(Item::kSignIn)) {
    say("루모존 가맹점 확인 재요청 처리.");
    targets_.AskAgain(Item::kSignIn);
    say(targets_.Has(Item::kSignIn) ? kSignedIn : kNotSignedIn);
  }
  if (!targets_.Has(Item::kBanners)) {
    say("루모존 배너 정보 재요청 처리.");
    targets_.AskAgain(Item::kBanners);
  }
  if (!targets_.Has(Item::kPromo)) {
    say("루모존 홍보용 배너 정보 재요청 처리.");
    targets_.AskAgain(Item::kPromo);
  }
}

void RetryTimer::FirstTick(TLogFile& log) {
  AskAgain(log, true);
  const bool allIn = AllIn();
  if (FRetyTryCnt >= kRetryFirstTicks) {
    log.Msg(kMaximum, tLvInfo);
    if (allIn) {
      targets_.StopRetries();
    } else {
      log.Msg(kGoingOn, tLvInfo);
      targets_.SetRetryDelay(LaterRetryDelayMs(1, random_()));
    }
  }
  if (allIn) {
    log.Msg(kSucceeded, tLvInfo);
    targets_.StopRetries();
  }
}

void RetryTimer::LaterTick(TLogFile& log) {
  std::string asked;
  if (!targets_.Has(Item::kSignIn)) asked += ", 가맹점 확인";
  if (!targets_.Has(Item::kBanners)) asked += ", 배너 정보";
  if (!targets_.Has(Item::kPromo)) asked += ", 홍보용 배너 정보";
  // Drops the leading ", ". At least one item must be missing here, because substr(2) throws on an
  // empty string.
  log.Msg("(정보)재요청 " + std::to_string(FRetyTryCnt) + "회차 처리: " + asked.substr(2), tLvInfo);
  AskAgain(log, false);
  if (AllIn()) {
    log.Msg(kSucceeded, tLvInfo);
    targets_.StopRetries();
  } else {
    // The third tick already used attempt 1, so tick 4 passes 4 - 3 + 1 = 2, about ten minutes.
    targets_.SetRetryDelay(LaterRetryDelayMs(FRetyTryCnt - kRetryFirstTicks + 1, random_()));
  }
}

void RetryTimer::Tick(TLogFile& log) {
  // Counted before the choice, so ticks 1 to 3 go to FirstTick and the logged number includes the
  // current tick.
  ++FRetyTryCnt;
  if (FRetyTryCnt > kRetryFirstTicks)
    LaterTick(log);
  else
    FirstTick(log);
}

}  // namespace lumo
