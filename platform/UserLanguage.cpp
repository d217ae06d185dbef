/*
 * Derives a language code from the locale variables, and only the first one that is set counts:
 * "de_DE.UTF-8" gives "de", while "C" or "POSIX" gives "en" without trying the next variable.
 */
#include "UserLanguage.h"
#include "PlatformSettings.h"

namespace platform
{

juce::String UserLanguage::getLanguageCode()
{
    for (auto* name : { "LC_ALL", "LC_MESSAGES", "LANG" })
    {
        const auto value = PlatformSettings::getEnvironment (name);

        if (value.isEmpty())
            continue;

        const auto code = value.initialSectionNotContaining ("_.@").toLowerCase();
        const auto isLetters = code.containsOnly ("abcdefghijklmnopqrstuvwxyz");

        return isLetters && (code.length() == 2 || code.length() == 3) ? code : juce::String ("en");
    }

    return "en";
}

} // namespace platform
