// The retry timer's ticks: what start-up could not get (the zone sign-in, the
// big banners, the promo banner) is asked for again. Three ticks 10 s apart
// first; when the sign-in or the big banners are still missing after them,
// the timer goes on at growing intervals (LaterRetryDelayMs) until both are
// in, so a zone API or network that is down for a while after logon costs
// the café minutes, not the day.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "Common/LogWriter.h"

namespace lumo {

// The ticks 10 s apart before the intervals grow.
inline constexpr int32_t kRetryFirstTicks = 3;

// The delay before later attempt `attempt` (1 for the first after the third
// tick): 5, 10, 20, then every 30 minutes, each moved by up to 20 % either
// way so that the PCs of a café do not all ask at the same moment. `random`
// in [0, 1] picks the move: 0 is 20 % earlier, 0.5 none, 1 is 20 % later.
uint32_t LaterRetryDelayMs(int32_t attempt, double random);

// The form's fields and calls a tick works with.
struct RetryTimerContext {
  TLogFile& log;
  int32_t& FRetyTryCnt;  // ticks so far; never reset
  bool& FIsLumoZone;
  std::function<bool()> AuthenticateZone;
  std::function<int()> slideCount;            // pictures in the slide queue
  std::function<std::string()> promoHint;     // the promo banner's stored link
  std::function<void()> LoadBannerList;       // results unused: the queue tells
  std::function<void()> LoadPromoBanner;      // results unused: the hint tells
  std::function<void()> stopTimer;            // switches the retry timer off for good
  std::function<void(uint32_t)> setInterval;  // the delay to the next tick, from now
  std::function<double()> random;             // uniform in [0, 1]
};

// One tick. The first three write the lines of each request and, on the
// third, the maximum line; the maximum and the success check are separate,
// so a third tick that also succeeds writes both end lines and stops the
// timer (twice, harmlessly). A third tick that leaves the sign-in or the big
// banners missing writes once that the retries go on, and sets the first
// later delay. Each later tick writes one line naming what it asks for again,
// asks for it, and then either writes the success line and stops or sets the
// next delay. The promo banner is asked for while its link is empty but
// never keeps the timer running.
void RetryTimerTick(const RetryTimerContext& context);

}  // namespace lumo
