// The proleptic Gregorian calendar as day counts: the one conversion between
// calendar dates and days that the date-time values, file times and the test
// clock all use.
#pragma once

#include <cstdint>

namespace lumo {

struct CivilDate {
  int year = 0, month = 0, day = 0;
  bool operator==(const CivilDate&) const = default;
};

// Days from 1970-01-01 to the date (negative before it).
constexpr int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yoe = year - era * 400;
  const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The date `days` days after 1970-01-01.
constexpr CivilDate CivilFromDays(int64_t days) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {static_cast<int>(yoe + era * 400 + (month <= 2)), month, day};
}

inline constexpr int64_t kMsPerDay = 86400000;
// 1601-01-01, where the system's file times start, as a day count.
inline constexpr int64_t kFileTimeEpochDays = DaysFromCivil(1601, 1, 1);
// File times count 100 ns units.
inline constexpr uint64_t kFileTimeUnitsPerMs = 10000;

static_assert(DaysFromCivil(1970, 1, 1) == 0);
static_assert(kFileTimeEpochDays == -134774);
static_assert(CivilFromDays(-25569) == CivilDate{1899, 12, 30});

}  // namespace lumo
