// One tick of the retry timer: what start-up could not get (the zone
// sign-in, the big banners, the promo banner) is asked for again; the timer
// stops after its third tick or once the sign-in and the big banners are in.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "Common/LogWriter.h"

namespace lumo {

// The form's fields and calls a tick works with.
struct RetryTimerContext {
  TLogFile& log;
  int32_t& FRetyTryCnt;  // ticks so far; never reset
  bool& FIsLumoZone;
  std::function<bool()> AuthenticateZone;
  std::function<int()> slideCount;         // pictures in the slide queue
  std::function<std::string()> promoHint;  // the promo banner's stored link
  std::function<void()> LoadBannerList;    // results unused: the queue tells
  std::function<void()> LoadPromoBanner;   // results unused: the hint tells
  std::function<void()> stopTimer;         // switches the retry timer off for good
};

// The maximum and the success check are separate, so a third tick that also
// succeeds writes both end lines and stops the timer (twice, harmlessly).
void RetryTimerTick(const RetryTimerContext& context);

}  // namespace lumo
