// The retry timer's ticks: what start-up could not get (the zone sign-in, the
// big banners, the promo banner) is asked for again. Three ticks 10 s apart
// first; when the sign-in or the big banners are still missing after them,
// the timer goes on at growing intervals (LaterRetryDelayMs) until both are
// in, so a zone API or network that is down for a while after logon costs
// the café minutes, not the day.
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <string>

#include "Common/LogWriter.h"
#include "sys/Env.h"

namespace lumo {

// The ticks 10 s apart before the intervals grow.
inline constexpr int32_t kRetryFirstTicks = 3;

// The delay before later attempt `attempt` (1 for the first after the third
// tick): 5, 10, 20, then every 30 minutes, each moved by up to 20 % either
// way so that the PCs of a café do not all ask at the same moment. `random`
// in [0, 1] picks the move: 0 is 20 % earlier, 0.5 none, 1 is 20 % later.
uint32_t LaterRetryDelayMs(int32_t attempt, double random);

// What a tick asks for again and the timer it runs on (the form's tmRetry).
class RetryTargets {
 public:
  enum class Item { kSignIn, kBanners, kPromo };
  virtual ~RetryTargets() = default;
  // Whether it is in: the café recognised, a picture in the slide queue, the
  // promo link stored (exactly empty counts as missing; blanks are a link).
  virtual bool Has(Item item) = 0;
  // One more attempt; its own result is not used, Has tells.
  virtual void AskAgain(Item item) = 0;
  virtual void StopRetries() = 0;               // switches the timer off for good
  virtual void SetRetryDelay(uint32_t ms) = 0;  // the delay to the next tick, from now
};

// The retry timer's ticks, with their count and the random source that
// spreads the later ones.
class RetryTimer {
 public:
  // `clock` seeds the random source when the system has no random device.
  RetryTimer(RetryTargets& targets, sys::Clock& clock);

  // One tick, logged into `log`. The first three write the lines of each
  // request and, on the third, the maximum line; the maximum and the success
  // check are separate, so a third tick that also succeeds writes both end
  // lines and stops the timer (twice, harmlessly). A third tick that leaves
  // the sign-in or the big banners missing writes once that the retries go
  // on, and sets the first later delay. Each later tick writes one line
  // naming what it asks for again, asks for it, and then either writes the
  // success line and stops or sets the next delay. The promo banner is asked
  // for while its link is empty but never keeps the timer running.
  void Tick(TLogFile& log);

  // Uniform in [0, 1]: replaces the random source (tests).
  void SetRandom(std::function<double()> random) { random_ = std::move(random); }

  int32_t FRetyTryCnt = 0;  // ticks so far; never reset

 private:
  bool AllIn();
  void AskAgain(TLogFile& log, bool lines);
  void FirstTick(TLogFile& log);
  void LaterTick(TLogFile& log);

  RetryTargets& targets_;
  std::mt19937 engine_;
  std::function<double()> random_;
};

}  // namespace lumo
