/*
 * Converts between a day count held in a double, calendar fields and a fixed-width text.
 * DaysFromCivil and CivilFromDays do the calendar part in integers counted from 1970, and
 * kUnixEpochDays shifts between that and the day zero of TDateTime. Encoding adds the time of day
 * as a fraction, formatting takes it apart again in whole milliseconds, and parsing checks every
 * field before it encodes.
 */
#include "messenger/core/DateTime.h"

#include <time.h>

#include <cmath>
#include <cstdint>

namespace kal {
namespace {

constexpr std::int64_t kMsPerDay = 86'400'000;
// Days from 1899-12-30 to 1970-01-01.
constexpr std::int64_t kUnixEpochDays = 25569;
// Outside 0001-01-01 .. 9999-12-31 a value is not a date this program ever stores.
constexpr double kFirstDay = -693593.0;
// Exclusive bound: day 2958465 is 9999-12-31, and its whole day still passes.
constexpr double kLastDay = 2958466.0;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's days_from_civil).
constexpr std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years run from March here, which puts the leap day at the end; January and February count to
    // the year before. For 1970-01-01 y becomes 1969, era 4, yoe 369, doy 306 and doe 135080, and
    // 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted first to round down; yoe thus
    // stays within 0..399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// Undoes DaysFromCivil step by step, with the same March-based year and 400-year eras of 146097
// days.
constexpr Civil CivilFromDays(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out before dividing by 365. On the last day of an era, doe 146096, this
    // gives year 399, where a plain division would give 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// Reads `count` decimal digits at `pos`; nothing if any is not a digit.
std::optional<int> Digits(std::string_view text, std::size_t pos, std::size_t count) {
    // There is no length check here; ParseDateTimeText makes sure of 19 characters before it
    // calls.
    int value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// Writes the last `count` decimal digits of `value` at `pos`, zero-padded.
void PutDigits(std::string& text, std::size_t pos, std::size_t count, unsigned value) {
    for (std::size_t i = pos + count; i > pos; value /= 10)
        text[--i] = static_cast<char>('0' + value % 10);
}

}  // namespace

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                         int millisecond) {
    const std::int64_t days =
        DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) +
        kUnixEpochDays;
    const std::int64_t ms = ((hour * 60LL + minute) * 60 + second) * 1000 + millisecond;
    // The time is added for days before 1899-12-30 too: 1899-12-28 06:00 is -2 + 0.25 = -1.75.
    return static_cast<double>(days) + static_cast<double>(ms) / kMsPerDay;
}

TDateTime NowDateTime() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    ::localtime_r(&now.tv_sec, &local);
    // The tm fields count years from 1900 and months from 0.
    return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                          local.tm_min, local.tm_sec, static_cast<int>(now.tv_nsec / 1'000'000));
}

std::string DateTimeText(TDateTime value) {
    // Must come before llround, whose result is unspecified for NaN and for values too large for
    // its type.
    if (!std::isfinite(value) || value < kFirstDay || value >= kLastDay) value = 0;
    // Whole milliseconds first, so that 0.999999 of a second does not print as the next one
    // while 12:00:00 computed as 11:59:59.9999999 still prints as 12:00:00.
    const auto total = static_cast<std::int64_t>(std::llround(value * kMsPerDay));
    std::int64_t days = total / kMsPerDay;
    std::int64_t msOfDay = total % kMsPerDay;
    // Division truncates toward zero, so a negative total needs a step down to the day's start.
    // For -1.75 the quotient is -1 with -64800000 ms left, which becomes day -2 and 21600000 ms,
    // 06:00.
    if (msOfDay < 0) {
        msOfDay += kMsPerDay;
        --days;
    }
    const Civil date = CivilFromDays(days - kUnixEpochDays);
    const auto seconds = static_cast<unsigned>(msOfDay / 1000);
    // Written digit by digit: a history read formats a time for every message it hands out.
    std::string text = "0000-00-00 00:00:00";
    PutDigits(text, 0, 4, static_cast<unsigned>(date.year));
    PutDigits(text, 5, 2, date.month);
    PutDigits(text, 8, 2, date.day);
    PutDigits(text, 11, 2, seconds / 3600);
    PutDigits(text, 14, 2, seconds / 60 % 60);
    PutDigits(text, 17, 2, seconds % 60);
    return text;
}

std::optional<TDateTime> ParseDateTimeText(std::string_view text) {
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' ||
        text[13] != ':' || text[16] != ':') {
        return std::nullopt;
    }
    const auto year = Digits(text, 0, 4);
    const auto month = Digits(text, 5, 2);
    const auto day = Digits(text, 8, 2);
    const auto hour = Digits(text, 11, 2);
    const auto minute = Digits(text, 14, 2);
    const auto second = Digits(text, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    // The month is checked before DaysInMonth uses it as an array index. The hour, minute and
    // second need no lower bound, as Digits cannot return a negative number. 2024-02-29 passes and
    // 2023-02-29 does not.
    if (*year < 1 || *month < 1 || *month > 12 || *day < 1 || *day > DaysInMonth(*year, *month) ||
        *hour > 23 || *minute > 59 || *second > 59) {
        return std::nullopt;
    }
    return EncodeDateTime(*year, *month, *day, *hour, *minute, *second);
}

}  // namespace kal
