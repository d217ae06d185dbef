#include "SecretMask.h"

#include <algorithm>
#include <optional>
#include <vector>

#include <locale.h>
#include <wctype.h>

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

    //==============================================================================
    // Characters as the log may write them: plain UTF-8, XML entities and
    // character references, URL escapes.

    using Char = juce::juce_wchar;

    constexpr Char unreadable = 0xfffd;     // stands for bytes that are no character
    constexpr size_t maxReferenceDigits = 10;
    constexpr size_t maxReferenceLength = 4 + maxReferenceDigits;   // "&#x", the digits, ";"

    /** A character read from the text, and the index just past its writing. */
    struct Decoded
    {
        Char character;
        size_t end;
    };

    /** Letters and digits of any script, whatever locale the process runs in. */
    bool isLetterOrDigit (Char c) noexcept
    {
        if (c < 0x80)
            return juce::CharacterFunctions::isLetterOrDigit ((char) c);

        // A system without the C.UTF-8 locale takes every other character for an
        // edge of a word, which hides a secret rather than keeping it.
        static const locale_t unicode = newlocale (LC_CTYPE_MASK, "C.UTF-8", (locale_t) nullptr);
        return unicode != (locale_t) nullptr && iswalnum_l ((wint_t) c, unicode) != 0;
    }

    int hexValue (char c) noexcept
    {
        if (c >= '0' && c <= '9')   return c - '0';
        if (c >= 'a' && c <= 'f')   return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')   return c - 'A' + 10;
        return -1;
    }

    /** The number of bytes of the UTF-8 sequence that this byte begins; 0 when it begins none. */
    size_t utf8Length (unsigned char lead) noexcept
    {
        if (lead < 0x80)            return 1;
        if ((lead & 0xe0) == 0xc0)  return 2;
        if ((lead & 0xf0) == 0xe0)  return 3;
        if ((lead & 0xf8) == 0xf0)  return 4;
        return 0;
    }

    /** The character of exactly these bytes, when they are one whole UTF-8 sequence. */
    std::optional<Char> utf8Character (const unsigned char* bytes, size_t size) noexcept
    {
        if (size == 0 || utf8Length (bytes[0]) != size)
            return {};

        static constexpr unsigned char leadBits[] { 0, 0x7f, 0x1f, 0x0f, 0x07 };
        auto value = (Char) (bytes[0] & leadBits[size]);

        for (size_t i = 1; i < size; ++i)
        {
            if ((bytes[i] & 0xc0) != 0x80)
                return {};

            value = (Char) ((value << 6) | (bytes[i] & 0x3f));
        }

        return value;
    }

    /** The UTF-8 character that begins at the index (index < size). */
    Char plainAt (std::string_view text, size_t index)
    {
        const auto* bytes = reinterpret_cast<const unsigned char*> (text.data()) + index;
        return utf8Character (bytes, juce::jmin (utf8Length (bytes[0]), text.size() - index)).value_or (unreadable);
    }

    /** The UTF-8 character that ends at the index (index > 0). */
    Char plainBefore (std::string_view text, size_t index)
    {
        auto begin = index - 1;

        while (begin > 0 && index - begin < 4 && (static_cast<unsigned char> (text[begin]) & 0xc0) == 0x80)
            --begin;

        const auto* bytes = reinterpret_cast<const unsigned char*> (text.data()) + begin;
        return utf8Character (bytes, index - begin).value_or (unreadable);
    }

    /** "&amp;", "&lt;", "&gt;", "&quot;", "&apos;", "&#228;" or "&#xE4;" at the index. */
    std::optional<Decoded> referenceAt (std::string_view text, size_t index)
    {
        static constexpr std::pair<std::string_view, char> entities[]
            { { "&amp;", '&' }, { "&lt;", '<' }, { "&gt;", '>' }, { "&quot;", '"' }, { "&apos;", '\'' } };

        for (const auto& [entity, character] : entities)
            if (text.compare (index, entity.size(), entity) == 0)
                return Decoded { (Char) character, index + entity.size() };

        if (text.compare (index, 2, "&#") != 0)
            return {};

        auto at = index + 2;
        const auto hex = at < text.size() && (text[at] == 'x' || text[at] == 'X');
        const auto base = hex ? 16 : 10;
        at += hex ? 1 : 0;

        const auto digits = at;
        juce::uint64 value = 0;

        for (; at < text.size() && at - digits < maxReferenceDigits; ++at)
        {
            const auto digit = hexValue (text[at]);

            if (digit < 0 || digit >= base)
                break;

            value = value * (juce::uint64) base + (juce::uint64) digit;
        }

        if (at == digits || at >= text.size() || text[at] != ';' || value > 0x10ffff)
            return {};

        return Decoded { (Char) value, at + 1 };
    }

    /** The byte that "%XX" at the index stands for. */
    std::optional<unsigned char> escapedByteAt (std::string_view text, size_t index)
    {
        if (index + 3 > text.size() || text[index] != '%')
            return {};

        const auto high = hexValue (text[index + 1]), low = hexValue (text[index + 2]);

        if (high < 0 || low < 0)
            return {};

        return (unsigned char) (high * 16 + low);
    }

    /** One character written as URL escapes, one for each of its UTF-8 bytes ("%C3%A4"), at the index. */
    std::optional<Decoded> escapeAt (std::string_view text, size_t index)
    {
        unsigned char bytes[4] {};
        const auto lead = escapedByteAt (text, index);

        if (! lead)
            return {};

        bytes[0] = *lead;
        const auto size = utf8Length (*lead);

        for (size_t i = 1; i < size; ++i)
        {
            const auto next = escapedByteAt (text, index + 3 * i);

            if (! next)
                return {};

            bytes[i] = *next;
        }

        const auto character = utf8Character (bytes, size);
        return character ? std::optional<Decoded> (Decoded { *character, index + 3 * size }) : std::nullopt;
    }

    /** The character written just before the index, read as the log writes characters. */
    std::optional<Char> characterBefore (std::string_view text, size_t index)
    {
        if (index == 0)
            return {};

        if (text[index - 1] == ';')
        {
            for (size_t back = 3; back <= juce::jmin (maxReferenceLength, index); ++back)
            {
                if (text[index - back] != '&')
                    continue;

                if (const auto reference = referenceAt (text, index - back); reference && reference->end == index)
                    return reference->character;

                break;
            }
        }

        for (size_t count = 1; count <= 4 && 3 * count <= index; ++count)
            if (const auto escape = escapeAt (text, index - 3 * count); escape && escape->end == index)
                return escape->character;

        return plainBefore (text, index);
    }

    /** The character written from the index on, read as the log writes characters. */
    std::optional<Char> characterAfter (std::string_view text, size_t index)
    {
        if (index >= text.size())
            return {};

        if (const auto reference = referenceAt (text, index))
            return reference->character;

        if (const auto escape = escapeAt (text, index))
            return escape->character;

        return plainAt (text, index);
    }

    //==============================================================================
    /** One character of a secret, and its UTF-8 bytes. */
    struct SecretChar
    {
        Char character;
        std::string_view utf8;
    };

    /** Adds where the character, begun at the index in any of the log's forms, ends. */
    void addEndsOf (std::string_view text, size_t index, const SecretChar& c, std::vector<size_t>& ends)
    {
        if (index >= text.size())
            return;

        if (text.compare (index, c.utf8.size(), c.utf8) == 0)
            ends.push_back (index + c.utf8.size());

        if (text[index] == '&')
            if (const auto reference = referenceAt (text, index); reference && reference->character == c.character)
                ends.push_back (reference->end);

        if (text[index] == '%')
            if (const auto escape = escapeAt (text, index); escape && escape->character == c.character)
                ends.push_back (escape->end);

        if (text[index] == '+' && c.character == ' ')
            ends.push_back (index + 1);
    }

    /** Every place where the secret is written, each of its characters in any of the log's forms. */
    std::vector<Range> findWritings (std::string_view text, const juce::String& secret)
    {
        const auto utf8 = std::string_view (secret.toRawUTF8(), secret.getNumBytesAsUTF8());
        std::vector<SecretChar> chars;

        for (auto p = secret.getCharPointer(); ! p.isEmpty();)
        {
            const auto begin = (size_t) (p.getAddress() - utf8.data());
            const auto character = p.getAndAdvance();
            chars.push_back ({ character, utf8.substr (begin, (size_t) (p.getAddress() - utf8.data()) - begin) });
        }

        std::vector<Range> found;
        std::vector<size_t> current, next;

        for (size_t start = 0; start < text.size(); ++start)
        {
            const auto first = text[start];

            if (first != utf8.front() && first != '&' && first != '%' && first != '+')
                continue;

            // Every way of reading the text so far that matches the secret so far.
            current.assign (1, start);

            for (size_t i = 0; i < chars.size() && ! current.empty(); ++i)
            {
                next.clear();

                for (const auto at : current)
                    addEndsOf (text, at, chars[i], next);

                std::sort (next.begin(), next.end());
                next.erase (std::unique (next.begin(), next.end()), next.end());
                current.swap (next);
            }

            for (const auto end : current)
                found.emplace_back (start, end);
        }

        return found;
    }

    /** Whether the writing does not continue a run of letters and digits on either side. */
    bool standsAsWord (std::string_view text, Range writing, const juce::String& secret)
    {
        const auto joins = [] (std::optional<Char> neighbour) { return neighbour && isLetterOrDigit (*neighbour); };

        return ! (isLetterOrDigit (secret[0]) && joins (characterBefore (text, writing.first)))
            && ! (isLetterOrDigit (secret.getLastCharacter()) && joins (characterAfter (text, writing.second)));
    }
}

//==============================================================================
std::string SecretMask::apply (std::string_view text, const juce::StringArray& secrets)
{
    const auto lower = lowered (text);
    std::vector<Range> ranges;

    for (const auto& secret : secrets)
    {
        if (secret.isEmpty())
            continue;

        const auto asWord = secret.length() >= minimumWordLength;

        for (const auto& writing : findWritings (text, secret))
            if ((asWord && standsAsWord (text, writing, secret))
                  || (opensValue (text, writing.first) && closesValue (text, writing.second)))
                ranges.push_back (writing);
    }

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
