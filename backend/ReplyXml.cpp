#include "ReplyXml.h"

bool ReplyXml::hasTag (const juce::XmlElement& element, const juce::String& name)
{
    // Every product item's fields are matched here, thousands in a large
    // catalogue. Names are plain ASCII nearly always: those are compared a
    // byte at a time with only A-Z folded, and a name with any other
    // character is left to the framework's comparison.
    const auto& tag = element.getTagName();
    auto* a = tag.toRawUTF8();
    auto* b = name.toRawUTF8();

    for (;; ++a, ++b)
    {
        auto ca = (unsigned char) *a;
        auto cb = (unsigned char) *b;

        if (ca >= 0x80 || cb >= 0x80)
            return tag.equalsIgnoreCase (name);

        if (ca >= 'A' && ca <= 'Z')  ca = (unsigned char) (ca + ('a' - 'A'));
        if (cb >= 'A' && cb <= 'Z')  cb = (unsigned char) (cb + ('a' - 'A'));

        if (ca != cb)
            return false;

        if (ca == 0)
            return true;
    }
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
