/*
 * Gives each deployment setting from the environment variable of its name when that variable holds
 * more than blanks, and from a built-in default otherwise. getEnvironment reads the raw value, get
 * adds trimming and the fallback, and each getter then fixes the trailing slash of its address.
 * The names of the key-carrying variables are kept in one list so that launched programs can be
 * given an environment without them.
 */
#include "PlatformSettings.h"

#include <cstdlib>

namespace platform
{

namespace
{
    constexpr auto defaultBackendUrl  = "https://api.corvane.example/api/";
    constexpr auto defaultPortalUrl   = "https://account.corvane.example";
    constexpr auto defaultAvatarUrl   = "https://www.gravatar.com/";
    constexpr auto defaultApiKey      = "3f0c2a71-5d8e-4b96-a1c4-7e2b90d6f5a8";

    // The credential store's key pair: the read key is the public half
    // (exponent, modulus), the write key the private half.
    constexpr auto defaultReadKey =
        "11,8e57504c6dd96ecbebf0bd99bcf778a502f51b5d8ed0c83cc6b3fcb25b306c80cef6619f492df21264afa96e6093ce62be7d184135d9793ec36d3327a4098c7a"
        "d6d2591d0ac4619b3f09b2fa98daa2296c3b119f46278dafed60f19278e8ae8881c24b508ea6bfcd3fb663b11db324380a62349e6c60beeed86bda73c5866e29";

    constexpr auto defaultWriteKey =
        "217df4c6b06f655d2874e15159a3a3ea9748bb25128b7a68a73968a26fcf2896c74907e93e6529e635cefab08f31d63559ff510048e7e04b00ce6663ae205d49"
        "b88cdf63d193ce12262e17b3686d935a6f9b1654fa4f74059cd3c3ca21810c6bb2167fb46f650ac6906da409222a64d11053426bc25a2970887bc59bb94ec4f1,"
        "8e57504c6dd96ecbebf0bd99bcf778a502f51b5d8ed0c83cc6b3fcb25b306c80cef6619f492df21264afa96e6093ce62be7d184135d9793ec36d3327a4098c7a"
        "d6d2591d0ac4619b3f09b2fa98daa2296c3b119f46278dafed60f19278e8ae8881c24b508ea6bfcd3fb663b11db324380a62349e6c60beeed86bda73c5866e29";

    // Named once here, so that getSecretVariableNames lists exactly the variables that the key
    // getters read.
    constexpr auto apiKeyVariable   = "QUILLET_API_KEY";
    constexpr auto readKeyVariable  = "QUILLET_KEYSTORE_READ_KEY";
    constexpr auto writeKeyVariable = "QUILLET_KEYSTORE_WRITE_KEY";

    juce::String withTrailingSlash (juce::String url)
    {
        // A slash is added only when it is missing: "x/api" becomes "x/api/", and "x/api/" stays
        // as it is.
        return url.endsWithChar ('/') ? url : url + "/";
    }
}

juce::String PlatformSettings::getEnvironment (const char* name)
{
    // An unset variable gives null, and its value is read as UTF-8.
    if (auto* value = std::getenv (name))
        return juce::String (juce::CharPointer_UTF8 (value));

    return {};
}

juce::String PlatformSettings::get (const char* name, const char* defaultValue)
{
    // Trimmed first, so a value of only blanks counts as unset and the default is used; a value
    // that is set is returned trimmed too.
    auto value = getEnvironment (name).trim();
    return value.isNotEmpty() ? value : juce::String (defaultValue);
}

juce::String PlatformSettings::getBackendUrl()       { return withTrailingSlash (get ("QUILLET_BACKEND_URL", defaultBackendUrl)); }
// Every trailing slash is cut, not just one: "a//" gives "a".
juce::String PlatformSettings::getPortalUrl()        { return get ("QUILLET_PORTAL_URL", defaultPortalUrl).trimCharactersAtEnd ("/"); }
juce::String PlatformSettings::getAvatarUrl()        { return withTrailingSlash (get ("QUILLET_AVATAR_URL", defaultAvatarUrl)); }
juce::String PlatformSettings::getApiKey()           { return get (apiKeyVariable, defaultApiKey); }
juce::String PlatformSettings::getKeystoreReadKey()  { return get (readKeyVariable, defaultReadKey); }
juce::String PlatformSettings::getKeystoreWriteKey() { return get (writeKeyVariable, defaultWriteKey); }

const juce::StringArray& PlatformSettings::getSecretVariableNames()
{
    // Built on the first call, which is thread-safe as a function-local static, and kept for the
    // life of the program.
    static const juce::StringArray names { apiKeyVariable, readKeyVariable, writeKeyVariable };
    return names;
}

} // namespace platform
