/*
    A three-part version number (major.minor.patch), as the catalogue and the
    products' version files write it.

    Versions come as free text ("1.2.3", "ver1.2", "1.0.3 (beta)"), so
    parsing is lenient: letters and parentheses are dropped, the rest is
    split at the dots, and one to three parts make a version. Anything else
    gives -1.-1.-1, which is older than every real version.
*/
#pragma once

#include <juce_core/juce_core.h>

class Version
{
public:
    Version() = default;
    Version (int major, int minor, int patch) noexcept;
    explicit Version (const juce::String& text);

    /** Replaces all three parts with those read from the text. */
    void parse (const juce::String& text);

    /** "1.2.3", or "V. 1.2.3" with the prefix. */
    juce::String toString (bool withPrefix) const;

    /** True when this version is strictly greater, part by part. */
    bool isNewerThan (const Version& other) const noexcept;

    bool operator== (const Version& other) const noexcept;
    bool operator!= (const Version& other) const noexcept;

    int getMajor() const noexcept   { return major; }
    int getMinor() const noexcept   { return minor; }
    int getPatch() const noexcept   { return patch; }

    int major = -1;
    int minor = -1;
    int patch = -1;
};
