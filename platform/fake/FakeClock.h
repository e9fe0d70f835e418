// The one clock of a fake platform. The wall clock (local time), the tick
// counter, the window timers and the dates of new files all run on it, so a
// test that advances time once sees them agree.
#pragma once

#include <cstdint>

#include "sys/Env.h"

namespace lumo::fake {

class FakeClock : public sys::Clock {
 public:
  // Starts at 2019-09-11 14:03:07.000 local time, the tick counter at 1000.
  FakeClock();

  sys::LocalTime Now() override;
  // The wall clock less `utcOffsetMinutes`.
  int64_t UtcSeconds() override {
    return (wallAtZero_ + static_cast<int64_t>(ticks_)) / 1000 - int64_t{utcOffsetMinutes} * 60;
  }
  uint32_t TickCount() override { return static_cast<uint32_t>(ticks_); }
  // The program blocks: time goes on, but no timer fires meanwhile (a timer
  // that fell due fires once the message loop runs again).
  void Sleep(uint32_t ms) override {
    slept += ms;
    Advance(ms);
  }

  // Time goes on by `ms` for the wall clock and the tick counter alike.
  // Timers fire only when time goes on through FakeWindowSystem::Advance.
  void Advance(uint64_t ms) { ticks_ += ms; }
  // Sets the wall clock, as a user changing the date; the ticks go on unchanged.
  void SetNow(const sys::LocalTime& t);
  // Milliseconds since the system started (the tick counter before it wraps).
  uint64_t Ticks() const { return ticks_; }
  // The wall clock as a file time (100 ns units since 1601-01-01).
  uint64_t FileTimeNow() const;

  uint64_t slept = 0;          // every Sleep, added up
  int utcOffsetMinutes = 540;  // local time is UTC+9

 private:
  int64_t wallAtZero_ = 0;  // the wall clock (ms since 1970-01-01) when the ticks were 0
  uint64_t ticks_ = 1000;
};

// Milliseconds since 1970-01-01 of the calendar fields of a local time.
int64_t LocalTimeToMs(const sys::LocalTime& t);
// A local time read as a file time of the same calendar fields.
uint64_t FakeFileTime(const sys::LocalTime& t);

}  // namespace lumo::fake
