/*
    Draws the overlays in each theme and writes PNGs into the build folder,
    for a person to look at: a call-out pointing at its button, each kind
    of message box, and the page frame with its side panel open.
*/
#include "CV_Constants.h"
#include "CV_Fonts.h"
#include "CV_FormattedText.h"
#include "CV_Label.h"
#include "CV_ListPanelItem.h"
#include "CV_PageFrame.h"
#include "CV_PopupMenu.h"
#include "CV_SimpleMessageBox.h"
#include "CV_TextButton.h"
#include "CV_TwoOptionMessageBox.h"
#include "CV_WaitingMessageBox.h"
#include "MessagePump.h"
#include "OverlayTestSupport.h"

using namespace toolkittest;

namespace
{
    /** A block of themed text standing for a page, a header or a panel. */
    class SamplePart : public CV_Component
    {
    public:
        // The text child is named after the part with " Text" added, so screenshots and child
        // lookups can tell the parts' texts apart.
        SamplePart (const juce::String& name, const juce::String& text, const juce::String& backgroundId, CV_GraphicThemes& registry)
            : CV_Component (name, registry), background (backgroundId), words (name + " Text", registry)
        {
            addAndMakeVisible (words);
            sampleText = text;
            // Comes after sampleText is set, because themeChanged builds the text from it; called
            // earlier, the part would show empty text until the next theme switch.
            applyCurrentTheme();
        }

        // The text is rebuilt with the theme's main label colour each time, so unlike a message
        // box's message, it follows theme switches.
        void themeChanged (CV_GraphicThemes& registry, CV_GraphicThemes::Theme* theme) override
        {
            words.setText ({ CV_FormattedText::makeTextInfo (sampleText, registry.getColour (ThemeIds::labelMainColour), CV_Fonts::regular) });
            CV_Component::themeChanged (registry, theme);
        }

        // The background id is looked up at paint time, so each part repaints in the theme current
        // then.
        void paint (juce::Graphics& g) override     { g.fillAll (themes.getColour (background)); }
        // The text keeps a 20-pixel margin from the part's edges.
        void resized() override                     { words.setBounds (getLocalBounds().reduced (20)); }

    private:
        juce::String background, sampleText;
        CV_FormattedText words;
    };

    /** Stands for the account call-out: a name and a button. */
    class AccountSample : public CV_Component
    {
    public:
        // The name label's colour is taken once, from the theme current at construction.
        explicit AccountSample (CV_GraphicThemes& registry)
            : CV_Component ("Account Callout", registry),
              name ("Ada Lovelace", CV_Label::makeLargeStyle (registry.getColour (ThemeIds::labelMainColour),
                                                              juce::Justification::centred, CV_Fonts::bold), "Name Label")
        {
            addAndMakeVisible (name);
            addAndMakeVisible (logOut);
            // A fixed size, so the call-out is laid out around a known 300 by 140 content.
            setSize (300, 140);
        }

        // Paints nothing, so wherever its children do not draw, whatever lies behind the content
        // shows through.
        void paint (juce::Graphics&) override {}

        void resized() override
        {
            name.setBounds (20, 20, 260, 30);
            // (300 - 180) / 2 = 60 centres the 180-wide button.
            logOut.setBounds (60, 75, 180, 40);
        }

        CV_Label name;
        CV_TextButton logOut { "Log Out", "Log Out Button" };
    };

    class OverlayScreenshotTest : public WidgetTest
    {
    protected:
        void SetUp() override
        {
            WidgetTest::SetUp();
            // A 900 by 640 window on the desktop, under the fixture's look-and-feel.
            window = std::make_unique<OverlayWindow> (*registry, lookAndFeel.get(), 900, 640);
            page = std::make_unique<SamplePart> ("Page", "Corvane Quillet installs, updates and uninstalls your instruments.",
                                                 ThemeIds::windowBackgroundColour, *registry);
            window->addAndMakeVisible (*page);
            // The page fills the window, so any pixel not covered by an overlay shows the window
            // background colour.
            page->setBounds (window->getLocalBounds());
            presenter = std::make_unique<CV_CalloutPresenter> (*window);
        }

        void TearDown() override
        {
            // The presenter goes first, then pending messages are delivered while the page and
            // window still exist; only then are those two destroyed.
            presenter.reset();
            testsupport::pumpMessages (10);
            page.reset();
            window.reset();
            WidgetTest::TearDown();
        }

        /** The window with whatever it shows, written under the name and the theme's. */
        juce::Image shoot (const juce::String& name, const juce::String& theme)
        {
            auto image = snapshot (*window);
            // The file name is the prefix, the shot's name and the theme id in lower case, so each
            // theme's shots sit side by side.
            writeScreenshot (image, "overlays-" + name + "-" + theme.toLowerCase());
            return image;
        }

        /** The page's background dimmed by the overlay of the given colour. */
        juce::Colour dimmed (juce::Colour overlay) const
        {
            // The colour an overlay gives when composed over the page's background; near() then
            // allows for rounding.
            return composed (registry->getColour (ThemeIds::windowBackgroundColour), overlay);
        }

        std::unique_ptr<OverlayWindow> window;
        std::unique_ptr<SamplePart> page;
        std::unique_ptr<CV_CalloutPresenter> presenter;
    };
}

TEST_F (OverlayScreenshotTest, CalloutAndMessageBoxesInEachTheme)
{
    CV_TextButton accountButton ("Account", "Account Button");
    window->addAndMakeVisible (accountButton);
    // Near the window's top right corner, so the call-out opens away from the sample points at
    // (20, 600).
    accountButton.setBounds (700, 20, 160, 40);

    for (const auto& theme : { ThemeIds::bright, ThemeIds::dark })
    {
        SCOPED_TRACE (theme);
        registry->setTheme (theme);
        const auto boxBackground = registry->getColour (ThemeIds::calloutBoxBackgroundColour);

        presenter->showCallout (new AccountSample (*registry), &accountButton);
        auto image = shoot ("callout", theme);
        // The bottom left corner lies far from the call-out, so only the dimmed page is there.
        EXPECT_TRUE (near (image.getPixelAt (20, 600), dimmed (CV_CalloutPresenter::overlayColour)));
        const auto inBox = presenter->getShownComponent()->getBounds().getCentre();
        // A point 60 pixels below the centre of the shown component is expected to be the theme's
        // box background.
        EXPECT_TRUE (near (image.getPixelAt (inBox.x, inBox.y + 60), boxBackground));

        // A product's menu, the pointer over its first entry.
        auto* menu = new CV_PopupMenu (*registry);
        menu->addHeader ("Alpha");
        menu->addItem ("Open", [] {});
        menu->addSeparator();
        menu->addItem ("Manual", [] {});
        // Added with an empty callback, unlike the other entries.
        menu->addItem ("Release Notes", {});
        menu->addSeparator();
        menu->addItemWithColour ("Uninstall", registry->getColour (ThemeIds::labelErrorColour), [] {});
        menu->addItemWithColour ("Reinstall", registry->getColour (ThemeIds::labelErrorColour), [] {});
        presenter->showMenuList (accountButton, menu);
        // Moves the pointer over the item at index 2, so that the menu draws that item as hovered.
        window->hover (*menu->panel.getItem (2));
        image = shoot ("menu", theme);
        EXPECT_TRUE (near (image.getPixelAt (20, 600), dimmed (CV_CalloutPresenter::overlayColour)));

        // The entry under the pointer is shaded, the others are not.
        const auto leftOf = [&] (int index)
        {
            // Four pixels in from the item's left edge and 20 down, mapped into window coordinates
            // because the image is of the whole window.
            const auto point = window->getLocalPoint (menu->panel.getItem (index), juce::Point<int> (4, 20));
            return image.getPixelAt (point.x, point.y);
        };
        // The hovered item must differ from an unhovered one by more than the tolerance of 4,
        // while two unhovered items must match exactly.
        EXPECT_FALSE (near (leftOf (2), leftOf (4), 4));
        EXPECT_EQ (leftOf (4), leftOf (7));
        // Moves the pointer onto the page, away from the menu, before the message boxes are shown.
        window->hover (*page);

        // Pairs each box's shot name with a call that shows it, so one loop shoots and checks all
        // three kinds the same way.
        const std::pair<juce::String, std::function<void()>> boxes[] =
        {
            { "simple-box", [&] { presenter->showSimpleMessageBox (new CV_SimpleMessageBox ("Log Out",
                                      "There are actions in progress.\nPlease wait the completion before Log Out", "Got it!", *registry), {}); } },
            { "two-option-box", [&] { presenter->showTwoOptionMessageBox (new CV_TwoOptionMessageBox ("Reinstall",
                                      "Reinstall the selected instruments in the new folders?", "Apply", "Cancel", *registry), {}, {}); } },
            { "waiting-box", [&] { presenter->showWaitingMessageBox (new CV_WaitingMessageBox ("Update Available",
                                      "Updating Corvane Quillet", *registry)); } },
        };

        for (const auto& [name, showBox] : boxes)
        {
            SCOPED_TRACE (name);
            showBox();
            image = shoot (name, theme);
            EXPECT_TRUE (near (image.getPixelAt (20, 20), dimmed (CV_CalloutPresenter::overlayColour)));
            // x = 450 is the window's middle; 320 - 150 is the top edge of a 300-tall box centred
            // in the 640-tall window, and 10 pixels further down lies inside the box's 16-pixel
            // margin, where only the background is drawn.
            EXPECT_TRUE (near (image.getPixelAt (450, 320 - 150 + 10), boxBackground));
        }

        // Clears the last box before the next theme shows its own call-out.
        presenter->hideCurrentCallout();
    }

    // Detaches the local button before it goes out of scope, while the window lives on until
    // TearDown.
    window->removeChildComponent (&accountButton);
}

TEST_F (OverlayScreenshotTest, PageFrameWithItsSidePanelOpenInEachTheme)
{
    SamplePart header ("Header", "Header", ThemeIds::calloutBoxBackgroundColour, *registry);
    SamplePart menu ("Main Menu", "Main Menu: General, Accessibility, Formats and Folders, About",
                     ThemeIds::calloutBoxBackgroundColour, *registry);
    CV_PageFrame frame (*registry);
    window->addAndMakeVisible (frame);
    frame.setBounds (window->getLocalBounds());
    frame.setHeader (&header);
    // false keeps the header shown above the page.
    frame.setContent (page.get(), false);
    frame.setSidePanel (&menu);

    frame.showSidePanel();
    // Waits on the frame's own timer until the slide has ended, so the screenshots show the panel
    // fully open.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! frame.isSliding(); }, 3000));

    for (const auto& theme : { ThemeIds::bright, ThemeIds::dark })
    {
        SCOPED_TRACE (theme);
        registry->setTheme (theme);
        const auto image = shoot ("page-frame", theme);

        // (20, 600) lies left of the open panel, where the frame's overlay dims the page.
        EXPECT_TRUE (near (image.getPixelAt (20, 600), dimmed (CV_PageFrame::overlayColour)));
        // (880, 620) lies inside the panel, which fills the right part of the window, so it shows
        // the menu part's box background.
        EXPECT_TRUE (near (image.getPixelAt (880, 620), registry->getColour (ThemeIds::calloutBoxBackgroundColour)));
    }

    // Detaches the local frame before it goes out of scope.
    window->removeChildComponent (&frame);
}
