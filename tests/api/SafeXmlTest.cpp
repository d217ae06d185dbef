#include "SafeXml.h"
#include "XmlDepthScanner.h"
#include "XmlDump.h"

#include <gtest/gtest.h>
#include <random>

using apitest::dump;

namespace
{
    /** The number of element levels of a tree, text elements left out. */
    int depthOf (const juce::XmlElement& e)
    {
        int deepest = 0;

        for (auto* child : e.getChildIterator())
            if (! child->isTextElement())
                deepest = std::max (deepest, depthOf (*child));

        return deepest + 1;
    }

    juce::String repeated (const juce::String& text, int times)
    {
        // Appending to a juce::String walks it every time.
        const std::string piece (text.toRawUTF8());
        std::string s;
        s.reserve (piece.size() * (size_t) times);

        for (int i = 0; i < times; ++i)
            s += piece;

        return juce::String::fromUTF8 (s.data(), (int) s.size());
    }

    /** An element nested `levels` deep under the root, closed or not. */
    juce::String nested (const juce::String& root, int levels, const juce::String& open = "<a>", const juce::String& close = "</a>")
    {
        return "<" + root + ">" + repeated (open, levels) + repeated (close, levels) + "</" + root + ">";
    }

    const juce::String shallowDocuments[] =
    {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<peltanotification><status>1</status><error>no</error></peltanotification>",
        "<a>x &amp; y<b/> tail &#x263A;&#65;&lt;&gt;&quot;&apos;</a>",
        "<a>one<!-- a comment -->two<b/>  <!-- c -->  <c>  padded  </c>\n\t</a>",
        "<a><![CDATA[]]><![CDATA[ <not> &amp; ]]>text<![CDATA[  ]]>after</a>",
        "<a first='1' second=\"two &amp; &#10;three\" z=\"\"><b a=\"&lt;\"/></a>",
        "<a>line\r\nnext\rlast</a>",
        "<!DOCTYPE a><a>&amp;&AMP;&#x41;</a>",
        "<!DOCTYPE a [<!ELEMENT a ANY>]><a v=\"&lt;\">t</a>",
        "<a><?pi?><b/>  <?pi?>  </a>",
        "<r>&<a>t</a><b/>;</r>",
        "<r>&unknown; &#x000000041; &#00000000000065;</r>",
        "<a b=c><d/></a>",
        "<a b><c/></a>",
        "< a><b/></a>",
        "<a><b></a>",
        "<a></a><b></b>",
        "<a>cut short",
        "<!DOCTYPE a",
        "<?xml",
        "Pelta",
        "",
    };
}

// Within the bound, the framework's own reading, refusals included.
TEST (SafeXml, ReadsAsTheFrameworkDoesWithinTheBound)
{
    juce::StringArray documents (shallowDocuments, (int) std::size (shallowDocuments));
    documents.add (nested ("r", SafeXml::maxDepth - 1));
    documents.add (nested ("r", SafeXml::maxDepth - 1, "<a x='1'>") + "<!-- at the bound -->");

    for (const auto& text : documents)
    {
        SCOPED_TRACE (text.substring (0, 80));
        EXPECT_EQ (dump (SafeXml::parse (text).get()), dump (juce::parseXML (text).get()));
    }
}

// Each of these overflows the stack in the framework's parser, or in
// freeing its tree; one level less is read.
TEST (SafeXml, RefusesDocumentsNestedDeeperThanTheBound)
{
    const auto levels = SafeXml::maxDepth;   // under the root: one more than the bound

    const juce::String tooDeep[] =
    {
        nested ("r", levels),
        nested ("r", levels, "<a/><a v=\"&amp;\">", "</a><a/>"),
        "<r>" + repeated ("<a>", levels),                                                  // never closed
        "<r><b c=d>" + repeated ("<a>", levels),                                           // after an error
        "<r><!-- -->" + repeated ("<a><![CDATA[<x>]]>", levels) + repeated ("</a>", levels) + "</r>",
        "<r>&" + repeated ("<a>", levels) + ";</r>",                                       // an entity's name read as elements
        "<r>&<c>" + repeated ("<a>", levels - 1) + ";</r>",
    };

    for (const auto& text : tooDeep)
    {
        SCOPED_TRACE (text.substring (0, 60));
        EXPECT_EQ (SafeXml::parse (text), nullptr);
        EXPECT_FALSE (XmlDepthScanner::isSafeToParse (text, SafeXml::maxDepth));
        EXPECT_TRUE (XmlDepthScanner::isSafeToParse (text, SafeXml::maxDepth + 1));
    }
}

// The sizes they were met at: a login reply, a product list, a settings file.
TEST (SafeXml, RefusesTheDeepDocumentsMetInTheWild)
{
    const juce::String documents[] =
    {
        "<peltanotification><status>1</status>" + repeated ("<a>", 100000) + repeated ("</a>", 100000) + "</peltanotification>",
        "<peltanotification><products>" + repeated ("<a>", 1000000) + repeated ("</a>", 1000000) + "</products></peltanotification>",
        "<?xml version=\"1.0\"?>\n<Settings openGLRender=\"1\">" + repeated ("<a>", 50000) + repeated ("</a>", 50000) + "</Settings>",
    };

    for (const auto& text : documents)
        EXPECT_EQ (SafeXml::parse (text), nullptr);
}

// The framework's parser would recurse without end, loop for ever, or read
// past the end of its text on these.
TEST (SafeXml, RefusesDocumentsTheParserWouldNotComeBackFrom)
{
    const juce::String documents[] =
    {
        "<!DOCTYPE r [<!ENTITY a \"&xa;\">]><r v=\"&a;\"/>",
        "<!DOCTYPE r [<!ENTITY a \"<x>&a;</x>\">]><r>&a;</r>",
        "<a><?pi?>x</a>",
        "<a>y <?pi data?> &amp;</a>",
        "<peltanotification><status>1</status><?x?>text</peltanotification>",
        "<a>&#x",
        "<a v=\"&#x",
    };

    for (const auto& text : documents)
    {
        SCOPED_TRACE (text);
        EXPECT_EQ (SafeXml::parse (text), nullptr);
    }
}

/* The scanner walks the text as the parser does: on any document the
   parser reads, it finds exactly the depth of the tree the parser gives.
   Documents made by changing a few characters of others reach the
   parser's odd corners (errors it reads on after, attributes without
   quotes, entities, comments and CDATA cut in the middle).
*/
TEST (SafeXml, TheScannerFindsTheDepthOfEveryTreeTheParserGives)
{
    juce::StringArray templates (shallowDocuments, (int) std::size (shallowDocuments));
    templates.add ("<r><a x='1'><b><c/><![CDATA[<d>]]></b><!-- <e> --></a>&<f><g/></f>;<h>t&amp;</h></r>");
    templates.add ("<?xml version='1.0'?><!-- c --><r a=\"&quot;<x>&quot;\"><s>\r\n<t u='v'>w</t></s></r>");

    const juce::String alphabet ("<>/!?-[]&;#x'\"= aZ\r\n");
    std::mt19937 random (20240611);
    int read = 0;

    for (int round = 0; round < 20000; ++round)
    {
        auto text = templates[(int) (random() % (unsigned) templates.size())];

        for (auto edits = 1 + random() % 4; edits-- > 0;)
        {
            const auto at = (int) (random() % (unsigned) (text.length() + 1));
            const auto c = juce::String::charToString (alphabet[(int) (random() % (unsigned) alphabet.length())]);

            switch (random() % 3)
            {
                case 0:   text = text.substring (0, at) + c + text.substring (at); break;
                case 1:   text = text.substring (0, at) + text.substring (at + 1); break;
                default:  text = text.substring (0, at) + c + text.substring (at + 1); break;
            }
        }

        SCOPED_TRACE (text);

        // Only what the scanner lets through is given to the parser: it is
        // the guard against what would never come back.
        if (! XmlDepthScanner::isSafeToParse (text, SafeXml::maxDepth))
            continue;

        if (const auto tree = juce::parseXML (text))
        {
            ++read;
            const auto depth = depthOf (*tree);
            ASSERT_TRUE (XmlDepthScanner::isSafeToParse (text, depth));
            ASSERT_FALSE (XmlDepthScanner::isSafeToParse (text, depth - 1));
        }
    }

    // Enough of them are still documents for this to say something.
    EXPECT_GT (read, 2000);
}
