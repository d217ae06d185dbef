/*
    A tree printed in full, for tests that compare what two XML readers
    make of the same text.
*/
#pragma once

#include <juce_core/juce_core.h>

namespace apitest
{
    /** Every element, attribute and text element in order, so that two
        trees print alike only when they are alike.
    */
    inline juce::String dump (const juce::XmlElement* e)
    {
        if (e == nullptr)
            return "(none)";

        if (e->isTextElement())
            return "text[" + e->getText() + "]";

        juce::String s ("<" + e->getTagName());

        for (int i = 0; i < e->getNumAttributes(); ++i)
            s << " " << e->getAttributeName (i) << "=[" << e->getAttributeValue (i) << "]";

        s << ">";

        for (auto* child : e->getChildIterator())
            s << dump (child);

        return s + "</" + e->getTagName() + ">";
    }
}
