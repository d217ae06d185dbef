/*
    Hides secrets in text bound for the request log.

    A secret is hidden where it stands as a value: the whole text of an XML
    element or attribute, a form field's value, a header's value, a line of
    its own or a whole text, with blanks around it allowed; never where the
    same letters are part of other words or of a sentence. So a password
    "Ok" leaves ">> Online - Ok" alone, which would otherwise tell it, and a
    password "a" leaves the rest of the log as it was. Each secret is looked
    for as typed, XML-escaped (as a reply carries it) and URL-encoded (as a
    form carries it).

    The fields that carry secrets by their name are hidden whatever they
    hold: the elements, attributes and form fields "token" and "password",
    and the header lines "Authorization" and "Api-Key".

    Works on the text's UTF-8 bytes in a few passes, so a reply of megabytes
    costs milliseconds. Any thread.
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
