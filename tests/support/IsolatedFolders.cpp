/*
 * Gives each test a private home by changing environment variables and restoring them afterwards.
 * ScopedEnvironment keeps each variable's value from before its first change and puts all of them
 * back when it is destroyed. IsolatedFolders uses one in SetUp to point HOME and
 * QUILLET_SHARED_DIR at a new temporary folder. TearDown deletes that folder, and the variables
 * come back when the fixture's members are destroyed.
 */
#include "IsolatedFolders.h"

#include <cstdlib>

namespace testsupport
{

ScopedEnvironment::~ScopedEnvironment()
{
    for (auto& [name, value] : saved)
    {
        // A variable that had no value before is removed rather than set to empty.
        if (value.has_value())
            ::setenv (name.c_str(), value->c_str(), 1);
        else
            ::unsetenv (name.c_str());
    }
}

void ScopedEnvironment::remember (const char* name)
{
    // Only the first value is kept, so after set, set again, unset, the variable returns to its
    // value from before the first set.
    if (saved.count (name) != 0)
        return;

    if (auto* value = std::getenv (name))
        saved[name] = std::string (value);
    else
        saved[name] = std::nullopt;
}

void ScopedEnvironment::set (const char* name, const juce::String& value)
{
    remember (name);
    ::setenv (name, value.toRawUTF8(), 1);
}

void ScopedEnvironment::unset (const char* name)
{
    remember (name);
    ::unsetenv (name);
}

void IsolatedFolders::SetUp()
{
    // The temporary file gives a unique path, and a folder is then made there.
    root = std::make_unique<juce::TemporaryFile> (juce::String ("quillet-test"));
    home = root->getFile();
    ASSERT_TRUE (home.createDirectory());
    shared = home.getChildFile ("shared");
    ASSERT_TRUE (shared.createDirectory());

    environment.set ("HOME", home.getFullPathName());
    environment.set ("QUILLET_SHARED_DIR", shared.getFullPathName());
    environment.unset ("XDG_DATA_HOME");
    environment.unset ("XDG_CONFIG_HOME");
}

juce::File IsolatedFolders::installRecordingOpener()
{
    const auto bin = home.getChildFile ("bin");
    const auto record = home.getChildFile ("xdg-open.txt");
    const auto opener = bin.getChildFile ("xdg-open");

    // The line is made first and written with one printf, so that a reader
    // never sees half of it.
    const auto script = "#!/bin/sh\n"
                        "line=$(printf '%s|' \"$#\" \"$@\")\n"
                        "printf '%s\\n' \"$line\" >> '" + record.getFullPathName() + "'\n";

    EXPECT_TRUE (bin.createDirectory() && opener.replaceWithText (script, false, false, "\n")
                 && opener.setExecutePermission (true)) << opener.getFullPathName();
    // The recording opener goes first; the current PATH follows, or "/usr/bin:/bin" when none is
    // set.
    environment.set ("PATH", bin.getFullPathName() + ":" + juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin"));
    return record;
}

void IsolatedFolders::TearDown()
{
    home.deleteRecursively();
}

} // namespace testsupport
