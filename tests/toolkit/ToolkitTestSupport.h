/*
    Helpers shared by the toolkit's tests: sample themes with every colour id,
    a fixture with a registry holding them, a window for keyboard-focus
    tests, a logger that keeps what is written to it, and pixel helpers.
    Pictures are served over HTTP by the fake backend.
*/
#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "CV_Component.h"
#include "CV_GraphicThemes.h"
#include "IsolatedFolders.h"

namespace toolkittest
{

/** A theme of the given name with a colour for every theme colour id, each
    derived from the base so that two themes never share a colour.
*/
std::unique_ptr<CV_GraphicThemes::Theme> makeTheme (const juce::String& name, juce::Colour base);

std::unique_ptr<CV_GraphicThemes::Theme> makeBrightTheme();
std::unique_ptr<CV_GraphicThemes::Theme> makeDarkTheme();

/** Every theme colour id, in a fixed order. */
const juce::StringArray& allColourIds();

/** A registry on the given folders holding the bright and the dark theme,
    neither of them current.
*/
std::unique_ptr<CV_GraphicThemes> makeRegistry (const juce::File& imagesCacheFolder, const juce::File& languagesFolder);

//==============================================================================
/** Isolated folders and a registry of both sample themes, with its images
    cache in "cache" and its translations in "Languages" under the test's home.
    The registry goes before the folders do.
*/
class ThemedTest : public testsupport::IsolatedFolders
{
protected:
    void SetUp() override;
    void TearDown() override;

    juce::File cacheFolder;
    std::unique_ptr<CV_GraphicThemes> registry;
};

//==============================================================================
/** A window on the desktop, brought to the front, holding two accessible
    themed fields side by side. It leaves the desktop when destroyed.
*/
class FocusWindow : public CV_Component
{
public:
    /** The look-and-feel, when given, is the window's from before its fields are added. */
    explicit FocusWindow (CV_GraphicThemes& registry, juce::LookAndFeel* lookAndFeel = nullptr);
    ~FocusWindow() override;

    /** Moves the keyboard focus to the component and waits until it has it;
        false when the display gives none in time.
    */
    static bool giveFocusTo (juce::Component& component);

    CV_Component field, other;
};

//==============================================================================
/** Becomes the framework's logger for its lifetime and keeps every line. */
class CapturingLogger : public juce::Logger
{
public:
    CapturingLogger();
    ~CapturingLogger() override;

    juce::StringArray getLines() const;
    int count (const juce::String& line) const;

private:
    void logMessage (const juce::String& message) override;

    juce::Logger* previous;
    mutable juce::CriticalSection lock;
    juce::StringArray lines;
};

//==============================================================================
/** A small PNG picture of one colour. */
juce::MemoryBlock makePng (int width, int height, juce::Colour colour);

/** Writes such a picture into the file; false when it cannot be written. */
bool writePng (const juce::File& file, int width, int height, juce::Colour colour);

/** The smallest rectangle holding every pixel whose alpha exceeds the threshold. */
juce::Rectangle<int> opaqueBounds (const juce::Image& image, juce::uint8 alphaThreshold = 0);

/** Sets or clears the file system's immutable flag, which keeps even root
    from removing the file; false where the file system has no such flag.
*/
bool setImmutable (const juce::File& file, bool immutable);

/** Writes the picture as the PNG "name.png" into the build folder, for a person to look at. */
void writeScreenshot (const juce::Image& image, const juce::String& name);

} // namespace toolkittest
