/*
    What the benchmark programs share: their command-line options, folders of
    their own for the program's files, the median of a set of timings, and a
    timed run of curl as the reference transfer.
*/
#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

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

using Clock = std::chrono::steady_clock;

inline double msBetween (Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli> (to - from).count();
}

/** Runs curl with an argument vector (never through a shell) and waits; its
    wall time in ms, or -1 when it could not start or failed.
*/
inline double runCurl (const juce::StringArray& args)
{
    std::vector<std::string> words;
    for (auto& a : args) words.push_back (a.toStdString());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back (w.data());
    argv.push_back (nullptr);

    const auto start = Clock::now();
    pid_t pid = 0;

    if (posix_spawnp (&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;

    int status = 0;
    waitpid (pid, &status, 0);
    return WIFEXITED (status) && WEXITSTATUS (status) == 0 ? msBetween (start, Clock::now()) : -1;
}

} // namespace bench
