// Date-time values: days since 1899-12-30 00:00 as a double, the fraction
// being the time of day. The scale is linear in both directions (a value of
// -1.25 is 1899-12-28 18:00), so differences are plain subtractions.
#pragma once

#include <cstdint>
#include <string>

#include "sys/Env.h"

namespace lumo {

using TDateTime = double;

// The value of a calendar date and time; fields are not range-checked beyond
// what the arithmetic needs (callers pass real dates).
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                         int millisecond);
TDateTime LocalTimeToDateTime(const sys::LocalTime& t);

// Whole milliseconds of a value since 1899-12-30 (rounded to the nearest).
int64_t DateTimeToMilliseconds(TDateTime value);

// Absolute difference of two values in whole milliseconds.
int64_t MilliSecondsBetween(TDateTime a, TDateTime b);

// "yyyymmdd" and "yyyy-mm-dd" of a local time.
std::string FormatYmd(const sys::LocalTime& t);
std::string FormatYmdDashed(const sys::LocalTime& t);
// "yyyy-mm-dd hh:nn:ss".
std::string FormatDateTime(const sys::LocalTime& t);

}  // namespace lumo
