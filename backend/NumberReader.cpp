#include "NumberReader.h"

#include <limits>

int NumberReader::readInt (const juce::String& text)
{
    auto p = text.getCharPointer().findEndOfWhitespace();

    const bool negative = *p == '-';

    if (negative || *p == '+')
        ++p;

    // Accumulated as a negative number, whose range is one larger, so that
    // the most negative int reads exactly.
    constexpr auto lowest = std::numeric_limits<int>::min();
    int value = 0;
    bool saturated = false;

    for (; *p >= '0' && *p <= '9'; ++p)
    {
        const auto digit = (int) (*p - '0');

        if (value < (lowest + digit) / 10)
        {
            saturated = true;
            break;
        }

        value = value * 10 - digit;
    }

    if (negative)
        return saturated ? lowest : value;

    if (saturated || value == lowest)
        return std::numeric_limits<int>::max();

    return -value;
}
