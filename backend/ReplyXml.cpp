#include "ReplyXml.h"

#include <limits>

bool ReplyXml::hasTag (const juce::XmlElement& element, const juce::String& name)
{
    return element.getTagName().equalsIgnoreCase (name);
}

juce::XmlElement* ReplyXml::findChild (const juce::XmlElement& parent, const juce::String& name)
{
    for (auto* child : parent.getChildIterator())
        if (hasTag (*child, name))
            return child;

    return nullptr;
}

juce::String ReplyXml::childText (const juce::XmlElement& parent, const juce::String& name, const juce::String& fallback)
{
    if (auto* child = findChild (parent, name))
        return child->getAllSubText();

    return fallback;
}

int ReplyXml::readInteger (const juce::String& text)
{
    auto p = text.getCharPointer().findEndOfWhitespace();
    const auto negative = *p == '-';

    if (*p == '-' || *p == '+')
        ++p;

    constexpr auto limit = (juce::int64) std::numeric_limits<int>::max() + 1;
    juce::int64 value = 0;

    for (; *p >= '0' && *p <= '9'; ++p)
        value = juce::jmin (limit, value * 10 + (juce::int64) (*p - '0'));

    value = negative ? -value : juce::jmin (value, limit - 1);
    return (int) value;
}
