/*
 * Tests the header's account panel using the HeaderTest fixture's theme manager and fake backend.
 * It covers the panel's layout at its own size and at smaller ones, its accessible texts, the
 * logout callback and its theme colours. It also checks that a placeholder picture loaded later
 * never replaces a picture the user has already set. Asynchronous steps are driven by pumping the
 * message loop, with pumpUntil waiting for a condition.
 */
#include "HeaderTestSupport.h"

#include "CV_Constants.h"
#include "CV_LookAndFeel.h"

using namespace headertest;
using testsupport::pumpMessages;
using testsupport::pumpUntil;

namespace
{
    class AccountInfoTest : public HeaderTest {};
}

TEST_F (AccountInfoTest, LaysItselfOutAtItsSizeAndAtAnySmallerOne)
{
    CVQ_AccountInfo info (*themes);
    // At width 370 the content is inset 8 px on each side (8 + 354 + 8), so the button and the
    // rule span 354. The labels start at 124, after the 92-px image at 20 plus a 12-px gap, and
    // end at 362. The name (16 to 54) and email (54 to 92) stack, the image ends at 100, the rule
    // sits at 104 and the button at 108.
    info.setSize (370, CVQ_AccountInfo::preferredHeight);

    EXPECT_EQ (info.logoutButton.getBounds(), juce::Rectangle<int> (8, 108, 354, 50));
    EXPECT_EQ (info.accountImage.getBounds(), juce::Rectangle<int> (20, 8, 92, 92));
    EXPECT_EQ (info.nameLabel.getBounds(), juce::Rectangle<int> (124, 16, 238, 38));
    EXPECT_EQ (info.emailLabel.getBounds(), juce::Rectangle<int> (124, 54, 238, 38));

    // The rule lies between the details and the button, across the content.
    EXPECT_EQ (info.separator.getBounds(), juce::Rectangle<int> (8, 104, 354, 1));

    // The sizes include zero. No child may get a negative size or lie outside the panel, but an
    // empty child is accepted wherever it is.
    for (auto size : { juce::Point<int> (0, 0), juce::Point<int> (10, 10), juce::Point<int> (100, 40), juce::Point<int> (370, 60) })
    {
        SCOPED_TRACE (size.toString());
        info.setSize (size.x, size.y);

        for (auto* child : info.getChildren())
        {
            EXPECT_GE (child->getWidth(), 0) << child->getName();
            EXPECT_GE (child->getHeight(), 0) << child->getName();
            EXPECT_TRUE (info.getLocalBounds().contains (child->getBounds()) || child->getBounds().isEmpty()) << child->getName();
        }
    }
}

TEST_F (AccountInfoTest, NameAndEmailInEitherOrderGiveTheSameDescription)
{
    // Before any details are set, the image carries only its base description and neither label is
    // accessible.
    CVQ_AccountInfo first (*themes), second (*themes);
    EXPECT_EQ (first.nameLabel.getText(), "Name");
    EXPECT_EQ (first.emailLabel.getText(), "E-Mail");
    EXPECT_EQ (first.accountImage.getDescription(), "Open Customer Portal");
    EXPECT_EQ (first.logoutButton.getDescription(), "Log Out");
    EXPECT_EQ (first.logoutButton.getButtonText(), "Logout");
    EXPECT_FALSE (first.nameLabel.isAccessible());
    EXPECT_FALSE (first.emailLabel.isAccessible());

    first.setName ("Ada Lovelace");
    first.setEmail ("ada@example.com");
    second.setEmail ("ada@example.com");
    second.setName ("Ada Lovelace");

    // The description is the base text, a colon, then the name and the email, whatever order they
    // were set in.
    EXPECT_EQ (first.accountImage.getDescription(), "Open Customer Portal: Ada Lovelace ada@example.com");
    EXPECT_EQ (second.accountImage.getDescription(), first.accountImage.getDescription());
    EXPECT_TRUE (first.accountImage.isAccessible());
}

TEST_F (AccountInfoTest, AnEmptyLogoutCallbackKeepsTheOneBefore)
{
    CVQ_AccountInfo info (*themes);
    int calls = 0;

    info.setLogoutCallback ([&] { ++calls; });
    // An empty function is ignored rather than clearing the callback, so the click still reaches
    // the first callback exactly once.
    info.setLogoutCallback ({});
    info.logoutButton.triggerClick();
    // Pumping lets any callback that the click posts run before the count is checked.
    pumpMessages (20);

    EXPECT_EQ (calls, 1);
}

TEST_F (AccountInfoTest, FollowsTheThemeAndShowsLogoutInTheErrorColour)
{
    CVQ_AccountInfo info (*themes);

    // Each theme is applied in turn, and the children must show its colours at once, without
    // pumping.
    for (auto theme : { ThemeIds::bright, ThemeIds::dark })
    {
        SCOPED_TRACE (theme);
        themes->setTheme (theme);

        EXPECT_EQ (info.nameLabel.findColour (juce::Label::textColourId), themes->getColour (ThemeIds::labelMainColour));
        EXPECT_EQ (info.emailLabel.findColour (juce::Label::textColourId), themes->getColour (ThemeIds::labelSecondaryColour));
        EXPECT_EQ (info.separator.colour, themes->getColour (ThemeIds::windowOutlineColour));
    }

    // The Logout caption keeps the error colour of the last refresh.
    EXPECT_TRUE (info.logoutButton.invertedColours);
    // The background is compared with a fixed colour rather than a theme lookup, so it must be the
    // same after both themes.
    EXPECT_EQ (info.logoutButton.findColour (CV_LookAndFeel::textButtonBackgroundColourId), juce::Colour (0xffe85154));
}

TEST_F (AccountInfoTest, ThePlaceholderArrivesLaterButNeverOverTheUsersPicture)
{
    // With the cache emptied the placeholder must be fetched. The panel starts with no image and
    // gets one only while messages are pumped.
    themes->imagesCache.clear();
    ASSERT_FALSE (themes->imagesCache.contains (AccountPlaceholder::imageName));

    CVQ_AccountInfo waiting (*themes);
    EXPECT_FALSE (waiting.accountImage.getImage().isValid());
    ASSERT_TRUE (pumpUntil ([&] { return waiting.accountImage.getImage().isValid(); }));
    EXPECT_TRUE (near (centreColourOf (waiting.accountImage.getImage()), juce::Colour (placeholderColour)));

    themes->imagesCache.clear();
    // Delays the avatar service by 500 ms, so the placeholder's fetch ends after the user's
    // picture below has been set.
    backend->setFault ("/files/avatar-service/avatar/", fakebackend::Fault::delay (500));

    CVQ_AccountInfo withUser (*themes);
    withUser.setUserPicture (juce::Image());   // nothing to show yet: the placeholder may still come
    const auto orange = juce::Colours::orange;
    const auto png = makePng (64, orange);
    // A one-colour 64-px PNG, decoded again, so the centre pixel shows which picture is displayed.
    withUser.setUserPicture (juce::ImageFileFormat::loadFrom (png.getData(), png.getSize()));
    ASSERT_TRUE (withUser.accountImage.getImage().isValid());

    // Once the placeholder is in the cache, more pumping gives it time to reach the panel. The
    // centre must still be the user's orange.
    ASSERT_TRUE (pumpUntil ([&] { return themes->imagesCache.contains (AccountPlaceholder::imageName); }));
    pumpMessages (100);
    EXPECT_TRUE (near (centreColourOf (withUser.accountImage.getImage()), orange));
}
