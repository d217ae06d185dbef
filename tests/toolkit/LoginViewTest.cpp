/*
    The login form: its centred column at several sizes, the one line that
    shows an error, the spinner or nothing, its colours in both themes, the
    keyboard (Return presses Login, typing clears the error), the password
    drawn as dots, and the two links.
*/
#include "CV_Constants.h"
#include "CV_LoginView.h"
#include "MessagePump.h"
#include "WidgetTestSupport.h"

using namespace toolkittest;

namespace
{
    // Fixture adding helpers to read a formatted text's colour and to tell whether a component is
    // attached to the view.
    class LoginViewTest : public WidgetTest
    {
    protected:
        /** The colour of the first run of a formatted text. */
        static juce::Colour runColour (const CV_FormattedText& text)
        {
            // A text with no attributes yields a default-constructed Colour.
            return text.attributedText.getNumAttributes() > 0 ? text.attributedText.getAttribute (0).colour
                                                               : juce::Colour();
        }

        static bool isChild (const juce::Component& child, const juce::Component& parent)
        {
            // Only a direct parent counts. The view attaches and detaches the error text and the
            // spinner, so this tells whether either is shown.
            return child.getParentComponent() == &parent;
        }
    };
}

TEST_F (LoginViewTest, LaysItsWidgetsOutInOneCentredColumn)
{
    // Widgets half the view wide up to 400 px, at their own heights; the
    // height left over is shared by spacers of grow 2 (picture), 1, 1, 0.2,
    // 1, 1, 1 and 2 from top to bottom.
    struct Case { int width, height; bool picture; int itemWidth, pictureY, titleY, usernameY, passwordY, forgotY, lineY, loginY, createY; };
    // Traced for 1024 × 768: the fixed heights 75 + 25 + six rows of 50 make 400 and leave 368,
    // and 368 / 9.2 = 40 per unit of grow. The picture therefore sits at 2 × 40 = 80 and the title
    // at 80 + 75 + 40 = 195; the password follows the username by only 0.2 × 40 = 8, and the
    // forgot link follows the password with no gap.
    const Case cases[] =
    {
        { 1024, 768, true,  400, 80, 195, 285, 343, 393, 458, 548, 638 },
        {  800, 600, false, 400, -1,  38, 126, 184, 234, 297, 385, 473 },
        {  600, 600, false, 300, -1,  38, 126, 184, 234, 297, 385, 473 },
        {  320, 768, true,  160, 80, 195, 285, 343, 393, 458, 548, 638 },
    };

    for (const auto& theme : { ThemeIds::bright, ThemeIds::dark })
    {
        // Both themes must give the same layout.
        registry->setTheme (theme);

        for (const auto& c : cases)
        {
            SCOPED_TRACE (theme + " " + juce::String (c.width) + " x " + juce::String (c.height));
            CV_LoginView view (*registry);

            if (c.picture)
            {
                view.setLogo();
                view.setLogo();
            }

            view.setSize (c.width, c.height);

            // All widgets share one x: at 1024 it is (1024 − 400) / 2 = 312, and at 320 the width
            // is 160 and x is 80.
            const auto x = (c.width - c.itemWidth) / 2;
            const auto expect = [&] (juce::Component& component, int y, int height)
            {
                SCOPED_TRACE (component.getName());
                EXPECT_TRUE (isChild (component, view));
                EXPECT_TRUE (component.isVisible());
                EXPECT_EQ (component.getBounds(), juce::Rectangle<int> (x, y, c.itemWidth, height));
            };

            expect (view.titleText, c.titleY, 50);
            expect (view.usernameEditor, c.usernameY, 50);
            expect (view.passwordEditor, c.passwordY, 50);
            expect (view.forgotPasswordLink, c.forgotY, 25);
            expect (view.loginButton, c.loginY, 50);
            expect (view.createAccountLink, c.createY, 50);

            // The idle line is an empty slot: neither the error nor the spinner shows.
            EXPECT_FALSE (isChild (view.errorText, view));
            EXPECT_FALSE (isChild (view.spinner, view));

            // Set twice, the logo is there once, in the theme's marks.
            const auto logos = std::count_if (view.getChildren().begin(), view.getChildren().end(),
                                              [] (auto* child) { return dynamic_cast<CV_LogoComponent*> (child) != nullptr; });
            EXPECT_EQ (logos, c.picture ? 1 : 0);

            if (c.picture)
            {
                expect (*view.getPicture(), c.pictureY, 75);
                EXPECT_FALSE (view.getPicture()->isAccessible());
                // In the dark theme the logo is drawn with light marks.
                EXPECT_EQ (view.getPicture()->hasLightMarks(), theme == ThemeIds::dark);
            }

            // The line below the link, wherever it shows.
            view.setBusy (true);
            expect (view.spinner, c.lineY, 50);
            view.setErrorMessage ("Wrong password");
            expect (view.errorText, c.lineY, 50);
            // The login button keeps its place whether the line shows the spinner or the error.
            expect (view.loginButton, c.loginY, 50);
        }
    }
}

TEST_F (LoginViewTest, StartsWithItsTextsAndAccessibility)
{
    CV_LoginView view (*registry);

    EXPECT_EQ (view.getName(), "Login View");
    EXPECT_EQ (view.usernameEditor.getPlaceholderText(), "User ID / E-Mail");
    EXPECT_EQ (view.passwordEditor.getPlaceholderText(), "Password");
    EXPECT_EQ (view.loginButton.getButtonText(), "Login");
    EXPECT_EQ (view.forgotPasswordLink.getButtonText(), "Forgot Password?");
    EXPECT_EQ (view.createAccountLink.getButtonText(), "Don't have an account? Create new!");
    EXPECT_TRUE (view.forgotPasswordLink.getURL().isEmpty());
    EXPECT_TRUE (view.createAccountLink.getURL().isEmpty());
    EXPECT_EQ (view.forgotPasswordLink.getJustification(), juce::Justification::centredRight);
    EXPECT_FLOAT_EQ (view.forgotPasswordLink.getFont().getHeight(), 14.0f);
    // Both line flags start off, so the line is empty.
    EXPECT_FALSE (view.showError);
    EXPECT_FALSE (view.busy);
    EXPECT_TRUE (view.getUsername().isEmpty());
    EXPECT_TRUE (view.getPassword().isEmpty());

    struct Expected { juce::Component* component; const char* title; bool accessible; const char* description; };
    const Expected expected[] =
    {
        { &view.usernameEditor,     "Username Editor",         true,  "Username Text Field" },
        { &view.passwordEditor,     "Password Editor",         true,  "Password Text Field" },
        { &view.forgotPasswordLink, "Forgot Password Link",    true,  "Forgot Password?" },
        { &view.createAccountLink,  "Create New Account Link", true,  "Create Account" },
        { &view.loginButton,        "Login Button",            true,  "Log In" },
        { &view.titleText,          "Login Title",             false, "" },
        { &view.spinner,            "Icon Component",          false, "" },
    };

    for (const auto& e : expected)
    {
        SCOPED_TRACE (e.title);
        EXPECT_EQ (e.component->getTitle(), e.title);
        EXPECT_EQ (e.component->isAccessible(), e.accessible);
        // Each accessible control also wants keyboard focus, and each one that is not accessible
        // does not.
        EXPECT_EQ (e.component->getWantsKeyboardFocus(), e.accessible);
        EXPECT_EQ (e.component->getDescription(), e.description);
    }

    // The title follows the theme whatever colour its runs came with.
    view.setTitle ({ CV_FormattedText::makeLargeTextInfo ("Corvane Quillet", juce::Colours::black, CV_Fonts::regular) });
    EXPECT_EQ (view.titleText.getText(), "Corvane Quillet");
    EXPECT_EQ (runColour (view.titleText), registry->getColour (ThemeIds::labelMainColour));
    EXPECT_EQ (view.titleText.attributedText.getJustification(), juce::Justification::centred);
}

TEST_F (LoginViewTest, ErrorLineShowsTheErrorOrTheSpinnerInTheThemesColours)
{
    CV_LoginView view (*registry);
    // A look and feel lets snapshots draw in the theme's colours; it is removed again before the
    // view is destroyed.
    view.setLookAndFeel (lookAndFeel.get());
    view.setSize (800, 600);

    // Busy: the spinner turns on the line, in the theme's label colour.
    view.setBusy (true);
    EXPECT_TRUE (view.busy);
    EXPECT_TRUE (isChild (view.spinner, view));
    EXPECT_TRUE (view.spinner.isVisible());
    EXPECT_TRUE (view.spinner.isSpinning());
    EXPECT_EQ (view.spinner.getIconColour(), registry->getColour (ThemeIds::labelMainColour));
    const auto angle = view.spinner.getAngle();
    // The spinner turns through the message loop, so its angle changes only once messages are
    // pumped.
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return view.spinner.getAngle() != angle; }, 2000));
    // More than 20 pixels near the label colour inside the spinner's bounds show that it is really
    // painted.
    EXPECT_GT (countNear (snapshot (view), registry->getColour (ThemeIds::labelMainColour), view.spinner.getBounds()), 20);

    // An error takes the line from the spinner, at once in the theme's error colour.
    view.setErrorMessage ("Invalid username or password.");
    EXPECT_TRUE (view.showError);
    // Setting an error clears busy, so the two never show together.
    EXPECT_FALSE (view.busy);
    EXPECT_FALSE (isChild (view.spinner, view));
    EXPECT_TRUE (isChild (view.errorText, view));
    EXPECT_EQ (view.getErrorMessage(), "Invalid username or password.");
    EXPECT_EQ (view.errorText.attributedText.getJustification(), juce::Justification::centred);
    EXPECT_FLOAT_EQ (view.errorText.attributedText.getAttribute (0).font.getHeight(), 20.0f);
    EXPECT_TRUE (view.errorText.isAccessible());
    EXPECT_EQ (view.errorText.getTitle(), "Error Label");
    EXPECT_EQ (view.errorText.getDescription(), "Invalid username or password.");
    EXPECT_EQ (runColour (view.errorText), registry->getColour (ThemeIds::labelErrorColour));

    // A theme change recolours it, and it is drawn in that colour.
    registry->setTheme (ThemeIds::dark);
    const auto darkError = registry->getColour (ThemeIds::labelErrorColour);
    EXPECT_EQ (runColour (view.errorText), darkError);
    // More than 100 pixels near the dark error colour inside the error's bounds show that the
    // repaint used the new theme.
    EXPECT_GT (countNear (snapshot (view), darkError, view.errorText.getBounds(), 40), 100);

    // Busy again hides the error; an empty message clears the line.
    view.setBusy (true);
    EXPECT_FALSE (view.showError);
    EXPECT_FALSE (isChild (view.errorText, view));
    EXPECT_TRUE (isChild (view.spinner, view));
    // An empty message ends busy as well.
    view.setErrorMessage ({});
    EXPECT_FALSE (view.showError);
    EXPECT_FALSE (view.busy);
    EXPECT_FALSE (isChild (view.errorText, view));
    EXPECT_FALSE (isChild (view.spinner, view));

    // Flags set by an owner directly take effect at refresh(); an error wins the line.
    view.showError = true;
    view.busy = true;
    // refresh() reads both flags; with both set, showError takes the line.
    view.refresh();
    EXPECT_TRUE (isChild (view.errorText, view));
    EXPECT_FALSE (isChild (view.spinner, view));
    view.showError = false;
    view.refresh();
    EXPECT_TRUE (isChild (view.spinner, view));
    // 297 is the line's y at 800 × 600, as in the layout table.
    EXPECT_EQ (view.spinner.getBounds().getY(), 297);

    view.setLookAndFeel (nullptr);
}

TEST_F (LoginViewTest, ErrorIsPlainRedWithoutATheme)
{
    // A registry with no theme set yet.
    auto bare = makeRegistry (cacheFolder, home.getChildFile ("Languages"));
    CV_LoginView view (*bare);

    view.setErrorMessage ("Server Timeout");
    // Without a theme, the error falls back to a fixed colour instead of a theme colour.
    EXPECT_EQ (runColour (view.errorText), juce::Colour (0xffff0000));

    // The first theme gives it the theme's colour.
    bare->setTheme (ThemeIds::bright);
    EXPECT_EQ (runColour (view.errorText), bare->getColour (ThemeIds::labelErrorColour));
}

TEST_F (LoginViewTest, ReturnPressesLoginAndTypingClearsTheError)
{
    CV_LoginView view (*registry);
    view.setSize (600, 560);
    int clicks = 0;
    view.loginButton.onClick = [&] { ++clicks; };

    WidgetWindow window (view, lookAndFeel.get());

    // Each character goes in as a key press carrying its text character, so the editor types it.
    for (const auto c : juce::String ("secret"))
        ASSERT_TRUE (window.pressKey (view.passwordEditor, juce::KeyPress ((int) c, {}, c)));

    EXPECT_EQ (view.getPassword(), "secret");

    // Return presses the button as a click does: later, from the message loop.
    ASSERT_TRUE (window.pressKey (view.passwordEditor, juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_EQ (clicks, 0);
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return clicks == 1; }, 2000));
    EXPECT_EQ (view.getPassword(), "secret") << "the field keeps its text";

    // Return in the username field presses Login too.
    ASSERT_TRUE (window.pressKey (view.usernameEditor, juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return clicks == 2; }, 2000));

    // After a refused login, one typed character clears the error line.
    view.setErrorMessage ("Invalid username or password.");
    ASSERT_TRUE (window.pressKey (view.usernameEditor, juce::KeyPress ('a', {}, 'a')));
    EXPECT_EQ (view.getUsername(), "a");
    // The error clears through the message loop, not within the key press itself.
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return ! view.showError; }, 2000));
    EXPECT_FALSE (isChild (view.errorText, view));

    // A click on Login reaches the button through the laid-out view.
    window.click (view.loginButton);
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return clicks == 3; }, 2000));
    window.leave();
}

TEST_F (LoginViewTest, PasswordIsDrawnAsOneDotPerCharacter)
{
    CV_LoginView view (*registry);
    view.setLookAndFeel (lookAndFeel.get());
    view.setSize (800, 600);
    auto& field = view.passwordEditor;

    EXPECT_EQ (field.getPasswordCharacter(), (juce::juce_wchar) 0x00b7);

    // Sets the text and renders the field on its own.
    const auto drawn = [&] (const juce::String& text)
    {
        field.setText (text);
        return snapshot (field);
    };

    // Compares pixel by pixel; both images come from the same field, so their sizes match.
    const auto same = [] (const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;

        return true;
    };

    const auto abc = drawn ("abc");
    EXPECT_EQ (view.getPassword(), "abc");
    EXPECT_TRUE (same (abc, drawn ("XYZ"))) << "the characters themselves are never drawn";
    EXPECT_FALSE (same (abc, drawn ("abcd"))) << "one more character, one more dot";
    // An empty field must also look different from three dots.
    EXPECT_FALSE (same (abc, drawn ("")));

    view.setLookAndFeel (nullptr);
}

TEST_F (LoginViewTest, LinksTakeTheirAddressesAndClicks)
{
    CV_LoginView view (*registry);
    view.setSize (600, 560);

    view.forgotPasswordLink.setURL (juce::URL ("https://portal.example.com/recover"));
    view.createAccountLink.setURL (juce::URL ("https://portal.example.com/register"));
    // Each link shows its address as its tooltip.
    EXPECT_EQ (view.forgotPasswordLink.getTooltip(), "https://portal.example.com/recover");
    EXPECT_EQ (view.createAccountLink.getTooltip(), "https://portal.example.com/register");

    // Clicks reach each link where the view put it; the addresses are
    // emptied so that nothing is opened.
    view.forgotPasswordLink.setURL ({});
    view.createAccountLink.setURL ({});
    int forgot = 0, create = 0;
    view.forgotPasswordLink.onClick = [&] { ++forgot; };
    view.createAccountLink.onClick = [&] { ++create; };

    WidgetWindow window (view, lookAndFeel.get());
    window.click (view.forgotPasswordLink);
    window.click (view.createAccountLink);
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return forgot == 1 && create == 1; }, 2000));
    window.leave();
}

TEST_F (LoginViewTest, ScreenshotInEachTheme)
{
    CV_LoginView view (*registry);
    view.setLookAndFeel (lookAndFeel.get());
    view.setSize (1024, 768);
    view.setTitle ({ CV_FormattedText::makeLargeTextInfo ("Corvane Quillet", juce::Colours::black, CV_Fonts::regular) });
    view.usernameEditor.setText ("anna@example.com", false);
    view.passwordEditor.setText ("secret", false);

    for (const auto& theme : { ThemeIds::bright, ThemeIds::dark })
    {
        SCOPED_TRACE (theme);
        registry->setTheme (theme);
        // The logo and the error are set in each pass, after the theme changes.
        view.setLogo();
        view.setErrorMessage ("Invalid username or password.");

        const auto image = snapshot (view);
        writeScreenshot (image, "login-" + theme.toLowerCase());

        // Reads a pixel at an offset inside a component, in the view's coordinates.
        const auto at = [&] (juce::Component& c, int x, int y) { return image.getPixelAt (c.getX() + x, c.getY() + y); };
        // (5, 5) lies in the margin left of the 400-wide column, so it shows the window
        // background.
        EXPECT_EQ (image.getPixelAt (5, 5), registry->getColour (ThemeIds::windowBackgroundColour));
        // Points a few pixels in from the left edge, at half height, fall inside the button's and
        // the editor's backgrounds, clear of their text.
        EXPECT_EQ (at (view.loginButton, 8, 25), registry->getColour (ThemeIds::textButtonBackgroundColour));
        EXPECT_EQ (at (view.usernameEditor, 12, 25), registry->getColour (ThemeIds::textEditorBackgroundColour));
        EXPECT_GT (countNear (image, registry->getColour (ThemeIds::labelErrorColour), view.errorText.getBounds(), 40), 100);
    }

    view.setLookAndFeel (nullptr);
}
