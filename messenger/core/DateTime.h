#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kal {

// Days since 1899-12-30 00:00, local wall time; the fraction is the time of day.
using TDateTime = double;

// The local time now, to the millisecond.
TDateTime NowDateTime();

// The date-time of a local calendar time. Fields are not range-checked.
TDateTime EncodeDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                         int millisecond = 0);

// "yyyy-MM-dd HH:mm:ss", seconds cut (not rounded). A value that is not a date between the
// years 1 and 9999 (NaN, infinities, garbage from the wire) gives the text of 0.
std::string DateTimeText(TDateTime value);

// The inverse of DateTimeText: exactly "yyyy-MM-dd HH:mm:ss" with a valid date and time,
// else nothing.
std::optional<TDateTime> ParseDateTimeText(std::string_view text);

}  // namespace kal
