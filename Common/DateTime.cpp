/*
 * Calendar fields become a day count from 1899-12-30 plus a fraction, and values go back to whole
 * milliseconds for comparison. The text functions print the local-time fields directly and never
 * pass through the double.
 */
#include "Common/DateTime.h"

#include <cmath>
#include <cstdio>

#include "base/Calendar.h"

namespace lumo {

namespace {
const int64_t kDays1899 = DaysFromCivil(1899, 12, 30);
}  // namespace

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                         int millisecond) {
  int64_t days = DaysFromCivil(year, month, day) - kDays1899;
  int64_t ms = ((int64_t{hour} * 60 + minute) * 60 + second) * 1000 + millisecond;
  // One day after the base at 06:00 gives days 1 and ms 21600000, so the value is 1.25.
  return static_cast<double>(days) + static_cast<double>(ms) / kMsPerDay;
}

TDateTime LocalTimeToDateTime(const sys::LocalTime& t) {
  return EncodeDateTime(t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond);
}

int64_t DateTimeToMilliseconds(TDateTime value) {
  // Most day fractions are inexact in binary; truncating instead of rounding could lose a
  // millisecond.
  return static_cast<int64_t>(std::llround(value * kMsPerDay));
}

int64_t MilliSecondsBetween(TDateTime a, TDateTime b) {
  int64_t d = DateTimeToMilliseconds(a) - DateTimeToMilliseconds(b);
  return d < 0 ? -d : d;
}

std::string FormatYmd(const sys::LocalTime& t) {
  char buf[16];
  // The remainders limit the digits of each field: year 12024 prints as 2024.
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", t.year % 10000, t.month % 100, t.day % 100);
  return buf;
}

std::string FormatYmdDashed(const sys::LocalTime& t) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.year % 10000, t.month % 100, t.day % 100);
  return buf;
}

std::string FormatDateTime(const sys::LocalTime& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour % 100, t.minute % 100, t.second % 100);
  return FormatYmdDashed(t) + " " + buf;
}

}  // namespace lumo
