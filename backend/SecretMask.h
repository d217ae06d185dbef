/*
    Hides secrets in text bound for the request log.

    A secret of four characters or more is hidden wherever it stands as a
    whole word: where it does not continue a run of letters and digits on
    either side. A secret that begins (or ends) with a letter or digit is
    therefore left where a letter or digit stands just before (or after)
    it, as in a longer word; one that begins with a mark such as "!" is
    hidden whatever stands before it. The start and the end of the text,
    blanks and punctuation are edges of a word; letters and digits are
    those of any script. So "Invalid password: hunter2!" and "Bearer
    tok-9f3a" hide the secret, while "hunter22" and "xhunter2" keep it.

    A shorter secret is hidden only where it stands as a value: the whole
    text of an XML element or attribute, a form field's value, a header's
    value, a line of its own or a whole text, with blanks around it allowed.
    So a password "Ok" leaves ">> Online - Ok" alone, which would otherwise
    tell it, and a password "a" leaves the rest of the log as it was.

    A secret is found in every form the log may hold it in, character by
    character and in any mix: as typed, as an XML entity ("&amp;"), as a
    decimal or hexadecimal character reference ("&#228;", "&#xE4;"), and
    URL-encoded ("%C3%A4" in either case of hex digits, "+" for a blank).
    The characters on either side of it are read the same way, so
    "p&#228;sswort" holds "sswort" inside a word, and "%2Chunter2" holds
    "hunter2" after a comma.

    The fields that carry secrets by their name are hidden whatever they
    hold: the elements, attributes and form fields "token" and "password",
    and the header lines "Authorization" and "Api-Key".

    Works on the text's UTF-8 bytes in a few passes, so a reply of megabytes
    costs tens of milliseconds. Any thread.
*/
#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <string_view>

class SecretMask
{
public:
    /** What stands in the place of a hidden secret. */
    static constexpr std::string_view mask { "********" };

    /** Secrets shorter than this, in characters, are hidden only as values. */
    static constexpr int minimumWordLength = 4;

    /** The UTF-8 text with the secrets and the secret fields hidden. Empty
        secrets are ignored.
    */
    static std::string apply (std::string_view text, const juce::StringArray& secrets);

    /** The same for a string. */
    static juce::String apply (const juce::String& text, const juce::StringArray& secrets);

    /** The UTF-8 text with the content of every element of that name (any
        letter case, up to its end tag, or to the end of the text when there
        is none) replaced; an element without content is left as it is.
    */
    static std::string replaceElementContents (std::string_view text, std::string_view elementName,
                                               std::string_view replacement);
};
