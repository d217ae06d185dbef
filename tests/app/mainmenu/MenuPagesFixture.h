/*
    What the tests of the main menu's pages share: isolated folders, a theme
    registry with the application's look-and-feel and its two themes, a
    host window that gives a page that look-and-feel, the account
    placeholder picture put into the images cache, a check that a page's
    layout never gives a component a negative size, and screenshots written
    beside the test program.
*/
#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "AppTestPictures.h"
#include "CVQ_LookAndFeel.h"
#include "CV_Constants.h"
#include "IsolatedFolders.h"
#include "MessagePump.h"

namespace menupagestest
{

/** The registry and the application look-and-feel on the bright theme; the
    portal and the avatar service point at loopback, where nothing answers.
*/
class MenuPageTest : public testsupport::IsolatedFolders
{
protected:
    void SetUp() override;
    void TearDown() override;

    /** Puts a generated picture into the images cache as the account placeholder. */
    juce::Image cachePlaceholderPicture();

    std::unique_ptr<CV_GraphicThemes> registry;
    std::unique_ptr<CVQ_LookAndFeel> lookAndFeel;

    static constexpr const char* portalUrl = "https://portal.quillet.test";
};

//==============================================================================
/** A window that holds one page at (0, 0) under the given look-and-feel,
    optionally on the desktop.
*/
class PageHost : public juce::Component
{
public:
    PageHost (juce::Component& page, juce::LookAndFeel& lookAndFeel, int width, int height);
    ~PageHost() override;

    /** Resizes the page (and the host around it). */
    void setPageSize (int width, int height);

    void paint (juce::Graphics&) override;

private:
    juce::Component& page;
};

//==============================================================================
/** Every descendant's bounds, with the path of names that leads to it, when
    one has a negative width or height.
*/
juce::StringArray findNegativeSizes (juce::Component& root);

/** The direct children of the component that stick out of it. */
juce::StringArray findChildrenOutside (juce::Component& parent);

/** The component drawn with its children into an image of its size. */
juce::Image snapshot (juce::Component& component);

using apptest::countNear;
using apptest::writeScreenshot;

/** True when the component is a child of the parent, directly. */
inline bool isChildOf (const juce::Component& child, const juce::Component& parent)
{
    return child.getParentComponent() == &parent;
}

} // namespace menupagestest

namespace juce
{
    inline void PrintTo (const Colour& colour, std::ostream* os)       { *os << colour.toDisplayString (true); }
    inline void PrintTo (const Rectangle<int>& area, std::ostream* os) { *os << area.toString(); }
}
