/*
 * Tests UserLanguage::getLanguageCode, which takes a language code from the first of LC_ALL,
 * LC_MESSAGES and LANG that is set and not empty, and falls back to en.
 */
#include "IsolatedFolders.h"
#include "UserLanguage.h"

using namespace platform;

class UserLanguageTest : public testsupport::IsolatedFolders {};

TEST_F (UserLanguageTest, LanguageCodeFromTheLocaleVariables)
{
    struct Case { const char* lcAll; const char* lcMessages; const char* lang; const char* expected; };

    // The code is the part before any _, . or @, in lowercase, so ast_ES gives ast and FR gives
    // fr. C, POSIX, empty, unset and a code containing a digit all give en.
    const Case cases[] =
    {
        { nullptr,       nullptr,       "de_DE.UTF-8",  "de" },
        { nullptr,       nullptr,       "C",            "en" },
        { nullptr,       nullptr,       "",             "en" },
        { nullptr,       nullptr,       nullptr,        "en" },
        { nullptr,       nullptr,       "POSIX",        "en" },
        { nullptr,       nullptr,       "FR",           "fr" },
        { nullptr,       nullptr,       "ast_ES",       "ast" },
        { nullptr,       nullptr,       "sr@latin",     "sr" },
        { "it_IT.UTF-8", nullptr,       "de_DE.UTF-8",  "it" },   // LC_ALL wins
        { nullptr,       "es_ES",       "de_DE.UTF-8",  "es" },   // then LC_MESSAGES
        { "",            "",            "pt_BR",        "pt" },   // empty counts as unset
        { nullptr,       nullptr,       "d3_XX",        "en" },
    };

    for (const auto& c : cases)
    {
        // Every case sets or unsets all three variables, so no value from the previous case
        // lingers.
        auto apply = [this] (const char* name, const char* value)
        {
            if (value == nullptr) environment.unset (name); else environment.set (name, value);
        };

        apply ("LC_ALL", c.lcAll);
        apply ("LC_MESSAGES", c.lcMessages);
        apply ("LANG", c.lang);

        // The failure message shows the three inputs, with - for an unset one.
        EXPECT_EQ (UserLanguage::getLanguageCode(), c.expected)
            << (c.lcAll ? c.lcAll : "-") << " " << (c.lcMessages ? c.lcMessages : "-") << " " << (c.lang ? c.lang : "-");
    }
}
