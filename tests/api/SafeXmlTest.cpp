#include "SafeXml.h"
#include "XmlDump.h"

#include <gtest/gtest.h>
#include <vector>

using apitest::dump;

namespace
{
    std::string repeated (const std::string& piece, int times)
    {
        std::string s;
        s.reserve (piece.size() * (size_t) times);

        for (int i = 0; i < times; ++i)
            s += piece;

        return s;
    }

    /** An element nested `levels` deep under the root. */
    std::string nested (const std::string& root, int levels, const std::string& open = "<a>", const std::string& close = "</a>")
    {
        return "<" + root + ">" + repeated (open, levels) + repeated (close, levels) + "</" + root + ">";
    }

    std::unique_ptr<juce::XmlElement> parse (const std::string& bytes)
    {
        return SafeXml::parse (bytes.data(), bytes.size());
    }

    /** The text in UTF-16 of either byte order, with its byte-order mark. */
    std::string utf16 (const juce::String& text, bool bigEndian)
    {
        std::string bytes (bigEndian ? "\xfe\xff" : "\xff\xfe");
        const auto units = text.toUTF16();

        for (auto* u = units.getAddress(); *u != 0; ++u)
        {
            const auto high = (char) (*u >> 8), low = (char) (*u & 0xff);
            bytes += bigEndian ? std::string { high, low } : std::string { low, high };
        }

        return bytes;
    }
}

// As the framework loads a text file: UTF-8 with or without its mark, or
// UTF-16 of either byte order by its mark.
TEST (SafeXml, ReadsTheEncodingsTheFrameworkLoads)
{
    const auto text = juce::String::fromUTF8 ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<a v=\"caf\xc3\xa9\">\xe2\x82\xac \xf0\x9f\x98\x80</a>");
    const auto expected = juce::String::fromUTF8 ("<a v=[caf\xc3\xa9]>text[\xe2\x82\xac \xf0\x9f\x98\x80]</a>");
    const auto inUtf16 = text.replace ("UTF-8", "UTF-16");

    for (const auto& bytes : { text.toStdString(), "\xef\xbb\xbf" + text.toStdString(), utf16 (inUtf16, false), utf16 (inUtf16, true) })
        EXPECT_EQ (dump (parse (bytes).get()), expected) << juce::String::toHexString (bytes.data(), (int) bytes.size());

    // A surrogate without its pair is no character.
    EXPECT_EQ (parse (utf16 ("<a>x</a>", false).insert (8, "\x00\xd8", 2)), nullptr);
}

// A character beyond the first 65 536 is a high surrogate (D800 to DBFF)
// and a low one (DC00 to DFFF); any other use of a surrogate, or bytes that
// are no whole number of units, make no text.
TEST (SafeXml, ReadsUtf16SurrogatesOnlyAsWholePairs)
{
    struct Case
    {
        const char* name;
        std::vector<juce::uint16> units;    // between "<a>x" and "</a>"
        const char* expected;               // the text read, as UTF-8; nullptr: no document
        std::string after {};               // bytes after the document
    };

    const Case cases[] =
    {
        { "a pair",                          { 0xd83d, 0xde00 },         "x\xf0\x9f\x98\x80" },
        { "the last pair",                   { 0xdbff, 0xdfff },         "x\xf4\x8f\xbf\xbf" },
        { "the units around the surrogates", { 0xd7ff, 0xe000, 0xfffd }, "x\xed\x9f\xbf\xee\x80\x80\xef\xbf\xbd" },
        { "a high one before U+E000",        { 0xd800, 0xe000, 'y' },    nullptr },
        { "a high one before U+FFFD",        { 0xdbff, 0xfffd },         nullptr },
        { "a high one before a letter",      { 0xd800, 'y' },            nullptr },
        { "two high ones",                   { 0xd800, 0xd800, 0xdc00 }, nullptr },
        { "a low one alone",                 { 0xdc00, 'y' },            nullptr },
        { "two low ones",                    { 0xdc00, 0xdc00 },         nullptr },
        { "a low one before U+E000",         { 0xdfff, 0xe000 },         nullptr },
        { "a low one before its high one",   { 0xde00, 0xd83d },         nullptr },
        { "a unit of zero after the end",    {},                         nullptr, std::string (2, '\0') },
        { "an odd byte at the end",          {},                         nullptr, "\n" },
    };

    for (const auto bigEndian : { false, true })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.name) + (bigEndian ? ", big end first" : ", little end first"));

            auto bytes = utf16 ("<a>x", bigEndian);

            for (const auto unit : c.units)
            {
                const auto high = (char) (unit >> 8), low = (char) (unit & 0xff);
                bytes += bigEndian ? std::string { high, low } : std::string { low, high };
            }

            bytes += utf16 ("</a>", bigEndian).substr (2) + c.after;

            const auto document = parse (bytes);

            if (c.expected == nullptr)
                EXPECT_EQ (dump (document.get()), "(none)");
            else
                EXPECT_EQ (dump (document.get()), "<a>text[" + juce::String::fromUTF8 (c.expected) + "]</a>");
        }
    }
}

// A tree one level deeper than the bound could not even be freed; one level
// less is read.
TEST (SafeXml, RefusesDocumentsNestedDeeperThanTheBound)
{
    EXPECT_NE (parse (nested ("r", SafeXml::maxDepth - 1)), nullptr);
    EXPECT_NE (parse (nested ("r", SafeXml::maxDepth - 1, "<a x='1'>") + "<!-- at the bound -->"), nullptr);

    const auto levels = SafeXml::maxDepth;   // under the root: one more than the bound

    const std::string tooDeep[] =
    {
        nested ("r", levels),
        nested ("r", levels, "<a/><a v=\"&amp;\">", "</a><a/>"),
        "<r>" + repeated ("<a>", levels),                                                   // never closed
        "<r><!-- -->" + repeated ("<a><![CDATA[<x>]]>", levels) + repeated ("</a>", levels) + "</r>",
    };

    for (const auto& text : tooDeep)
        EXPECT_EQ (parse (text), nullptr) << text.substr (0, 60);
}

// The sizes they were met at: a login reply, a product list, a settings file.
TEST (SafeXml, RefusesTheDeepDocumentsMetInTheWild)
{
    const std::string documents[] =
    {
        "<peltanotification><status>1</status>" + repeated ("<a>", 100000) + repeated ("</a>", 100000) + "</peltanotification>",
        "<peltanotification><products>" + repeated ("<a>", 1000000) + repeated ("</a>", 1000000) + "</products></peltanotification>",
        "<?xml version=\"1.0\"?>\n<Settings openGLRender=\"1\">" + repeated ("<a>", 50000) + repeated ("</a>", 50000) + "</Settings>",
    };

    for (const auto& text : documents)
        EXPECT_EQ (parse (text), nullptr);
}

// No entity is declared, so none expands without end or reads a file.
TEST (SafeXml, RefusesEntitiesThatWouldExpandWithoutEndOrReadFiles)
{
    std::string laughs ("<!DOCTYPE r [<!ENTITY l0 \"ha\">");

    for (int i = 1; i < 10; ++i)
        laughs += "<!ENTITY l" + std::to_string (i) + " \"" + repeated ("&l" + std::to_string (i - 1) + ";", 10) + "\">";

    const std::string documents[] =
    {
        laughs + "]><r>&l9;</r>",
        "<!DOCTYPE r [<!ENTITY a \"&a;\">]><r v=\"&a;\"/>",
        "<!DOCTYPE r [<!ENTITY a \"<x>&a;</x>\">]><r>&a;</r>",
        "<!DOCTYPE r [<!ENTITY f SYSTEM \"file:///etc/passwd\">]><r>&f;</r>",
        "<!DOCTYPE r SYSTEM \"file:///etc/passwd\"><r/>",
    };

    for (const auto& text : documents)
        EXPECT_EQ (parse (text), nullptr) << text.substr (0, 60);
}

// The framework's own parser never came back from the first three, and read
// past the end of its text on the last two: they are read to their end.
TEST (SafeXml, ReadsToTheEndWhatTheFrameworksParserNeverCameBackFrom)
{
    const std::pair<std::string, juce::String> documents[] =
    {
        { "<a><?pi?>x</a>",                                                     "<a>text[x]</a>" },
        { "<a>y <?pi data?> &amp;</a>",                                         "<a>text[y  &]</a>" },
        { "<peltanotification><status>1</status><?x?>text</peltanotification>", "<peltanotification><status>text[1]</status>text[text]</peltanotification>" },
        { "<a>&#x",                                                             "(none)" },
        { "<a v=\"&#x",                                                         "(none)" },
    };

    for (const auto& [text, expected] : documents)
        EXPECT_EQ (dump (parse (text).get()), expected) << text;
}
