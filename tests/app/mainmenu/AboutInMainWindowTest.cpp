/*
 * Checks the About section as the main window shows it after a login. For the bright and the dark
 * theme and three window sizes, the credits box must hold whole lines and end above the window's
 * 16 px margin. Snapshots taken at the top and scrolled to the fonts' notice must show the theme's
 * text colour inside the box, and are written out as screenshots. Finally the credits text is
 * checked line by line for packaging-file lines, indented lines and sentences broken across lines.
 */
#include "MainComponentHarness.h"

#include "AppTestPictures.h"
#include "CVQ_MainMenuAbout.h"
#include "CV_Constants.h"
#include "MessagePump.h"

using apptest::demoPassword;
using apptest::demoUser;
using testsupport::pumpMessages;
using testsupport::pumpUntil;

namespace
{
    /** The About section as the main window shows it, over the product list. */
    class AboutInMainWindowTest : public apptest::MainComponentHarness
    {
    protected:
        /** Opens the section anew, so that the page takes the theme's colours. */
        CVQ_MainMenuAbout* openAbout()
        {
            auto& mc = main();
            // Keeps the page from before navigating, so the wait below can tell a newly built page
            // from the old one.
            auto* before = mc.mainMenu.aboutPage.get();
            mc.navigate (MainMenuCaptions::mainMenu, { MainMenuCaptions::about });

            // Waits until the side panel is fully out and a new About page exists; returns null if
            // that does not happen in time.
            if (! pumpUntil ([&] { return mc.pageFrame.getSidePanelPosition() >= 1.0f
                                          && mc.mainMenu.aboutPage != nullptr && mc.mainMenu.aboutPage.get() != before; }))
                return nullptr;

            // Extra messages let the new page finish laying out before callers measure it.
            pumpMessages (100);
            return mc.mainMenu.aboutPage.get();
        }
    };
}

TEST_F (AboutInMainWindowTest, TheCreditsEndOnAWholeLineInsideTheWindowAndHoldNoPackagingFile)
{
    open();
    ASSERT_TRUE (waitForPage (main().loginView));
    logIn (demoUser, demoPassword);
    ASSERT_TRUE (waitForPage (main().mainView));

    auto& mc = main();
    juce::String text;

    for (auto dark : { false, true })
    {
        // Changing the setting is followed by opening About anew, so the page is built in the new
        // theme's colours.
        mc.manager.getSettings().getDarkModeValue() = dark;
        auto* about = openAbout();
        ASSERT_NE (about, nullptr);
        auto& credits = about->creditsEditor;
        text = credits.getText();

        for (auto size : { juce::Point<int> (800, 600), juce::Point<int> (1024, 600), juce::Point<int> (1024, 768) })
        {
            SCOPED_TRACE ((dark ? "dark " : "bright ") + size.toString());
            mc.setSize (size.x, size.y);
            pumpMessages (100);

            // Whole lines of text, and the page's margin below the box.
            const auto box = mc.getLocalArea (&credits, credits.getLocalBounds());
            // The height left for text must divide evenly by the line height: with a 16 px font,
            // 288 px is 18 whole lines, while 290 px would leave a partial line.
            const auto textHeight = credits.getHeight() - credits.getBorder().getTopAndBottom() - credits.getTopIndent();
            EXPECT_GT (textHeight, 0);
            EXPECT_EQ (textHeight % juce::roundToInt (credits.getFont().getHeight()), 0) << box.toString();
            EXPECT_LE (box.getBottom(), mc.getHeight() - 16) << box.toString();
        }

        const juce::String theme (dark ? "dark" : "bright");
        const auto textColour = mc.themes.getColour (ThemeIds::labelMainColour);
        pumpMessages (200);
        const auto top = mc.createComponentSnapshot (mc.getLocalBounds());
        apptest::writeScreenshot (top, "about-in-window-" + theme);
        const auto box = mc.getLocalArea (&credits, credits.getLocalBounds());
        // More than 200 pixels within 24 of the text colour show that text is drawn inside the box
        // in the theme's colour.
        EXPECT_GT (apptest::countNear (top, textColour, box, 24), 200);

        // Scrolled to the fonts' notice: other lines of the text in the same box.
        credits.setCaretPosition (text.indexOf ("The Roboto Fonts"));
        credits.scrollEditorToPositionCaret (0, 0);
        pumpMessages (200);
        const auto fonts = mc.createComponentSnapshot (mc.getLocalBounds());
        apptest::writeScreenshot (fonts, "about-in-window-fonts-" + theme);
        EXPECT_GT (apptest::countNear (fonts, textColour, box, 24), 200);
        // Over 1000 changed pixels in the box show that scrolling brought other lines into view.
        EXPECT_GT (apptest::countDifferentPixels (top.getClippedImage (box), fonts.getClippedImage (box)), 1000);
    }

    // The fonts' short notice and their licence's own text, tidy: no lines
    // of a packaging file, and no sentence broken across lines.
    const auto lines = juce::StringArray::fromLines (text);
    EXPECT_TRUE (text.contains ("The Roboto Fonts\nCopyright 2011 Google Inc. All Rights Reserved.\n"));
    EXPECT_TRUE (text.contains ("Licensed under the Apache License, Version 2.0"));
    EXPECT_TRUE (text.trimEnd().endsWith ("END OF TERMS AND CONDITIONS"));

    for (int i = 0; i < lines.size(); ++i)
    {
        const auto& line = lines[i];

        for (auto* packaging : { "Files:", "Upstream-", "Source:", "License:", "scripts/", "debian/", "third_party/" })
            EXPECT_FALSE (line.contains (packaging)) << line;

        EXPECT_FALSE (line.startsWithChar (' ') || line.startsWithChar ('\t')) << line;

        // On the last line, lines[i + 1] is out of range and StringArray returns an empty string,
        // so the check holds there. A line followed by one that starts in lower case, other than a
        // link, marks a sentence broken across lines.
        const auto next = lines[i + 1];
        EXPECT_FALSE (line.isNotEmpty() && juce::CharacterFunctions::isLowerCase (next[0]) && ! next.startsWith ("http"))
            << line << " / " << next;
    }
}
