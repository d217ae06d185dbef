/*
    Reads whole numbers from the texts of the backend's replies and of the
    products' version files.

    Those texts are not always clean ("3 ", "+2", "12abc"), so a number is
    read from the front: leading white space, one sign, then digits up to
    the first other character. A text without digits reads as 0, and a
    number too large for an int is held at the nearest limit instead of
    wrapping round.
*/
#pragma once

#include <juce_core/juce_core.h>

class NumberReader
{
public:
    static int readInt (const juce::String& text);

private:
    NumberReader() = delete;
};
