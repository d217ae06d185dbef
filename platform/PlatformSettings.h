/*
    The program's deployment settings: the addresses of the maker's
    services and the keys the program needs, each with a built-in default
    that the environment can override.

    Keys and addresses are read here and nowhere else, so that a build can
    point at another backend, or carry other keys, without a code change.
*/
#pragma once

#include <juce_core/juce_core.h>

namespace platform
{

class PlatformSettings
{
public:
    static juce::String getBackendUrl();        // QUILLET_BACKEND_URL, ends in "/"
    static juce::String getPortalUrl();         // QUILLET_PORTAL_URL, no trailing "/"
    static juce::String getAvatarUrl();         // QUILLET_AVATAR_URL, ends in "/"
    static juce::String getApiKey();            // QUILLET_API_KEY
    static juce::String getKeystoreReadKey();   // QUILLET_KEYSTORE_READ_KEY
    static juce::String getKeystoreWriteKey();  // QUILLET_KEYSTORE_WRITE_KEY

    /** The variables that carry keys. Programs that Quillet starts never
        inherit them.
    */
    static const juce::StringArray& getSecretVariableNames();

    /** The variable's value, or an empty string when it is unset. */
    static juce::String getEnvironment (const char* name);

    /** The variable's value, or the default when it is unset or empty. */
    static juce::String get (const char* name, const char* defaultValue);

private:
    PlatformSettings() = delete;
};

} // namespace platform
