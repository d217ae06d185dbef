/*
 * Checks the three message box kinds against the fixture's theme registry. It covers their names
 * and built size, the layout and order of their children, their texts and accessibility
 * descriptions, and their colours. It also checks how the layout gives way when a box is made too
 * small, that a theme switch recolours the title and spinner but leaves the message's colour
 * alone, that a registry with no current theme makes everything transparent, and that the waiting
 * box's spinner turns on its own. The fixture's helpers find children by name and read colours
 * from them, so each test compares strings and colours rather than pixels, apart from one
 * background pixel.
 */
#include "CV_Constants.h"
#include "CV_SimpleMessageBox.h"
#include "CV_TwoOptionMessageBox.h"
#include "CV_WaitingMessageBox.h"
#include "MessagePump.h"
#include "WidgetTestSupport.h"

using namespace toolkittest;

namespace
{
    class MessageBoxesTest : public WidgetTest
    {
    protected:
        /** The names of the box's children, in z-order, with their bounds. */
        static juce::String describeChildren (const juce::Component& box)
        {
            // One entry per child, in the order getChildren gives them, which is back to front;
            // the expected lists therefore also check z-order.
            juce::StringArray lines;

            for (auto* child : box.getChildren())
                lines.add (child->getName() + " " + child->getBounds().toString());

            // Joined with the same separator as join(), so an expected list and the real children
            // compare as single strings, and a failure shows the whole layout.
            return lines.joinIntoString (" | ");
        }

        static juce::String join (const juce::StringArray& lines)     { return lines.joinIntoString (" | "); }

        // The first direct child with exactly this name, or nullptr when there is none;
        // grandchildren are not searched.
        static juce::Component* child (const juce::Component& box, const juce::String& name)
        {
            for (auto* c : box.getChildren())
                if (c->getName() == name)
                    return c;

            return nullptr;
        }

        static juce::Colour titleColour (const juce::Component& box)
        {
            // findColour gives the label's own textColourId when one is set on it, and otherwise
            // looks further up, so the themed title colour is read back as it would be drawn.
            return child (box, "Title Label")->findColour (juce::Label::textColourId);
        }

        static juce::Colour messageColour (const juce::Component& box)
        {
            // The message child is expected to be a CV_FormattedText; its colour is taken from its
            // first attributed run, so only the start of the text is checked.
            auto* message = dynamic_cast<CV_FormattedText*> (child (box, "Message Text"));
            return message->attributedText.getAttribute (0).colour;
        }
    };
}

TEST_F (MessageBoxesTest, EachKindShowsItsTextsAndControlsLaidOutAtItsBuiltSize)
{
    // The main label colour of the current theme; the title, the message and the waiting spinner
    // are all expected to use it.
    const auto main = registry->getColour (ThemeIds::labelMainColour);

    CV_SimpleMessageBox simple ("Log Out", "There are actions in progress.", "Got it!", *registry);
    CV_TwoOptionMessageBox twoOptions ("Reinstall", "Reinstall every instrument?", "Apply", "Cancel", *registry);
    CV_WaitingMessageBox waiting ("Update Available", "Updating Corvane Quillet", *registry);

    struct Case { CV_MessageBox& box; juce::String name, title, message; juce::StringArray children; };

    // All three kinds share these bounds: a 500 by 300 box with a 16-pixel margin, so the inner
    // width is 468. The 25-tall title ends at 41, a 16 gap puts the message at 57, and the
    // 171-tall message ends at 228, leaving a 16 gap before the button row at 244.
    const juce::String title ("Title Label 16 16 468 25"), message ("Message Text 16 57 468 171");

    // A single button is centred: (500 - 180) / 2 = 160. The two-option box splits 468 into halves
    // of 234 and centres a button in each: option 2 on the left at 16 + 27 = 43, option 1 on the
    // right at 250 + 27 = 277. Its name is expected to be the same as the simple box's.
    for (const auto& c : { Case { simple, "Simple Message Box", "Log Out", "There are actions in progress.",
                                  { title, message, "Confirm Button 160 244 180 40" } },
                           Case { twoOptions, "Simple Message Box", "Reinstall", "Reinstall every instrument?",
                                  { title, message, "Option 1 Button 277 244 180 40", "Option 2 Button 43 244 180 40" } },
                           Case { waiting, "Waiting Message Box", "Update Available", "Updating Corvane Quillet",
                                  { title, message, "Icon Component 160 244 180 40" } } })
    {
        SCOPED_TRACE (c.title);
        EXPECT_EQ (c.box.getName(), c.name);
        // Each kind sizes itself on construction, with nobody calling setSize.
        EXPECT_EQ (c.box.getBounds(), juce::Rectangle<int> (0, 0, 500, 300));
        EXPECT_EQ (describeChildren (c.box), join (c.children));

        EXPECT_EQ (c.box.getTitleText(), c.title);
        EXPECT_EQ (c.box.getMessageText(), c.message);
        EXPECT_EQ (child (c.box, "Title Label")->getDescription(), c.title);
        EXPECT_EQ (child (c.box, "Message Text")->getDescription(), c.message);
        // Descriptions equal to the texts let assistive tools read out the title and message.
        EXPECT_TRUE (child (c.box, "Message Text")->isAccessible());

        EXPECT_EQ (titleColour (c.box), main);
        EXPECT_EQ (messageColour (c.box), main);
        // (4, 4) lies inside the 16-pixel margin where no child draws, so the pixel shows only the
        // box's own themed background.
        EXPECT_EQ (snapshot (c.box).getPixelAt (4, 4), registry->getColour (ThemeIds::calloutBoxBackgroundColour));
    }

    EXPECT_EQ (simple.confirmButton.getButtonText(), "Got it!");
    EXPECT_EQ (twoOptions.option1Button.getButtonText(), "Apply");
    EXPECT_EQ (twoOptions.option2Button.getButtonText(), "Cancel");
    EXPECT_EQ (waiting.getSpinner().getIconColour(), main);
}

TEST_F (MessageBoxesTest, ABoxTooSmallGivesUpTheMessageAndTheGapsFirst)
{
    CV_SimpleMessageBox simple ("Title", "Message", "Ok", *registry);
    // Leaves an inner area of 68 by 28 once the 16-pixel margins are taken off each side.
    simple.setSize (100, 60);

    // W = 68, H = 28: the title takes 25, the first gap 3, nothing is left
    // for the row, so the button hangs out of the box.
    EXPECT_EQ (describeChildren (simple), join ({ "Title Label 16 16 68 25",
                                                  "Message Text 16 44 68 0",
                                                  "Confirm Button -40 24 180 40" }));

    // An odd inner width leaves the left half, option 2's, one pixel wider.
    CV_TwoOptionMessageBox twoOptions ("Title", "Message", "Yes", "No", *registry);
    // Inner width 469 splits into 235 on the left and 234 on the right; both buttons still centre
    // with integer division, giving x = 43 and x = 278.
    twoOptions.setSize (501, 300);
    EXPECT_EQ (twoOptions.option2Button.getBounds(), juce::Rectangle<int> (16 + (235 - 180) / 2, 244, 180, 40));
    EXPECT_EQ (twoOptions.option1Button.getBounds(), juce::Rectangle<int> (16 + 235 + (234 - 180) / 2, 244, 180, 40));
}

TEST_F (MessageBoxesTest, AThemeChangeRecoloursTheTitleAndTheSpinnerButNotTheMessage)
{
    CV_WaitingMessageBox box ("Update Available", "Updating Corvane Quillet", *registry);
    const auto brightMain = registry->getColour (ThemeIds::labelMainColour);

    // Switching themes goes through the registry, which is expected to tell the box and its
    // children to restyle.
    registry->setTheme (ThemeIds::dark);
    const auto darkMain = registry->getColour (ThemeIds::labelMainColour);
    // If both themes shared this colour, the expectations below could not tell an old colour from
    // a new one.
    ASSERT_NE (brightMain, darkMain);

    EXPECT_EQ (titleColour (box), darkMain);
    EXPECT_EQ (box.getSpinner().getIconColour(), darkMain);
    // The message keeps the colour that was written into its attributed text when it was built.
    EXPECT_EQ (messageColour (box), brightMain);
    // The background, by contrast, is read from the registry each time the box is painted.
    EXPECT_EQ (snapshot (box).getPixelAt (4, 4), registry->getColour (ThemeIds::calloutBoxBackgroundColour));
}

TEST_F (MessageBoxesTest, WithoutACurrentThemeEverythingIsTransparent)
{
    // A registry made from folders alone, on which setTheme has never been called.
    auto bare = makeRegistry (cacheFolder, home.getChildFile ("Languages"));
    CV_SimpleMessageBox box ("Title", "Message", "Ok", *bare);

    // With no theme, every colour lookup gives transparent black, so the title, the message and
    // the background show nothing.
    EXPECT_EQ (titleColour (box), juce::Colours::transparentBlack);
    EXPECT_EQ (messageColour (box), juce::Colours::transparentBlack);
    EXPECT_EQ (snapshot (box).getPixelAt (4, 4), juce::Colours::transparentBlack);
}

TEST_F (MessageBoxesTest, TheWaitingBoxSpinnerTurnsFromTheStart)
{
    CV_WaitingMessageBox box ("Update Available", "Updating Corvane Quillet", *registry);
    EXPECT_TRUE (box.getSpinner().isSpinning());

    // The spinner is expected to be turning already, driven by its own timer, so it needs only
    // pumped messages.
    const auto start = box.getSpinner().getAngle();
    // The angle must pass the start by more than one angleStep, which takes at least two turns of
    // the timer within the 2000 limit.
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return box.getSpinner().getAngle() > start + CV_IconComponent::angleStep; }, 2000));
}
