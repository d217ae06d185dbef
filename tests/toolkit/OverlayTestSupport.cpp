#include "OverlayTestSupport.h"

#include "MessagePump.h"

namespace toolkittest
{

OverlayWindow::OverlayWindow (CV_GraphicThemes& registry, juce::LookAndFeel* lookAndFeel, int width, int height)
    : CV_Component ("Overlay Window", registry)
{
    setLookAndFeel (lookAndFeel);
    setWantsKeyboardFocus (true);
    setBounds (40, 40, width, height);
    addToDesktop (0);
    setVisible (true);
    toFront (true);
    mouse = std::make_unique<MouseDriver> (*this);
    testsupport::pumpMessages (20);
}

OverlayWindow::~OverlayWindow()
{
    removeFromDesktop();
    setLookAndFeel (nullptr);
}

bool OverlayWindow::waitForDisplayFocus()
{
    auto* peer = getPeer();
    return peer != nullptr && testsupport::pumpUntil ([peer] { return peer->isFocused(); }, 3000);
}

bool OverlayWindow::keyPressed (const juce::KeyPress& key)
{
    keysReached.add (key.getTextDescription());
    return true;
}

void OverlayWindow::click (juce::Component& component, std::optional<juce::Point<int>> position)
{
    clickAt (getLocalPoint (&component, position.value_or (component.getLocalBounds().getCentre())));
}

void OverlayWindow::clickAt (juce::Point<int> position)
{
    mouse->click (position.toFloat());
    testsupport::pumpMessages (10);
}

bool OverlayWindow::pressKey (juce::Component& component, const juce::KeyPress& key)
{
    // Focused and typed into in one go: the framework may still hand the
    // focus back to the window when a late focus event of the display comes
    // in while messages are pumped.
    component.grabKeyboardFocus();
    auto* peer = getPeer();

    if (peer == nullptr || ! component.hasKeyboardFocus (true))
        return false;

    peer->handleKeyPress (key);
    return true;
}

//==============================================================================
std::unique_ptr<juce::Component> makeContent (int width, int height, const juce::String& name)
{
    auto content = std::make_unique<juce::Component> (name);
    content->setSize (width, height);
    return content;
}

void writeScreenshot (const juce::Image& image, const juce::String& name)
{
    const auto file = juce::File (QUILLET_SCREENSHOT_FOLDER).getChildFile (name + ".png");
    file.deleteFile();

    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
}

} // namespace toolkittest
