#include "ReplyXml.h"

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
