#include "SafeXml.h"
#include "XmlReplyParser.h"
#include "XmlTreeBuilder.h"
#include "XmlTreeBudget.h"
#include "XmlDump.h"

#include <gtest/gtest.h>

using apitest::dump;

namespace
{
    std::unique_ptr<juce::XmlElement> parseInPieces (const std::string& text, size_t pieceSize)
    {
        XmlTreeBuilder builder;

        for (size_t at = 0; at < text.size(); at += pieceSize)
            builder.feed (text.data() + at, std::min (pieceSize, text.size() - at));

        return builder.finish();
    }

    juce::String frameworkDump (const std::string& text)
    {
        // The body as the transfer's memory sink gives it to the framework.
        return dump (juce::parseXML (juce::String::createStringFromData (text.data(), (int) text.size())).get());
    }

    std::string productList (int items)
    {
        std::string s ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<peltanotification>\n  <status>1</status>\n  <products>\n");

        for (int i = 0; i < items; ++i)
            s += "    <item>\n      <id>" + std::to_string (i) + "</id>\n      <ProductName>Product &amp; " + std::to_string (i)
               + "</ProductName>\n      <upgrade_to></upgrade_to>\n    </item>\n";

        return s + "  </products>\n</peltanotification>\n";
    }

    /** Plain documents, which the framework's own parser reads into the
        tree the program's callers were written for.
    */
    const std::string plainDocuments[] =
    {
        productList (3),
        "<a/>",
        "<a>x &amp; y<b/> tail &#x263A;&#65;&lt;&gt;&quot;&apos;</a>",
        "<a v=\"&#x00000041;&#000000000066;\">&#x00000041;&#000000000066;</a>",   // as many digits as the framework reads
        "<a><![CDATA[x\ny]]></a>",
        "<a>one<!-- a comment -->two<b/>  <!-- c -->  <c>  padded  </c>\n\t</a>",
        "<a><![CDATA[]]><![CDATA[ <not> &amp; ]]>text<![CDATA[  ]]>after</a>",
        "<a first='1' second=\"two &amp; &#10;three\" z=\"\"><b a=\"&lt;\"/></a>",
        "<a>line\r\nnext\rlast</a>",
        "\xEF\xBB\xBF<a>caf\xC3\xA9 \xE2\x82\xAC</a>",
        "<?xml version=\"1.0\"?>\n<!-- before -->\n<x:a xmlns:x=\"urn:q\"><x:b>t</x:b></x:a>\n<!-- after -->\n",
        "<a>   </a>",
        "<a>\n  <b>1</b>\n  <b>2</b>\n  <b>3</b>\n</a>",
        productList (2000),
    };
}

// The tree is the one the framework's parser gives, whole or fed in any pieces.
TEST (XmlTreeBuilder, GivesTheFrameworksTreeForPlainDocuments)
{
    for (const auto& text : plainDocuments)
    {
        SCOPED_TRACE (text.substr (0, 80));
        const auto expected = frameworkDump (text);
        ASSERT_NE (expected, "(none)");

        EXPECT_EQ (dump (parseInPieces (text, text.size()).get()), expected);
        EXPECT_EQ (dump (parseInPieces (text, 7).get()), expected);

        if (text.size() < 1000)
        {
            EXPECT_EQ (dump (parseInPieces (text, 1).get()), expected);
        }
    }
}

// What the framework's writer writes, and what XML says of the rest.
TEST (XmlTreeBuilder, ReadsXmlAsXmlSays)
{
    const std::pair<std::string, juce::String> documents[] =
    {
        // The framework's writer: attributes wrapped over lines, escaped line ends and tabs.
        { "<a first=\"1\"\r\n   second=\"line&#10;next&#13;&#10;&#9;tab\"/>", "<a first=[1] second=[line\nnext\r\n\ttab]></a>" },
        // Line ends and tabs written as they are are white space in a value.
        { "<a v=\"one\ntwo\tthree\r\nfour\"/>",                        "<a v=[one two three four]></a>" },
        { "<a v=\"&#x000000041;\">&#0000000000066;&#x1F600;</a>",       juce::String::fromUTF8 ("<a v=[A]>text[B\xf0\x9f\x98\x80]</a>") },
        { "<caf\xc3\xa9 \xc3\xa9t\xc3\xa9=\"1\">t</caf\xc3\xa9>",             juce::String::fromUTF8 ("<caf\xc3\xa9 \xc3\xa9t\xc3\xa9=[1]>text[t]</caf\xc3\xa9>") },
        { "<a>one<?pi data?>two<?pi?></a>",                              "<a>text[onetwo]</a>" },
        { "<a><![CDATA[x\r\ny]]>z</a>",                                  "<a>text[x\ny]text[z]</a>" },
        { "<!DOCTYPE a><a>&amp;</a>",                                    "<a>text[&]</a>" },
    };

    for (const auto& [text, expected] : documents)
    {
        SCOPED_TRACE (text);
        EXPECT_EQ (dump (parseInPieces (text, text.size()).get()), expected);
        EXPECT_EQ (dump (parseInPieces (text, 1).get()), expected);
    }
}

// No entity is ever declared or expanded; text that is no well-formed UTF-8
// XML document gives no tree.
TEST (XmlTreeBuilder, RefusesWhatIsNoPlainWellFormedDocument)
{
    const std::string documents[] =
    {
        "<!DOCTYPE a [<!ENTITY who \"Anne\">]><a>&who;</a>",
        "<!DOCTYPE a [<!ELEMENT a ANY>]><a/>",
        "<!DOCTYPE a SYSTEM \"a.dtd\"><a/>",
        "<!DOCTYPE a PUBLIC \"-//Q//A//EN\" \"a.dtd\"><a/>",
        "<a>&who;</a>",
        "<a>&AMP;</a>",
        "<a>caf\xe9</a>",                  // not UTF-8
        "<a>caf\xc3",                      // cut short inside a character
        "<a v=\"caf\xc3",
        "<a>caf\xe2\x82</a>",
        std::string ("<a>\0</a>", 8),
        "<a>&#1;</a>",                      // no character XML 1.0 allows, even as a reference
        "<a></a><b></b>",
        "<a><b></a>",
        "<a>cut short",
        "Pelta",
        "",
    };

    for (const auto& text : documents)
    {
        SCOPED_TRACE (text);
        EXPECT_EQ (parseInPieces (text, text.size() + 1), nullptr);
        EXPECT_EQ (parseInPieces (text, 1), nullptr);
    }
}

// Deeper than the bound nothing is built: such a tree could not even be freed.
TEST (XmlTreeBuilder, RefusesDocumentsNestedDeeperThanTheBound)
{
    const auto nested = [] (int levels)
    {
        std::string s ("<r>");

        for (int i = 0; i < levels; ++i)  s += "<a x='1'>";
        for (int i = 0; i < levels; ++i)  s += "</a>";

        return s + "</r>";
    };

    const auto deepest = nested (SafeXml::maxDepth - 1);
    EXPECT_EQ (dump (parseInPieces (deepest, 7).get()), frameworkDump (deepest));

    for (int levels : { SafeXml::maxDepth, 100000 })
    {
        SCOPED_TRACE (levels);
        const auto text = nested (levels);
        EXPECT_EQ (parseInPieces (text, text.size()), nullptr);
        EXPECT_EQ (parseInPieces (text, 7), nullptr);
    }
}

// A redirect's head starts the document again, even after a refusal.
TEST (XmlTreeBuilder, StartsAgainAfterAReset)
{
    XmlTreeBuilder parser;
    const std::string refused ("<!DOCTYPE a [<!ENTITY b \"c\">]><a/>"), partial ("<a><b>"), good ("<c><d>1</d></c>");

    parser.feed (refused.data(), refused.size());
    parser.reset();
    parser.feed (partial.data(), partial.size());
    parser.reset();
    parser.feed (good.data(), good.size());
    EXPECT_EQ (dump (parser.finish().get()), "<c><d>text[1]</d></c>");

    parser.reset();
    parser.feed (partial.data(), partial.size());
    EXPECT_EQ (parser.finish(), nullptr);
}

namespace
{
    /** A list of a few hundred kilobytes, long enough to be cut into slices,
        with what could mislead a cut: nested items, comments, CDATA and
        attribute values holding tags, text between the items.
    */
    std::string longList (int items, bool listIsRoot)
    {
        std::string s (listIsRoot ? "<list>" : "<?xml version=\"1.0\"?>\n<reply><status>1</status>\n<products>\n");

        for (int i = 0; i < items; ++i)
        {
            const auto n = std::to_string (i);
            s += "<item note=\"a > b &lt;item&gt;\" n='" + n + "'><id>" + n + "</id><name>Item &amp; " + n + "</name>"
                 "<menu><item><name>Manual</name></item></menu><empty/></item>";

            if (i % 97 == 0)  s += "<!-- <item> in a comment -->";
            if (i % 89 == 0)  s += "<![CDATA[<item>]]>";
            if (i % 83 == 0)  s += " loose text ";
            s += "\n";
        }

        return s + (listIsRoot ? "</list>" : "</products>\n<after>1</after>\n</reply>\n");
    }
}

// A long list is read in slices on several threads and joined into the
// tree one pass of the framework's parser gives.
TEST (XmlReplyParser, LongListsReadInSlicesGiveTheFrameworksTree)
{
    for (const auto& text : { longList (3000, false), longList (3000, true), productList (2000), longList (100, false) })
    {
        SCOPED_TRACE (text.substr (0, 60));
        const auto expected = frameworkDump (text);
        ASSERT_NE (expected, "(none)");

        EXPECT_EQ (dump (XmlReplyParser::parse (text.data(), text.size(), 4).get()), expected);
        EXPECT_EQ (dump (XmlReplyParser::parse (text.data(), text.size(), 3).get()), expected);
        EXPECT_EQ (dump (XmlReplyParser::parse (text.data(), text.size(), 1).get()), expected);
    }
}

// A fault in any one slice refuses the whole reply, however it was cut.
TEST (XmlReplyParser, AFaultInAnySliceRefusesTheReply)
{
    const auto good = longList (3000, false);
    const auto middle = good.find ("<item ", good.size() / 2);
    ASSERT_NE (middle, std::string::npos);

    const std::string faults[] =
    {
        good.substr (0, middle) + "<item><id>1</idx></item>" + good.substr (middle),
        good.substr (0, middle) + "<!-- never closed " + good.substr (middle),
        good.substr (0, middle) + "</products>" + good.substr (middle),
        good.substr (0, middle) + "<item a=\"1\" a=\"2\"/>" + good.substr (middle),
        good.substr (0, middle) + "\xff" + good.substr (middle),
        good.substr (0, good.size() - 20),
        good.substr (0, good.size() - 20) + "caf\xc3",
        "<!DOCTYPE reply [<!ENTITY e \"x\">]>" + good.substr (good.find ("<reply>")),
    };

    for (const auto& text : faults)
    {
        for (int threads : { 1, 4 })
        {
            SCOPED_TRACE (threads);
            EXPECT_EQ (XmlReplyParser::parse (text.data(), text.size(), threads), nullptr);
        }
    }
}

// An item of a long list is held to the bound by its depth in the whole
// reply, whichever slice it falls into.
TEST (XmlReplyParser, ListItemsAreHeldToTheBoundWhereverTheyAreCut)
{
    for (bool listIsRoot : { false, true })
    {
        const auto listDepth = listIsRoot ? 1 : 2;

        for (int extra : { 0, 1 })
        {
            // The item sits below the list, its innermost element at the bound, or one below it.
            const auto levels = SafeXml::maxDepth - listDepth - 1 + extra;
            std::string item ("<item>");

            for (int i = 0; i < levels; ++i)  item += "<a>";
            for (int i = 0; i < levels; ++i)  item += "</a>";

            item += "</item>\n";

            auto text = longList (3000, listIsRoot);
            const auto middle = text.find ("<item ", text.size() / 2);
            ASSERT_NE (middle, std::string::npos);
            text.insert (middle, item);

            SCOPED_TRACE (juce::String (listIsRoot ? "list is the root, " : "list under the root, ") + juce::String (extra));
            const auto expected = extra == 0 ? frameworkDump (text) : juce::String ("(none)");

            for (int threads : { 1, 4 })
            {
                SCOPED_TRACE (threads);
                EXPECT_EQ (dump (XmlReplyParser::parse (text.data(), text.size(), threads).get()), expected);
            }
        }
    }
}

namespace
{
    /** Twenty thousand tiny items, the shape whose tree costs the most for its bytes. */
    std::string tinyItems()
    {
        std::string s ("<list>");

        for (int i = 0; i < 20000; ++i)
            s += "<a>x</a>";

        return s + "</list>";
    }
}

// A document whose tree would take more than its budget is refused, read in
// one pass or in slices, and the budget says why; under it, nothing changes.
TEST (XmlReplyParser, ATreeOverItsBudgetIsRefusedHoweverItIsRead)
{
    struct Case { std::string text; size_t tooSmall, enough; };

    const Case cases[] =
    {
        { longList (3000, false), 256 * 1024, 16 * 1024 * 1024 },
        { tinyItems(),            1024 * 1024, 8 * 1024 * 1024 },   // 160 KB of text, about 3 MB of tree
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text.substr (0, 60));

        for (int threads : { 1, 4 })
        {
            SCOPED_TRACE (threads);

            XmlTreeBudget small (c.tooSmall);
            EXPECT_EQ (XmlReplyParser::parse (c.text.data(), c.text.size(), small, threads), nullptr);
            EXPECT_TRUE (small.wasExceeded());

            XmlTreeBudget large (c.enough);
            EXPECT_EQ (dump (XmlReplyParser::parse (c.text.data(), c.text.size(), large, threads).get()), frameworkDump (c.text));
            EXPECT_FALSE (large.wasExceeded());
        }
    }

    // A refusal for any other reason is not the budget's.
    const std::string malformed ("<a><b></a>");
    XmlTreeBudget budget (SafeXml::maxTreeBytes);
    EXPECT_EQ (SafeXml::parse (malformed.data(), malformed.size(), budget), nullptr);
    EXPECT_FALSE (budget.wasExceeded());
}

// Builders that share a budget are held to it together.
TEST (XmlTreeBuilder, BuildersSharingABudgetAreHeldToItTogether)
{
    const auto text = tinyItems();   // about 3 MB of tree
    XmlTreeBudget shared (5 * 1024 * 1024);
    XmlTreeBuilder first (SafeXml::maxDepth, &shared), second (SafeXml::maxDepth, &shared);

    first.feed (text.data(), text.size());
    EXPECT_NE (first.finish(), nullptr);
    EXPECT_FALSE (shared.wasExceeded());

    second.feed (text.data(), text.size());
    EXPECT_EQ (second.finish(), nullptr);
    EXPECT_TRUE (shared.wasExceeded());
}
