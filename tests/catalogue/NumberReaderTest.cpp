/*
 * Checks NumberReader::readInt against a table. Leading whitespace is skipped and one sign is
 * allowed. Digits are read until the first non-digit, and text with no digits gives 0. Values past
 * int's range clamp to its limits.
 */
#include <gtest/gtest.h>

#include "NumberReader.h"

#include <limits>

TEST (NumberReaderTest, ReadsFromTheFrontOfTheText)
{
    constexpr auto intMax = std::numeric_limits<int>::max();
    constexpr auto intMin = std::numeric_limits<int>::min();

    // The overflow rows read as clamped: "2147483648", one past the maximum, gives intMax, and
    // "-2147483649" gives intMin.
    const struct { const char* text; int expected; } cases[] =
    {
        { "42", 42 },          { "  \t\n 7", 7 },     { "+15", 15 },
        { "-13", -13 },        { "12abc", 12 },       { "3 4", 3 },
        { "", 0 },             { "abc", 0 },          { "-", 0 },
        { "+-5", 0 },          { "--5", 0 },          { "- 5", 0 },
        { "x12", 0 },          { "007", 7 },          { "1.9", 1 },
        { "0", 0 },            { "\t-7", -7 },
        { "2147483647", intMax },           { "2147483648", intMax },
        { "99999999999999999999", intMax }, { "-2147483648", intMin },
        { "-2147483649", intMin },          { "-99999999999999999999", intMin },
    };

    for (auto& c : cases)
        EXPECT_EQ (NumberReader::readInt (c.text), c.expected) << "\"" << c.text << "\"";
}
