/*
    What the benchmark programs share: their command-line options, folders of
    their own for the program's files, and the median of a set of timings.
*/
#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace bench
{

/** The program's arguments, read as "--name value" pairs. */
class Options
{
public:
    Options (int argc, char** argv)
    {
        for (int i = 1; i < argc; ++i)
            args.add (argv[i]);
    }

    juce::String get (const juce::String& name, const juce::String& fallback) const
    {
        const auto i = args.indexOf (name);
        return i >= 0 && i + 1 < args.size() ? args[i + 1] : fallback;
    }

    int getInt (const juce::String& name, int fallback) const
    {
        return get (name, juce::String (fallback)).getIntValue();
    }

private:
    juce::StringArray args;
};

/** Puts the program's per-user and shared folders inside the work folder;
    returns the home folder used.
*/
inline juce::File useHomeInside (const juce::File& work)
{
    const auto home = work.getChildFile ("home");
    home.getChildFile ("shared").createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::setenv ("QUILLET_SHARED_DIR", home.getChildFile ("shared").getFullPathName().toRawUTF8(), 1);
    ::unsetenv ("XDG_DATA_HOME");
    ::unsetenv ("XDG_CONFIG_HOME");
    return home;
}

inline double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace bench
