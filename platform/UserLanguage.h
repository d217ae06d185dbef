/*
    The user's language as a two- or three-letter code ("de", "fr"), read
    from the locale variables without touching the process locale.
*/
#pragma once

#include <juce_core/juce_core.h>

namespace platform
{

class UserLanguage
{
public:
    /** The first of LC_ALL, LC_MESSAGES and LANG that is set, cut at "_",
        "." or "@" and lower-cased; "en" when that is not two or three letters.
    */
    static juce::String getLanguageCode();

private:
    UserLanguage() = delete;
};

} // namespace platform
