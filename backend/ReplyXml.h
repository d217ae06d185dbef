/*
    Reading the backend's XML replies: element names match in any letter
    case, and an element's value is all the text inside it. Numbers in those
    texts are read by NumberReader.

    The framework's own name tests accept a case mismatch but assert on it in
    debug builds, since XML names are case-sensitive; the backend's names are
    not, so they are compared here.
*/
#pragma once

#include <juce_core/juce_core.h>

class ReplyXml
{
public:
    /** True when the element's tag equals the name, letter case ignored. */
    static bool hasTag (const juce::XmlElement& element, const juce::String& name);

    /** The first child element with that name, letter case ignored, or nullptr. */
    static juce::XmlElement* findChild (const juce::XmlElement& parent, const juce::String& name);

    /** All the text inside the first child of that name, or the fallback when there is none. */
    static juce::String childText (const juce::XmlElement& parent, const juce::String& name,
                                   const juce::String& fallback = {});

private:
    ReplyXml() = delete;
};
