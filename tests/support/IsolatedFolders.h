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

    juce::File home;
    juce::File shared;
    ScopedEnvironment environment;

private:
    std::unique_ptr<juce::TemporaryFile> root;
};

} // namespace testsupport
