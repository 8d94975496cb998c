/*
 * Pins the conversion between calendar dates, day-count doubles and fixed 19-character text, and
 * the cutting of chat text to a byte capacity. The date tests build values with EncodeDateTime,
 * print them with DateTimeText and read them back with ParseDateTimeText, so the three must agree
 * on one format. Bad numbers fall back to the text of zero, while bad text yields no value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "messenger/core/ChatMsgRecord.h"
#include "messenger/core/DateTime.h"

namespace kal {
namespace {

TEST(DateTime, DaysCountFrom30December1899) {
    // Day 0 is 30 December 1899, so 31 December is 1 and 1 January 1900 is 2. The time of day is
    // the fraction, which makes noon .5.
    EXPECT_EQ(EncodeDateTime(1899, 12, 30), 0.0);
    EXPECT_EQ(EncodeDateTime(1900, 1, 1), 2.0);
    EXPECT_EQ(EncodeDateTime(2024, 1, 1, 12), 45292.5);
}

TEST(DateTime, TextIsFixedAndReadsBack) {
    struct Case {
        TDateTime value;
        const char* text;
    };
    for (const Case& c : {Case{0.0, "1899-12-30 00:00:00"}, Case{45292.5, "2024-01-01 12:00:00"},
                          Case{EncodeDateTime(2024, 2, 29, 23, 59, 59), "2024-02-29 23:59:59"},
                          Case{EncodeDateTime(2000, 3, 1, 0, 0, 1), "2000-03-01 00:00:01"},
                          Case{EncodeDateTime(1, 1, 1), "0001-01-01 00:00:00"},
                          Case{EncodeDateTime(987, 10, 5, 7, 8, 9), "0987-10-05 07:08:09"},
                          Case{EncodeDateTime(9999, 12, 31, 23, 59, 59), "9999-12-31 23:59:59"}}) {
        EXPECT_EQ(DateTimeText(c.value), c.text);
        const auto parsed = ParseDateTimeText(c.text);
        ASSERT_TRUE(parsed.has_value()) << c.text;
        // The round trip compares texts, not doubles, because a second is no exact binary fraction
        // of a day.
        EXPECT_EQ(DateTimeText(*parsed), c.text);
    }
    // Seconds are cut, never rounded up into the next minute.
    EXPECT_EQ(DateTimeText(EncodeDateTime(2024, 1, 1, 8, 0, 59, 999)), "2024-01-01 08:00:59");
}

TEST(DateTime, ValuesThatAreNoDateGiveTheTextOfZero) {
    for (const double v : {std::nan(""), std::numeric_limits<double>::infinity(), 1e300, -1e300}) {
        EXPECT_EQ(DateTimeText(v), "1899-12-30 00:00:00") << v;
    }
}

TEST(DateTime, OnlyTheExactFormatWithARealDateParses) {
    for (const char* text :
         {"", "2024-01-01", "2024-01-01 12:00", "2024-01-01T12:00:00", "2024-1-01 12:00:00",
          "2023-02-29 00:00:00", "2024-13-01 00:00:00", "2024-00-10 00:00:00",
          "2024-01-01 24:00:00", "2024-01-01 12:60:00", "2024-01-01 12:00:60",
          "0000-01-01 00:00:00", "2024-01-01 12:00:00 ", "2024-01-0a 12:00:00"}) {
        EXPECT_FALSE(ParseDateTimeText(text).has_value()) << text;
    }
}

TEST(ChatMsgRecord, CutsCountGbkBytesAndKeepCharactersWhole) {
    struct Case {
        const char* text;
        std::size_t capacity;
        const char* expected;
    };
    // A Chinese character takes two bytes in GBK: "一二三" cut to 5 keeps two characters (4 bytes),
    // since the fifth byte would split the third. The emoji counts as two, leaving no room for the
    // x.
    for (const Case& c : {Case{"abc", 30, "abc"}, Case{"abcdef", 4, "abcd"},
                          Case{"一二三", 5, "一二"}, Case{"a一二", 4, "a一"},
                          Case{"a一二", 5, "a一二"}, Case{"😀x", 2, "😀"}, Case{"一", 1, ""}}) {
        EXPECT_EQ(CutToGbkCapacity(c.text, c.capacity), c.expected) << c.text << " " << c.capacity;
    }
}

}  // namespace
}  // namespace kal
