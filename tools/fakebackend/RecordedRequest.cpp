/*
 * Reads a recorded request back without caching anything. Header lookups re-split each header line
 * at its first colon and compare names ignoring letter case. Form lookups re-parse the body on
 * every call, splitting it at "&" and each piece at its first "=", then decoding both sides with
 * decodeFormText.
 */
#include "RecordedRequest.h"

namespace fakebackend
{

juce::String RecordedRequest::header (const juce::String& name) const
{
    for (const auto& line : headerLines)
        if (line.upToFirstOccurrenceOf (":", false, false).trim().equalsIgnoreCase (name))
            return line.fromFirstOccurrenceOf (":", false, false).trim();

    return {};
}

bool RecordedRequest::hasHeader (const juce::String& name) const
{
    return headerNames().contains (name, true);
}

juce::StringArray RecordedRequest::headerNames() const
{
    juce::StringArray names;

    for (const auto& line : headerLines)
        names.add (line.upToFirstOccurrenceOf (":", false, false).trim());

    return names;
}

std::vector<std::pair<juce::String, juce::String>> RecordedRequest::formFields() const
{
    std::vector<std::pair<juce::String, juce::String>> fields;

    // Empty pieces, as from "a=1&&b=2" or a trailing "&", are skipped below.
    for (const auto& pair : juce::StringArray::fromTokens (body, "&", {}))
    {
        if (pair.isEmpty())
            continue;

        // Only the first "=" splits, so "k=a=b" gives the name "k" and the value "a=b".
        if (pair.containsChar ('='))
            fields.emplace_back (decodeFormText (pair.upToFirstOccurrenceOf ("=", false, false)),
                                 decodeFormText (pair.fromFirstOccurrenceOf ("=", false, false)));
        else
            fields.emplace_back (decodeFormText (pair), juce::String());
    }

    return fields;
}

juce::String RecordedRequest::formField (const juce::String& name) const
{
    for (const auto& [fieldName, value] : formFields())
        if (fieldName == name)
            return value;

    return {};
}

juce::String RecordedRequest::toText() const
{
    juce::String text;
    text << method << " " << target << "\n";

    for (const auto& line : headerLines)
        text << line << "\n";

    text << "\n" << body;
    return text;
}

juce::String RecordedRequest::decodeFormText (const juce::String& text)
{
    juce::MemoryOutputStream bytes;
    // Works on the UTF-8 bytes so that the escapes of a multi-byte character, like "%C3%A9", are
    // rebuilt byte by byte and read back as one character by toUTF8.
    const auto utf8 = text.toStdString();

    for (size_t i = 0; i < utf8.size(); ++i)
    {
        const auto c = utf8[i];

        if (c == '+')
        {
            bytes.writeByte (' ');
        }
        else if (c == '%' && i + 2 < utf8.size()
                 && juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) utf8[i + 1]) >= 0
                 && juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) utf8[i + 2]) >= 0)
        {
            // The high digit times 16 plus the low digit: "%2B" gives 2 * 16 + 11 = 43.
            bytes.writeByte ((char) (juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) utf8[i + 1]) * 16
                                      + juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) utf8[i + 2])));
            i += 2;
        }
        else
        {
            // A "%" without two hex digits after it, such as one at the end of the text, is kept
            // literally.
            bytes.writeByte (c);
        }
    }

    return bytes.toUTF8();
}

} // namespace fakebackend
