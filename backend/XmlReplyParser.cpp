#include "XmlReplyParser.h"
#include "ParallelTurns.h"
#include "XmlTreeBuilder.h"

#include <algorithm>
#include <string_view>
#include <thread>
#include <vector>

namespace
{
    // Below these a list is built faster than threads start.
    constexpr size_t smallestSplitReply = 128 * 1024;
    constexpr size_t fewestItemsPerSlice = 64;

    /** Where the longest list near the root lies: the content of one element
        of the first two levels, and where each of its child elements starts.
    */
    struct LongList
    {
        size_t contentStart = 0, contentEnd = 0;
        std::vector<size_t> childStarts;
        int depth = 0;   // the list element's: 1 for the root
    };

    /* A quick look over the text for the longest list, without reading it:
       comments, CDATA sections, processing instructions and quoted attribute
       values are stepped over so that no '<' inside them is taken for a tag.
       It may be wrong about a malformed text; the slices cut from its answer
       are each checked by the parser, and a wrong cut fails there.
    */
    LongList findLongList (std::string_view text)
    {
        struct Level { size_t contentStart = 0; std::vector<size_t> childStarts; };

        LongList longest;
        Level levels[2];
        int depth = 0;
        size_t i = 0;

        const auto skipPast = [&text] (size_t from, std::string_view end)
        {
            const auto at = text.find (end, from);
            return at == std::string_view::npos ? at : at + end.size();
        };

        while ((i = text.find ('<', i)) != std::string_view::npos)
        {
            const auto rest = text.substr (i);

            if (rest.substr (0, 4) == "<!--")            i = skipPast (i + 4, "-->");
            else if (rest.substr (0, 9) == "<![CDATA[")  i = skipPast (i + 9, "]]>");
            else if (rest.substr (0, 2) == "<?")         i = skipPast (i + 2, "?>");
            else if (rest.substr (0, 2) == "<!")         return {};   // a document type declaration
            else if (rest.substr (0, 2) == "</")
            {
                if (depth >= 1 && depth <= 2 && levels[depth - 1].childStarts.size() > longest.childStarts.size())
                    longest = { levels[depth - 1].contentStart, i, std::move (levels[depth - 1].childStarts), depth };

                if (--depth < 0)
                    return {};

                i = skipPast (i + 2, ">");
            }
            else
            {
                auto end = i + 1;

                while (end < text.size() && text[end] != '>')
                {
                    if (text[end] == '"' || text[end] == '\'')
                    {
                        end = text.find (text[end], end + 1);

                        if (end == std::string_view::npos)
                            return {};
                    }

                    ++end;
                }

                if (end >= text.size())
                    return {};

                if (depth >= 1 && depth <= 2)
                    levels[depth - 1].childStarts.push_back (i);

                if (text[end - 1] != '/' && ++depth <= 2)
                    levels[depth - 1] = { end + 1, {} };

                i = end + 1;
            }

            if (i == std::string_view::npos)
                return {};
        }

        return longest;
    }

    // Every text is fed to expat as whole as it comes: expat 2.5 reparses a
    // token cut across small pieces from its start each time.
    std::unique_ptr<juce::XmlElement> parseWhole (std::string_view text, XmlTreeBudget& budget)
    {
        XmlTreeBuilder builder (SafeXml::maxDepth, &budget);
        builder.feed (text.data(), text.size());
        return builder.finish();
    }

    /** The elements of a list's stretch, read inside an element of their own
        that stands for the list's, so that they are held to the depth they
        have in the whole reply.
    */
    std::unique_ptr<juce::XmlElement> parseSlice (std::string_view slice, int listDepth, XmlTreeBudget& budget)
    {
        XmlTreeBuilder builder (SafeXml::maxDepth - (listDepth - 1), &budget);
        builder.feed ("<slice>", 7);
        builder.feed (slice.data(), slice.size());
        builder.feed ("</slice>", 8);
        return builder.finish();
    }

    /* The reply without the list's content, with the list's element kept
       open in between so that it can be found afterwards.
    */
    std::unique_ptr<juce::XmlElement> parseAround (std::string_view text, const LongList& list, juce::XmlElement*& listElement,
                                                   XmlTreeBudget& budget)
    {
        XmlTreeBuilder builder (SafeXml::maxDepth, &budget);
        builder.feed (text.data(), list.contentStart);
        listElement = builder.getEmptyOpenElement();

        if (listElement == nullptr)
            return {};

        builder.feed (text.data() + list.contentEnd, text.size() - list.contentEnd);
        return builder.finish();
    }
}

std::unique_ptr<juce::XmlElement> XmlReplyParser::parse (const void* data, size_t size, int maxThreads)
{
    XmlTreeBudget budget (SafeXml::maxTreeBytes);
    return parse (data, size, budget, maxThreads);
}

std::unique_ptr<juce::XmlElement> XmlReplyParser::parse (const void* data, size_t size, XmlTreeBudget& budget, int maxThreads)
{
    const std::string_view text (static_cast<const char*> (data), size);

    const auto numThreads = (size_t) std::min (maxThreads, (int) std::max (1u, std::thread::hardware_concurrency()));

    if (size < smallestSplitReply || numThreads < 2)
        return parseWhole (text, budget);

    auto list = findLongList (text);
    const auto numSlices = std::min (numThreads, list.childStarts.size() / fewestItemsPerSlice);

    if (numSlices < 2)
        return parseWhole (text, budget);

    // Slices start at an item's '<'; the first takes whatever precedes the
    // first item, the last whatever follows the last.
    std::vector<std::string_view> slices;

    for (size_t k = 0; k < numSlices; ++k)
    {
        const auto from = k == 0 ? list.contentStart : list.childStarts[k * list.childStarts.size() / numSlices];
        const auto to = k + 1 == numSlices ? list.contentEnd : list.childStarts[(k + 1) * list.childStarts.size() / numSlices];
        slices.push_back (text.substr (from, to - from));
    }

    // A slice a turn; the first turn also reads the rest of the reply.
    std::vector<std::unique_ptr<juce::XmlElement>> parsed (numSlices);
    std::unique_ptr<juce::XmlElement> root;
    juce::XmlElement* listElement = nullptr;

    ParallelTurns::run (numSlices, [&] (size_t turn)
    {
        parsed[turn] = parseSlice (slices[turn], list.depth, budget);

        if (turn == 0)
            root = parseAround (text, list, listElement, budget);
    });

    if (budget.wasExceeded())
        return {};

    // A cut in the wrong place: read in one pass, refused if malformed,
    // once what the slices built is freed, with the whole budget again.
    if (root == nullptr || std::any_of (parsed.begin(), parsed.end(), [] (auto& p) { return p == nullptr; }))
    {
        parsed.clear();
        root.reset();

        XmlTreeBudget again (budget.getSize());
        auto whole = parseWhole (text, again);

        if (again.wasExceeded())
            budget.markExceeded();

        return whole;
    }

    // Linked in last first: prepending is the list's only cheap insertion.
    for (auto k = numSlices; k-- > 0;)
    {
        std::vector<juce::XmlElement*> items;

        while (auto* item = parsed[k]->getFirstChildElement())
        {
            parsed[k]->removeChildElement (item, false);
            items.push_back (item);
        }

        for (auto it = items.rbegin(); it != items.rend(); ++it)
            listElement->prependChildElement (*it);
    }

    return root;
}
