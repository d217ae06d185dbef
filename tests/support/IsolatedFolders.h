/*
    A test fixture that gives each test its own home folder and shared
    folder, so that no test reads or writes the user's real ones.

    HOME points at a new temporary folder; QUILLET_SHARED_DIR at "shared"
    inside it; XDG_DATA_HOME and XDG_CONFIG_HOME are unset. Everything is
    put back, and the folder deleted, after the test.
*/
#pragma once

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <map>
#include <optional>

namespace testsupport
{

/** Sets an environment variable for the lifetime of the object. */
class ScopedEnvironment
{
public:
    ScopedEnvironment() = default;
    ~ScopedEnvironment();

    void set (const char* name, const juce::String& value);
    void unset (const char* name);

private:
    std::map<std::string, std::optional<std::string>> saved;
    void remember (const char* name);
};

class IsolatedFolders : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    /** Puts a stand-in for "xdg-open" first on PATH ("bin" in the home) that
        appends one line per call to the returned file: the number of
        arguments and then each argument, each followed by a bar, e.g.
        "1|https://example.com|". The file is missing until the first call.
    */
    juce::File installRecordingOpener();

    juce::File home;
    juce::File shared;
    ScopedEnvironment environment;

private:
    std::unique_ptr<juce::TemporaryFile> root;
};

} // namespace testsupport
