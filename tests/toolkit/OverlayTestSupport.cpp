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
    mouse = std::make_unique<testsupport::MouseDriver> (*this);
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

    // Tab goes on to the framework, which moves the focus with it, as it
    // does in the program's window.
    return ! key.isKeyCode (juce::KeyPress::tabKey);
}

void OverlayWindow::click (juce::Component& component, std::optional<juce::Point<int>> position)
{
    clickAt (getLocalPoint (&component, position.value_or (component.getLocalBounds().getCentre())));
}

void OverlayWindow::hover (juce::Component& component)
{
    // The framework asks the display where the pointer is: it moves there too.
    const auto position = getLocalPoint (&component, component.getLocalBounds().getCentre()).toFloat();
    juce::Desktop::setMousePosition (localPointToGlobal (position).roundToInt());

    if (auto* peer = getPeer())
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, {},
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                juce::Time::currentTimeMillis());

    testsupport::pumpMessages (20);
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
void PresenterTest::SetUp()
{
    WidgetTest::SetUp();
    window = std::make_unique<OverlayWindow> (*registry, lookAndFeel.get());
    ASSERT_TRUE (window->waitForDisplayFocus());
    presenter = std::make_unique<CV_CalloutPresenter> (*window);
    presenter->addListener (&recorder);
}

void PresenterTest::TearDown()
{
    presenter.reset();
    testsupport::pumpMessages (10);
    window.reset();
    WidgetTest::TearDown();
}

juce::String PresenterTest::takeEvents()
{
    testsupport::pumpMessages (20);
    const auto events = recorder.events.joinIntoString (" ");
    recorder.events.clear();
    return events;
}

//==============================================================================
std::unique_ptr<juce::Component> makeContent (int width, int height, const juce::String& name)
{
    auto content = std::make_unique<juce::Component> (name);
    content->setSize (width, height);
    return content;
}

} // namespace toolkittest
