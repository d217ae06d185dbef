/*
 * Tests the General page of the main menu: the account block with picture, username, name, e-mail,
 * account link and Logout, and the settings block with two switches between separators.
 * MainMenuGeneralTest adds to MenuPageTest the cached placeholder picture, which the account
 * picture must match when there is no user or the supplied picture is invalid. Other tests cover
 * the account link opening through a recording opener, switches bound to juce::Value objects,
 * layout at many sizes, label and separator colours per theme, and screenshots.
 */
#include "CVQ_MainMenuGeneral.h"
#include "MenuPagesFixture.h"

using namespace menupagestest;

namespace
{
    class MainMenuGeneralTest : public MenuPageTest
    {
    protected:
        void SetUp() override
        {
            MenuPageTest::SetUp();
            placeholder = cachePlaceholderPicture();
            // ASSERT in SetUp stops the test early if the placeholder cannot be cached, since
            // several checks compare against its pixels.
            ASSERT_TRUE (placeholder.isValid());
        }

        juce::Image placeholder;
    };

    struct WidgetRow
    {
        juce::Component* component;
        juce::String name;
        bool accessible;
        juce::String description;
    };
}

TEST_F (MainMenuGeneralTest, NamesTextsAndAccessibility)
{
    CVQ_MainMenuGeneral page (*registry);
    EXPECT_EQ (page.getName(), "Main Menu General");

    // The separators have no name and are skipped by assistive technology. The exclude-free label
    // is accessible, while the OpenGL label is not.
    const std::vector<WidgetRow> rows
    {
        { &page.accountImage,              "Account Image",                       false, "" },
        { &page.usernameLabel,             "UserName Label",                      true,  "" },
        { &page.nameLabel,                 "Name Label",                          true,  "" },
        { &page.emailLabel,                "E-Mail Label",                        true,  "" },
        { &page.accountButton,             "Account Button",                      true,  "Open Customer Portal" },
        { &page.logoutButton,              "Logout Button",                       true,  "Log Out" },
        { &page.settingsLabel,             "Settings Label",                      false, "" },
        { &page.excludeFreeProductsToggle, "Exclude Free Products",               true,  "Exclude FREE Products from \"Install All\"" },
        { &page.excludeFreeProductsLabel,  "Exclude Free Products Update Label",  true,  "" },
        { &page.openGLToggle,              "OpenGL",                              true,  "Enable OpenGL Render" },
        { &page.openGLLabel,               "Enable OpenGL Render Label",          false, "" },
        { &page.topSeparator,              "",                                    false, "" },
        { &page.bottomSeparator,           "",                                    false, "" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        EXPECT_EQ (row.component->getName(), row.name);
        EXPECT_EQ (row.component->isAccessible(), row.accessible);
        EXPECT_EQ (row.component->getDescription(), row.description);
        EXPECT_TRUE (isChildOf (*row.component, page));
        EXPECT_TRUE (row.component->isVisible());
    }

    EXPECT_EQ (page.usernameLabel.getText(), "Username");
    EXPECT_EQ (page.nameLabel.getText(), "Name");
    EXPECT_EQ (page.emailLabel.getText(), "E-Mail");
    EXPECT_EQ (page.settingsLabel.getText(), "Settings");
    EXPECT_EQ (page.excludeFreeProductsLabel.getText(), "Exclude FREE Products from \"Install All\"");
    EXPECT_EQ (page.openGLLabel.getText(), "Enable OpenGL Render");
    EXPECT_EQ (page.accountButton.getButtonText(), "Corvane Account");
    EXPECT_EQ (page.logoutButton.getButtonText(), "Logout");
    // toString (false) leaves out any URL parameters, so only the portal address with /settings is
    // compared.
    EXPECT_EQ (page.accountButton.getURL().toString (false), juce::String (portalUrl) + "/settings");
    EXPECT_EQ (page.accountButton.getJustification().getFlags(), juce::Justification::bottomLeft);
    // The getters return the member widgets themselves, so a binding made through them reaches the
    // switches checked elsewhere.
    EXPECT_EQ (&page.getExcludeFreeProductsToggle(), &page.excludeFreeProductsToggle);
    EXPECT_EQ (&page.getOpenGLToggle(), &page.openGLToggle);

    // The picture is decoration: clicks fall through it to the page.
    EXPECT_TRUE (page.accountImage.isCircular());
    EXPECT_TRUE (page.accountImage.hasOutline());
    bool self = true, children = true;
    page.accountImage.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_FALSE (children);
}

TEST_F (MainMenuGeneralTest, WithoutAUserShowsThePlaceholdersAndLogoutDoesNothing)
{
    CVQ_MainMenuGeneral page (*registry);
    PageHost host (page, *lookAndFeel, 400, 700);

    EXPECT_EQ (page.usernameLabel.getText(), "Username");
    EXPECT_EQ (page.nameLabel.getText(), "Name");
    EXPECT_EQ (page.emailLabel.getText(), "E-Mail");
    ASSERT_TRUE (page.accountImage.getImage().isValid());
    EXPECT_EQ (page.accountImage.getImage().getWidth(), placeholder.getWidth());
    EXPECT_EQ (page.accountImage.getImage().getPixelAt (1, 1), placeholder.getPixelAt (1, 1));

    // Without setLogoutCallback the button has no handler, and clicking it must leave the
    // placeholders in place.
    EXPECT_EQ (page.logoutButton.onClick, nullptr);
    page.logoutButton.triggerClick();
    testsupport::pumpMessages (100);
    EXPECT_EQ (page.usernameLabel.getText(), "Username");
}

TEST_F (MainMenuGeneralTest, WithAUserShowsTheAccountAndLogoutRunsItsAction)
{
    CVQ_MainMenuGeneral page (*registry);
    PageHost host (page, *lookAndFeel, 400, 700);

    page.setUsername ("jdoe");
    page.setName ("Jane Doe");
    page.setEmail ("jane@example.com");

    // Each setter also makes its label accessible and copies the text into the description.
    const std::vector<std::pair<CV_Label*, juce::String>> rows
    {
        { &page.usernameLabel, "jdoe" },
        { &page.nameLabel,     "Jane Doe" },
        { &page.emailLabel,    "jane@example.com" },
    };

    for (const auto& [label, text] : rows)
    {
        SCOPED_TRACE (text);
        EXPECT_EQ (label->getText(), text);
        EXPECT_TRUE (label->isAccessible());
        EXPECT_EQ (label->getDescription(), text);
    }

    // A picture that could not be read keeps the placeholder.
    page.setAccountImage ({});
    EXPECT_EQ (page.accountImage.getImage().getPixelAt (1, 1), placeholder.getPixelAt (1, 1));

    // A valid 32 x 32 orange picture replaces the placeholder and is shown as given.
    juce::Image own (juce::Image::ARGB, 32, 32, true);
    own.clear (own.getBounds(), juce::Colours::orange);
    page.setAccountImage (own);
    EXPECT_EQ (page.accountImage.getImage().getPixelAt (3, 3), juce::Colours::orange);

    int logouts = 0;
    // The callback is run later than the click, so the test pumps messages until it has run once.
    page.setLogoutCallback ([&] { ++logouts; });
    page.logoutButton.triggerClick();
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return logouts == 1; }));
}

TEST_F (MainMenuGeneralTest, TheAccountLinkOpensThePortalSettingsThroughThePlatformLayer)
{
    // The returned file is where the recording opener writes the requests it receives.
    const auto record = installRecordingOpener();

    CVQ_MainMenuGeneral page (*registry);
    PageHost host (page, *lookAndFeel, 400, 700);
    page.accountButton.triggerClick();

    // The link opens asynchronously, so the test waits until the record file has content and then
    // compares the whole recorded line.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return record.loadFileAsString().trim().isNotEmpty(); }));
    EXPECT_EQ (record.loadFileAsString().trim(), "1|" + juce::String (portalUrl) + "/settings|");
}

TEST_F (MainMenuGeneralTest, TheSwitchesShowAndWriteTheirBoundValues)
{
    CVQ_MainMenuGeneral page (*registry);
    PageHost host (page, *lookAndFeel, 400, 700);

    juce::Value excludeFree (true), openGL (false);
    page.getExcludeFreeProductsToggle().getToggleStateValue().referTo (excludeFree);
    page.getOpenGLToggle().getToggleStateValue().referTo (openGL);
    EXPECT_TRUE (page.excludeFreeProductsToggle.getToggleState());
    EXPECT_FALSE (page.openGLToggle.getToggleState());

    page.openGLToggle.triggerClick();
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return (bool) openGL.getValue(); }));
    page.excludeFreeProductsToggle.triggerClick();
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! (bool) excludeFree.getValue(); }));

    // A change of the setting made elsewhere shows on the switch.
    openGL = false;
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! page.openGLToggle.getToggleState(); }));
}

TEST_F (MainMenuGeneralTest, LayoutAtANormalSize)
{
    CVQ_MainMenuGeneral page (*registry);
    PageHost host (page, *lookAndFeel, 400, 700);

    // Work area 384 wide from (8, 8); the picture part is int (384 * 0.33) = 126 wide.
    const std::vector<std::pair<juce::Component*, juce::Rectangle<int>>> rows
    {
        { &page.accountImage,              { 279, 48, 100, 100 } },
        { &page.usernameLabel,             { 24, 48, 242, 20 } },
        { &page.nameLabel,                 { 24, 68, 242, 20 } },
        { &page.emailLabel,                { 24, 88, 242, 20 } },
        { &page.accountButton,             { 24, 108, 242, 40 } },
        { &page.logoutButton,              { 16, 642, 368, 50 } },
        { &page.topSeparator,              { 16, 188, 368, 1 } },
        { &page.bottomSeparator,           { 16, 229, 368, 1 } },
        { &page.settingsLabel,             { 24, 270, 360, 25 } },
        { &page.excludeFreeProductsLabel,  { 24, 303, 302, 30 } },
        { &page.excludeFreeProductsToggle, { 334, 303, 50, 30 } },
        { &page.openGLLabel,               { 24, 341, 302, 30 } },
        { &page.openGLToggle,              { 334, 341, 50, 30 } },
    };

    for (const auto& [component, bounds] : rows)
    {
        SCOPED_TRACE (component->getName());
        EXPECT_EQ (component->getBounds(), bounds);
    }
}

TEST_F (MainMenuGeneralTest, LayoutAtManySizesHasNoNegativeSizes)
{
    CVQ_MainMenuGeneral page (*registry);
    PageHost host (page, *lookAndFeel, 400, 700);

    struct Size { int width, height; };

    // The sizes go down to 0 x 0. Every child must keep a non-negative size and stay inside the
    // page.
    for (auto size : { Size { 600, 900 }, Size { 400, 420 }, Size { 250, 300 }, Size { 120, 150 },
                       Size { 40, 40 }, Size { 16, 16 }, Size { 1, 1 }, Size { 0, 0 } })
    {
        SCOPED_TRACE (juce::String (size.width) + " x " + juce::String (size.height));
        host.setPageSize (size.width, size.height);
        EXPECT_TRUE (findNegativeSizes (page).isEmpty()) << findNegativeSizes (page).joinIntoString (", ");
        EXPECT_TRUE (findChildrenOutside (page).isEmpty()) << findChildrenOutside (page).joinIntoString (", ");

        // Below the account block, Logout is taken from the bottom first, so
        // the switch rows give way before it.
        if (size.height >= 16 + 140 + 50)
        {
            EXPECT_EQ (page.logoutButton.getHeight(), 50);
        }
    }

    // Narrower than high: the picture's side is the part's width, centred in the block.
    host.setPageSize (100, 700);
    // At width 100 the work area is 84, so the part is int (84 * 0.33) = 27. The picture goes to x
    // 8+84-27 = 65 and y 48+(100-27)/2 = 84, and is 27 x 27.
    const int part = (int) (84 * 0.33);
    EXPECT_EQ (page.accountImage.getBounds(), juce::Rectangle<int> (8 + 84 - part, 48 + (100 - part) / 2, part, part));
}

TEST_F (MainMenuGeneralTest, ThemeChangesRecolourLabelsAndSeparators)
{
    CVQ_MainMenuGeneral page (*registry);

    // Ending on dark again checks that switching back recolours the widgets a second time.
    for (auto theme : { ThemeIds::dark, ThemeIds::bright, ThemeIds::dark })
    {
        SCOPED_TRACE (theme);
        registry->setTheme (theme);
        const auto main = registry->getColour (ThemeIds::labelMainColour);
        const auto secondary = registry->getColour (ThemeIds::labelSecondaryColour);

        EXPECT_EQ (page.usernameLabel.findColour (juce::Label::textColourId), main);
        EXPECT_EQ (page.nameLabel.findColour (juce::Label::textColourId), main);
        EXPECT_EQ (page.settingsLabel.findColour (juce::Label::textColourId), main);
        // The e-mail and the switch labels use the secondary colour, and the other labels use the
        // main colour.
        EXPECT_EQ (page.emailLabel.findColour (juce::Label::textColourId), secondary);
        EXPECT_EQ (page.excludeFreeProductsLabel.findColour (juce::Label::textColourId), secondary);
        EXPECT_EQ (page.openGLLabel.findColour (juce::Label::textColourId), secondary);
        EXPECT_EQ (page.topSeparator.colour, registry->getColour (ThemeIds::windowOutlineColour));
        EXPECT_EQ (page.bottomSeparator.colour, registry->getColour (ThemeIds::windowOutlineColour));
    }
}

TEST_F (MainMenuGeneralTest, ScreenshotsInBothThemes)
{
    for (auto theme : { ThemeIds::bright, ThemeIds::dark })
    {
        SCOPED_TRACE (theme);
        registry->setTheme (theme);
        CVQ_MainMenuGeneral page (*registry);
        PageHost host (page, *lookAndFeel, 420, 640);
        page.setUsername ("jdoe");
        page.setName ("Jane Doe");
        page.setEmail ("jane@example.com");
        page.openGLToggle.setToggleState (true, juce::sendNotificationSync);
        // The snapshot waits until the OpenGL switch's knob animation reaches 1.0.
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return page.openGLToggle.getKnobPosition() == 1.0f; }));

        const auto image = snapshot (host);
        writeScreenshot (image, "mainmenu-general-" + theme.toLowerCase());

        // The page is filled with the theme's background, and the separators are drawn.
        const auto background = registry->getColour (ThemeIds::windowBackgroundColour);
        EXPECT_EQ (image.getPixelAt (2, 2), background);
        // The top separator is 368 x 1, so more than 300 outline-coloured pixels in its bounds
        // show that most of the line was drawn.
        EXPECT_GT (countNear (image, registry->getColour (ThemeIds::windowOutlineColour), page.topSeparator.getBounds()), 300);
    }
}
