/*
 * Simulates a wall clock as a base time in milliseconds since 1970 plus a tick count. Setting the
 * time changes only the base, and both readings add the ticks back, so they agree.
 */
#include "fake/FakeClock.h"

#include "base/Calendar.h"

namespace lumo::fake {

int64_t LocalTimeToMs(const sys::LocalTime& t) {
  const int64_t days = DaysFromCivil(t.year, t.month, t.day);
  return days * kMsPerDay + ((int64_t{t.hour} * 60 + t.minute) * 60 + t.second) * 1000 +
         t.millisecond;
}

uint64_t FakeFileTime(const sys::LocalTime& t) {
  // The 1601 epoch is a negative day count, so subtracting it adds 134774 days for a date in 1970.
  return static_cast<uint64_t>(LocalTimeToMs(t) - kFileTimeEpochDays * kMsPerDay) *
         kFileTimeUnitsPerMs;
}

FakeClock::FakeClock() { SetNow({2019, 9, 11, 14, 3, 7, 0}); }

void FakeClock::SetNow(const sys::LocalTime& t) {
  wallAtZero_ = LocalTimeToMs(t) - static_cast<int64_t>(ticks_);
}

sys::LocalTime FakeClock::Now() {
  const int64_t ms = wallAtZero_ + static_cast<int64_t>(ticks_);
  int64_t days = ms / kMsPerDay, inDay = ms % kMsPerDay;
  // Division truncates toward zero, so times before 1970 need a borrow: -1 ms becomes day -1 with
  // 86399999 ms, the last millisecond of 1969.
  if (inDay < 0) {
    inDay += kMsPerDay;
    --days;
  }
  const CivilDate date = CivilFromDays(days);
  return {date.year,
          date.month,
          date.day,
          static_cast<int>(inDay / 3600000),
          static_cast<int>(inDay / 60000 % 60),
          static_cast<int>(inDay / 1000 % 60),
          static_cast<int>(inDay % 1000)};
}

uint64_t FakeClock::FileTimeNow() const {
  return static_cast<uint64_t>(wallAtZero_ + static_cast<int64_t>(ticks_) -
                               kFileTimeEpochDays * kMsPerDay) *
         kFileTimeUnitsPerMs;
}

}  // namespace lumo::fake
