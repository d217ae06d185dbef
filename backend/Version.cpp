/*
 * Parses free-text versions into three integers and compares them part by part, with -1.-1.-1
 * standing for any text that cannot be read.
 */
#include "Version.h"
#include "NumberReader.h"

#include <tuple>

Version::Version (int majorToUse, int minorToUse, int patchToUse) noexcept
    : major { majorToUse }, minor { minorToUse }, patch { patchToUse }
{
}

Version::Version (const juce::String& text)
{
    parse (text);
}

void Version::parse (const juce::String& text)
{
    // For example "ver1.2" becomes "1.2"; "1.0.3 (beta)" keeps its space, which is left to
    // NumberReader.
    const auto cleaned = text.removeCharacters ("qwertyuiopasdfghjklzxcvbnmQWERTYUIOPASDFGHJKLZXCVBNM()");

    // Split by hand: every dot separates two parts, so "1..2" has an empty
    // middle part and "." has two empty ones.
    juce::StringArray parts;

    if (cleaned.isNotEmpty())
    {
        int start = 0;

        for (int dot; (dot = cleaned.indexOfChar (start, '.')) >= 0; start = dot + 1)
            parts.add (cleaned.substring (start, dot));

        parts.add (cleaned.substring (start));
    }

    // Reset first, so every early return leaves the invalid -1.-1.-1.
    major = minor = patch = -1;

    if (parts.isEmpty() || parts.size() > 3)
        return;

    major = NumberReader::readInt (parts[0]);
    // Missing parts count as zero, so "2" reads as 2.0.0.
    minor = parts.size() > 1 ? NumberReader::readInt (parts[1]) : 0;
    patch = parts.size() > 2 ? NumberReader::readInt (parts[2]) : 0;
}

juce::String Version::toString (bool withPrefix) const
{
    return juce::String (withPrefix ? "V. " : "")
             + juce::String (major) + "." + juce::String (minor) + "." + juce::String (patch);
}

bool Version::isNewerThan (const Version& other) const noexcept
{
    // The comparison is lexicographic: 1.10.0 is newer than 1.9.5 because 10 > 9 decides before
    // the patch is looked at.
    return std::tie (major, minor, patch) > std::tie (other.major, other.minor, other.patch);
}

bool Version::operator== (const Version& other) const noexcept
{
    return std::tie (major, minor, patch) == std::tie (other.major, other.minor, other.patch);
}

bool Version::operator!= (const Version& other) const noexcept
{
    return ! operator== (other);
}
