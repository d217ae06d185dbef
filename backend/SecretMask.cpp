#include "SecretMask.h"

#include <algorithm>
#include <vector>

namespace
{
    using Range = std::pair<size_t, size_t>;    // [begin, end) of bytes to hide

    constexpr std::string_view secretElements[] { "token", "password" };
    constexpr std::string_view secretFields[] { "token", "password" };
    constexpr std::string_view secretHeaders[] { "authorization", "api-key" };

    constexpr char toLower (char c) noexcept          { return c >= 'A' && c <= 'Z' ? (char) (c - 'A' + 'a') : c; }
    constexpr bool isBlank (char c) noexcept          { return c == ' ' || c == '\t'; }
    constexpr bool isLineBreak (char c) noexcept      { return c == '\n' || c == '\r'; }
    constexpr bool isQuote (char c) noexcept          { return c == '"' || c == '\''; }

    constexpr bool isNameChar (char c) noexcept
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                 || c == '-' || c == '_' || c == '.' || c == ':';
    }

    /** ASCII letters lowered, every other byte kept: names are matched in any case. */
    std::string lowered (std::string_view text)
    {
        std::string result (text);
        std::transform (result.begin(), result.end(), result.begin(), toLower);
        return result;
    }

    size_t skipBlanksForward (std::string_view text, size_t index) noexcept
    {
        while (index < text.size() && isBlank (text[index]))
            ++index;

        return index;
    }

    /* Whether a value may begin here: after the start of the text, a tag's
       end, a quote, an equals sign or a line break, blanks between allowed.
    */
    bool opensValue (std::string_view text, size_t begin) noexcept
    {
        while (begin > 0 && isBlank (text[begin - 1]))
            --begin;

        if (begin == 0)
            return true;

        const auto c = text[begin - 1];
        return c == '>' || c == '=' || isQuote (c) || isLineBreak (c);
    }

    /* Whether a value may end here: before the end of the text, a tag, a
       quote, the next form field or a line break, blanks between allowed.
    */
    bool closesValue (std::string_view text, size_t end) noexcept
    {
        end = skipBlanksForward (text, end);

        if (end == text.size())
            return true;

        const auto c = text[end];
        return c == '<' || c == '&' || isQuote (c) || isLineBreak (c);
    }

    /** Where the byte after a match may not continue a name. */
    bool endsName (std::string_view text, size_t index) noexcept
    {
        return index >= text.size() || ! isNameChar (text[index]);
    }

    //==============================================================================
    void findExactValues (std::string_view text, std::string_view secret, std::vector<Range>& ranges)
    {
        if (secret.empty())
            return;

        for (auto at = text.find (secret); at != std::string_view::npos; at = text.find (secret, at + 1))
            if (opensValue (text, at) && closesValue (text, at + secret.size()))
                ranges.emplace_back (at, at + secret.size());
    }

    void findElementContents (std::string_view text, std::string_view lower, std::string_view name, std::vector<Range>& ranges)
    {
        const auto opening = "<" + std::string (name);
        const auto closing = "</" + std::string (name);

        for (auto at = lower.find (opening); at != std::string_view::npos;)
        {
            const auto afterName = at + opening.size();

            if (! endsName (text, afterName))
            {
                at = lower.find (opening, afterName);
                continue;
            }

            const auto tagEnd = text.find ('>', afterName);

            if (tagEnd == std::string_view::npos)
                return;

            // An empty element has nothing to hide.
            if (text[tagEnd - 1] == '/')
            {
                at = lower.find (opening, tagEnd + 1);
                continue;
            }

            const auto close = lower.find (closing, tagEnd + 1);
            const auto contentEnd = close != std::string_view::npos ? close : text.size();

            if (contentEnd > tagEnd + 1)
                ranges.emplace_back (tagEnd + 1, contentEnd);

            at = lower.find (opening, contentEnd);
        }
    }

    /** "name=value", "name = 'value'" or name="value", as an attribute or a form field. */
    void findFieldValues (std::string_view text, std::string_view lower, std::string_view name, std::vector<Range>& ranges)
    {
        for (auto at = lower.find (name); at != std::string_view::npos; at = lower.find (name, at + 1))
        {
            if (at > 0)
            {
                const auto before = text[at - 1];

                if (! (isBlank (before) || isLineBreak (before) || before == '&' || before == '?'))
                    continue;
            }

            auto index = skipBlanksForward (text, at + name.size());

            if (index >= text.size() || text[index] != '=')
                continue;

            index = skipBlanksForward (text, index + 1);

            if (index < text.size() && isQuote (text[index]))
            {
                const auto close = text.find (text[index], index + 1);
                const auto end = close != std::string_view::npos ? close : text.size();
                ranges.emplace_back (index + 1, end);
                at = end;
                continue;
            }

            auto end = index;

            while (end < text.size() && ! (isBlank (text[end]) || isLineBreak (text[end]) || isQuote (text[end])
                                             || text[end] == '&' || text[end] == '<'))
                ++end;

            ranges.emplace_back (index, end);
            at = end;
        }
    }

    /** "Name: value" up to the end of its line. */
    void findHeaderValues (std::string_view text, std::string_view lower, std::string_view name, std::vector<Range>& ranges)
    {
        for (auto at = lower.find (name); at != std::string_view::npos; at = lower.find (name, at + 1))
        {
            if (at > 0)
            {
                const auto before = text[at - 1];

                if (! (isBlank (before) || isLineBreak (before) || isQuote (before) || before == '>'))
                    continue;
            }

            auto index = skipBlanksForward (text, at + name.size());

            if (index >= text.size() || text[index] != ':')
                continue;

            index = skipBlanksForward (text, index + 1);
            auto end = index;

            while (end < text.size() && ! (isLineBreak (text[end]) || isQuote (text[end]) || text[end] == '<'))
                ++end;

            ranges.emplace_back (index, end);
            at = end;
        }
    }

    /** The text with every range, merged where they touch, replaced. */
    std::string replaceRanges (std::string_view text, std::vector<Range>& ranges, std::string_view replacement)
    {
        if (ranges.empty())
            return std::string (text);

        std::sort (ranges.begin(), ranges.end());

        std::string result;
        result.reserve (text.size());
        size_t copied = 0;

        for (size_t i = 0; i < ranges.size();)
        {
            auto [begin, end] = ranges[i];

            for (++i; i < ranges.size() && ranges[i].first <= end; ++i)
                end = std::max (end, ranges[i].second);

            if (begin < copied)
                begin = copied;

            result.append (text.substr (copied, begin - copied)).append (replacement);
            copied = std::max (copied, end);
        }

        return result.append (text.substr (copied));
    }

    /** A secret as it may stand in the log: as typed, XML-escaped, URL-encoded. */
    juce::StringArray formsOf (const juce::String& secret)
    {
        juce::StringArray forms;
        forms.add (secret);
        forms.addIfNotAlreadyThere (secret.replace ("&", "&amp;").replace ("<", "&lt;").replace (">", "&gt;")
                                          .replace ("\"", "&quot;").replace ("'", "&apos;"));
        forms.addIfNotAlreadyThere (juce::URL::addEscapeChars (secret, true));
        return forms;
    }
}

//==============================================================================
std::string SecretMask::apply (std::string_view text, const juce::StringArray& secrets)
{
    const auto lower = lowered (text);
    std::vector<Range> ranges;

    for (const auto& secret : secrets)
        if (secret.isNotEmpty())
            for (const auto& form : formsOf (secret))
                findExactValues (text, form.toStdString(), ranges);

    for (const auto name : secretElements)
        findElementContents (text, lower, name, ranges);

    for (const auto name : secretFields)
        findFieldValues (text, lower, name, ranges);

    for (const auto name : secretHeaders)
        findHeaderValues (text, lower, name, ranges);

    // An empty field hides nothing.
    ranges.erase (std::remove_if (ranges.begin(), ranges.end(), [] (const Range& r) { return r.first >= r.second; }),
                  ranges.end());

    return replaceRanges (text, ranges, mask);
}

juce::String SecretMask::apply (const juce::String& text, const juce::StringArray& secrets)
{
    const auto masked = apply (std::string_view (text.toRawUTF8(), text.getNumBytesAsUTF8()), secrets);
    return juce::String::fromUTF8 (masked.data(), (int) masked.size());
}

std::string SecretMask::replaceElementContents (std::string_view text, std::string_view elementName,
                                                std::string_view replacement)
{
    std::vector<Range> ranges;
    findElementContents (text, lowered (text), lowered (elementName), ranges);
    return replaceRanges (text, ranges, replacement);
}
