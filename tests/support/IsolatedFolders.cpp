#include "IsolatedFolders.h"

#include <cstdlib>

namespace testsupport
{

ScopedEnvironment::~ScopedEnvironment()
{
    for (auto& [name, value] : saved)
    {
        if (value.has_value())
            ::setenv (name.c_str(), value->c_str(), 1);
        else
            ::unsetenv (name.c_str());
    }
}

void ScopedEnvironment::remember (const char* name)
{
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

void IsolatedFolders::TearDown()
{
    home.deleteRecursively();
}

} // namespace testsupport
