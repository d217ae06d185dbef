#include "SafeXml.h"
#include "XmlDepthScanner.h"

std::unique_ptr<juce::XmlElement> SafeXml::parse (const juce::String& text)
{
    if (! XmlDepthScanner::isSafeToParse (text, maxDepth))
        return {};

    return juce::parseXML (text);
}
