/*
    What the benchmark programs share: their command-line options and the
    median of a set of timings.
*/
#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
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

inline double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace bench
