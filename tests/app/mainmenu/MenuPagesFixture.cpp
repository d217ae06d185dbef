/*
 * Shared parts for page tests: a fixture that sets the environment and builds a theme registry and
 * look-and-feel inside the isolated home folder, a host that holds one page at a fixed size on a
 * magenta background, and helpers that list children with negative sizes or lying outside their
 * parent and take snapshots. The registry must outlive the look-and-feel built from it.
 */
#include "MenuPagesFixture.h"

namespace menupagestest
{

void MenuPageTest::SetUp()
{
    IsolatedFolders::SetUp();
    // Set before the registry is built.
    environment.set ("QUILLET_PORTAL_URL", portalUrl);
    environment.set ("QUILLET_AVATAR_URL", "http://127.0.0.1:9/");
    registry = std::make_unique<CV_GraphicThemes> (home.getChildFile ("cache"), home.getChildFile ("Languages"));
    lookAndFeel = std::make_unique<CVQ_LookAndFeel> (*registry);
    // A fresh registry starts on the bright theme.
    ASSERT_EQ (registry->getCurrentThemeName(), ThemeIds::bright);
}

void MenuPageTest::TearDown()
{
    // Reset before the registry it was built from.
    lookAndFeel.reset();
    registry.reset();
    IsolatedFolders::TearDown();
}

juce::Image MenuPageTest::cachePlaceholderPicture()
{
    // Draws a 64 by 64 picture, stores it as PNG in the images cache under the placeholder's name
    // and returns what the cache gives back.
    juce::Image picture (juce::Image::ARGB, 64, 64, true);
    {
        juce::Graphics g (picture);
        g.fillAll (juce::Colour (0xff8899aa));
        g.setColour (juce::Colour (0xffddeeff));
        g.fillEllipse (20.0f, 10.0f, 24.0f, 24.0f);
        g.fillEllipse (8.0f, 38.0f, 48.0f, 40.0f);
    }

    juce::MemoryOutputStream png;
    juce::PNGImageFormat().writeImageToStream (picture, png);
    return registry->imagesCache.store (AccountPlaceholder::imageName, "png", png.getMemoryBlock());
}

//==============================================================================
PageHost::PageHost (juce::Component& pageToHold, juce::LookAndFeel& lookAndFeel, int width, int height)
    : page (pageToHold)
{
    // Magenta shows through wherever the page leaves pixels unpainted.
    setLookAndFeel (&lookAndFeel);
    setOpaque (true);
    addAndMakeVisible (page);
    setPageSize (width, height);
}

PageHost::~PageHost()
{
    // The page is detached, not deleted: the host does not own it.
    removeChildComponent (&page);
    setLookAndFeel (nullptr);
}

void PageHost::setPageSize (int width, int height)
{
    setSize (width, height);
    // The page covers the host exactly.
    page.setBounds (0, 0, width, height);
}

void PageHost::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::magenta);
}

//==============================================================================
namespace
{
    // Depth first; the path joins names with "/" and writes unnamed children as "(unnamed)".
    void collectNegativeSizes (juce::Component& component, const juce::String& path, juce::StringArray& found)
    {
        for (auto* child : component.getChildren())
        {
            const auto childPath = path + "/" + (child->getName().isNotEmpty() ? child->getName() : juce::String ("(unnamed)"));

            if (child->getWidth() < 0 || child->getHeight() < 0)
                found.add (childPath + " " + child->getBounds().toString());

            collectNegativeSizes (*child, childPath, found);
        }
    }
}

juce::StringArray findNegativeSizes (juce::Component& root)
{
    juce::StringArray found;
    collectNegativeSizes (root, root.getName(), found);
    return found;
}

juce::StringArray findChildrenOutside (juce::Component& parent)
{
    juce::StringArray found;

    // Children with empty bounds are skipped, so one at zero size is never reported.
    for (auto* child : parent.getChildren())
        if (! child->getBounds().isEmpty() && ! parent.getLocalBounds().contains (child->getBounds()))
            found.add (child->getName() + " " + child->getBounds().toString());

    return found;
}

juce::Image snapshot (juce::Component& component)
{
    // Clipped to the component, at scale 1.
    return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
}

} // namespace menupagestest
