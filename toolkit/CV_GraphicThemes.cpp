#include "CV_GraphicThemes.h"

#include "RegularFileReader.h"
#include "UserLanguage.h"

namespace
{
    // Far above any translation file: a few hundred short texts.
    constexpr size_t maxLanguageFileBytes = 1024 * 1024;
}

//==============================================================================
juce::Colour CV_GraphicThemes::Theme::getColour (const juce::String& colourId) const
{
    for (const auto& [id, colour] : colours)
        if (id == colourId)
            return colour;

    return juce::Colours::transparentBlack;
}

void CV_GraphicThemes::Theme::setColour (const juce::String& colourId, juce::Colour colour)
{
    for (const auto& pair : colours)
        if (pair.first == colourId)
            return;

    colours.emplace_back (colourId, colour);
}

//==============================================================================
CV_GraphicThemes::CV_GraphicThemes (const juce::File& imagesCacheFolder, const juce::File& languagesFolder)
{
    imagesCache.setFolder (imagesCacheFolder);
    loadLanguage (languagesFolder);
}

CV_GraphicThemes::~CV_GraphicThemes()
{
    // Every view and the look-and-feel must have left before the registry goes.
    jassert (listeners.isEmpty());
}

bool CV_GraphicThemes::addTheme (std::unique_ptr<Theme> theme)
{
    if (theme == nullptr)
        return false;

    for (auto* held : themes)
        if (held->name == theme->name)
            return false;

    themes.add (theme.release());
    return true;
}

void CV_GraphicThemes::setTheme (const juce::String& name)
{
    Theme* found = nullptr;

    for (auto* theme : themes)
    {
        if (theme->name == name)
        {
            found = theme;
            break;
        }
    }

    if (found == nullptr)
    {
        currentTheme = nullptr;
        return;
    }

    if (found == currentTheme)
        return;

    currentTheme = found;
    listeners.callLastFirst ([this, found] (Listener& l) { l.themeChanged (*this, found); });
}

juce::String CV_GraphicThemes::getCurrentThemeName() const
{
    return currentTheme != nullptr ? currentTheme->name : juce::String();
}

juce::Colour CV_GraphicThemes::getColour (const juce::String& colourId) const
{
    return currentTheme != nullptr ? currentTheme->getColour (colourId)
                                   : juce::Colours::transparentBlack;
}

juce::String CV_GraphicThemes::translate (const juce::String& text) const
{
    return translations != nullptr ? translations->translate (text) : text;
}

void CV_GraphicThemes::addListener (Listener* listener)
{
    listeners.add (listener);
}

void CV_GraphicThemes::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

//==============================================================================
void CV_GraphicThemes::ListenerSet::add (Listener* listener)
{
    if (listener != nullptr && positions.emplace (listener, order.size()).second)
        order.push_back (listener);
}

void CV_GraphicThemes::ListenerSet::remove (Listener* listener)
{
    const auto found = positions.find (listener);

    if (found == positions.end())
        return;

    order[found->second] = nullptr;
    positions.erase (found);
    ++numGaps;
    compactIfIdle();
}

void CV_GraphicThemes::ListenerSet::compactIfIdle()
{
    // Closing the gaps moves listeners: never while they are being told, and
    // only once gaps are half the list, so that the work stays constant per removal.
    if (callDepth > 0 || numGaps * 2 < order.size())
        return;

    order.erase (std::remove (order.begin(), order.end(), nullptr), order.end());

    for (size_t i = 0; i < order.size(); ++i)
        positions[order[i]] = i;

    numGaps = 0;
}

//==============================================================================
void CV_GraphicThemes::loadLanguage (const juce::File& languagesFolder)
{
    if (languagesFolder.getFullPathName().isEmpty() || ! languagesFolder.exists())
        languagesFolder.createDirectory();

    // The platform layer reads the locale variables; the framework's own query
    // gives a language name here and changes the process locale.
    const auto code = platform::UserLanguage::getLanguageCode();
    const auto file = languagesFolder.getChildFile (code).withFileExtension ("txt");

    if (languagesFolder.getFullPathName().isEmpty() || ! file.existsAsFile())
    {
        juce::Logger::writeToLog ("The selected language file doesn't exist");
        return;
    }

    juce::Logger::writeToLog ("Load language file: " + file.getFullPathName());

    // The folder is shared with every local user: only a regular file of a
    // sensible size is read, so that nothing put there (a FIFO would block
    // the read for ever) can stall the start.
    const auto text = platform::RegularFileReader::readText (file, maxLanguageFileBytes);

    if (! text.has_value())
    {
        juce::Logger::writeToLog ("The selected language file cannot be read");
        return;
    }

    translations = std::make_unique<juce::LocalisedStrings> (*text, true);
}
