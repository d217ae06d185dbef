/*
 * Checks the toolkit's text widgets against the shared theme registry and look-and-feel: CV_Label
 * styles and the fonts they pick, CV_TextEditor with its pencil action button, theme colours,
 * placeholder and rounded background, and CV_FormattedText runs with their colours, fonts, word
 * wrap, translation and recolouring. Most checks render a widget with snapshot and count pixels
 * near a colour with countNear, over the whole image or inside a given rectangle. Theme switches
 * go through registry->setTheme, and widgets are expected to follow them by their next paint.
 * Every look-and-feel a test sets is cleared again before the test ends.
 */
#include "CV_Accessibility.h"
#include "CV_Constants.h"
#include "CV_FormattedText.h"
#include "CV_Label.h"
#include "CV_TextEditor.h"
#include "MessagePump.h"
#include "WidgetTestSupport.h"

using namespace toolkittest;

namespace
{
    using Ids = CV_LookAndFeel::ColourIds;

    // The value a snapshot pixel keeps where nothing was painted.
    const auto transparent = juce::Colours::transparentBlack;

    class TextWidgetsTest : public WidgetTest {};

    /** A view of the window's background colour holding one widget, to see what the widget leaves uncovered. */
    class Backdrop : public juce::Component
    {
    public:
        // The child keeps its own position, and the backdrop is sized to its right and bottom
        // edges so it covers the child exactly; the child must therefore be sized before it is
        // wrapped.
        explicit Backdrop (juce::Component& child)
        {
            addAndMakeVisible (child);
            setSize (child.getRight(), child.getBottom());
        }

        // Light green appears nowhere in the themes under test, so any pixel of it in a snapshot
        // is one the child left unpainted.
        void paint (juce::Graphics& g) override     { g.fillAll (juce::Colours::lightgreen); }
    };
}

//==============================================================================
TEST_F (TextWidgetsTest, LabelTakesItsStyle)
{
    // The large style gives a 23-point font, and the third argument sets the weight.
    const auto style = CV_Label::makeLargeStyle (juce::Colours::orange, juce::Justification::centred, CV_Fonts::bold);
    CV_Label label ("Enable Dark Mode", style, "Enable Dark Mode Label");

    EXPECT_EQ (label.getName(), "Enable Dark Mode Label");
    EXPECT_EQ (label.getText(), "Enable Dark Mode");
    EXPECT_EQ (label.getJustificationType(), juce::Justification::centred);
    EXPECT_EQ (label.findColour (juce::Label::textColourId), juce::Colours::orange);
    EXPECT_EQ (label.getFont(), CV_Fonts::getFont (23.0f, CV_Fonts::bold));
    EXPECT_EQ (label.getBorderSize(), juce::BorderSize<int> (1));

    struct Case { CV_Label::Style style; float height; bool bold; };
    // Small, plain and large styles map to 14, 20 and 23 points; bold comes only from the weight
    // passed in, and small defaults to a regular weight.
    const Case cases[] =
    {
        { CV_Label::makeSmallStyle (juce::Colours::red, juce::Justification::left),                    14.0f, false },
        { CV_Label::makeStyle (juce::Colours::red, juce::Justification::left, CV_Fonts::bold),          20.0f, true },
        { CV_Label::makeLargeStyle (juce::Colours::red, juce::Justification::left, CV_Fonts::regular),  23.0f, false },
    };

    for (const auto& c : cases)
    {
        label.setStyle (c.style);
        EXPECT_FLOAT_EQ (label.getFont().getHeight(), c.height);
        EXPECT_EQ (label.getFont().isBold(), c.bold);
        // Every style here passes left, so the label's justification follows whichever style was
        // set last.
        EXPECT_EQ (label.getJustificationType(), juce::Justification::left);
    }

    // Drawn in its colour; a style left at its defaults draws transparent text.
    label.setSize (300, 30);
    // The last style in the table was red, so red pixels show the label painting in the style's
    // colour.
    EXPECT_GT (countNear (snapshot (label), juce::Colours::red), 20);

    CV_Label plain ("Invisible", CV_Label::Style(), "Plain Label");
    // A default Style falls back to centred-left justification.
    EXPECT_EQ (plain.getJustificationType(), juce::Justification::centredLeft);
    plain.setSize (300, 30);
    EXPECT_TRUE (opaqueBounds (snapshot (plain)).isEmpty());
}

//==============================================================================
TEST_F (TextWidgetsTest, PencilComesAndGoesWithTheAction)
{
    // Arguments are the text, the placeholder and the component name; the name is used exactly as
    // given, double space included.
    CV_TextEditor editor ("", "VST3 Path", "VST3  Editor");
    editor.setSize (300, 40);
    auto& pencil = editor.getActionButton();

    EXPECT_EQ (editor.getName(), "VST3  Editor");
    EXPECT_EQ (pencil.getName(), "Action Button");
    EXPECT_FALSE (editor.hasActionCallback());
    // With no action callback the pencil has empty bounds and stays hidden.
    EXPECT_TRUE (pencil.getBounds().isEmpty());
    EXPECT_FALSE (pencil.isVisible());

    int actions = 0;
    editor.setActionCallback ([&] { ++actions; });
    // The pencil is a square as tall as the editor at its right end: 300 - 40 = 260.
    EXPECT_EQ (pencil.getBounds(), juce::Rectangle<int> (260, 0, 40, 40));
    EXPECT_TRUE (pencil.isVisible());
    EXPECT_EQ (pencil.getDescription(), "Pencil Icon callback");
    EXPECT_EQ (pencil.getTitle(), "Action Button");
    EXPECT_TRUE (pencil.getWantsKeyboardFocus());

    // Read-only, as the folder rows are: the pencil stays and answers.
    editor.makeReadOnly();
    EXPECT_TRUE (editor.isReadOnly());
    EXPECT_EQ (pencil.getBounds(), juce::Rectangle<int> (260, 0, 40, 40));

    {
        WidgetWindow window (editor, lookAndFeel.get());
        // A click calls the action straight away, so the count is checked at once.
        window.click (pencil);
        EXPECT_EQ (actions, 1);

        ASSERT_TRUE (window.pressKey (pencil, juce::KeyPress (juce::KeyPress::spaceKey)));
        // The key press is accepted at once, but the action is waited for by pumping messages
        // until the count reaches 2.
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return actions == 2; }, 2000));

        // Without the action the pencil leaves and a click there reaches the editor.
        editor.setActionCallback ({});
        // An empty callback removes the pencil again: no bounds, hidden and no longer focusable.
        EXPECT_TRUE (pencil.getBounds().isEmpty());
        EXPECT_FALSE (pencil.isVisible());
        EXPECT_FALSE (pencil.getWantsKeyboardFocus());
        EXPECT_NE (editor.getComponentAt (290, 20), &pencil);
        // The click lands where the pencil was, and the count stays at 2 because the editor now
        // gets it.
        window.click (editor, juce::Point<int> (290, 20));
        EXPECT_EQ (actions, 2);
        window.leave();
    }

    // Resizing keeps the pencil at the right end.
    editor.setActionCallback ([&] { ++actions; });
    editor.setSize (200, 30);
    // The square follows the new height: 200 - 30 = 170 wide of 30 by 30.
    EXPECT_EQ (pencil.getBounds(), juce::Rectangle<int> (170, 0, 30, 30));
}

TEST_F (TextWidgetsTest, EditorTakesTheThemeColoursAndShowsItsPlaceholder)
{
    CV_TextEditor editor ("", "Username", "Username Editor");
    // The editor uses a 20-point bold font, indented 20 pixels from the left and not from the top.
    EXPECT_EQ (editor.getFont(), CV_Fonts::getFont (20.0f, CV_Fonts::bold));
    EXPECT_EQ (editor.getJustificationType(), juce::Justification::centredLeft);
    EXPECT_EQ (editor.getLeftIndent(), 20);
    EXPECT_EQ (editor.getTopIndent(), 0);
    EXPECT_EQ (editor.getPlaceholderText(), "Username");
    // The placeholder is stored from the start but only shown as the empty-text once the toolkit's
    // look-and-feel is applied.
    EXPECT_TRUE (editor.getTextToShowWhenEmpty().isEmpty()) << "no placeholder before the toolkit look";

    editor.setSize (240, 40);
    Backdrop backdrop (editor);

    for (const auto& theme : { ThemeIds::bright, ThemeIds::dark })
    {
        SCOPED_TRACE (theme);
        registry->setTheme (theme);
        // Set on the parent only, so the editor gets the look-and-feel through its parent chain.
        backdrop.setLookAndFeel (lookAndFeel.get());     // the editor follows its look-and-feel

        const auto background = registry->getColour (ThemeIds::textEditorBackgroundColour);
        const auto empty = registry->getColour (ThemeIds::textEditorEmptyTextColour);
        EXPECT_EQ (editor.findColour (juce::TextEditor::backgroundColourId), background);
        EXPECT_EQ (editor.findColour (juce::TextEditor::textColourId), registry->getColour (ThemeIds::textEditorTextColour));
        EXPECT_EQ (editor.findColour (juce::TextEditor::outlineColourId), registry->getColour (ThemeIds::textEditorOutlineColour));
        EXPECT_EQ (editor.findColour (juce::TextEditor::focusedOutlineColourId), registry->getColour (ThemeIds::textEditorOutlineColour));
        EXPECT_EQ (editor.getTextToShowWhenEmpty(), "Username");
        // The pencil is drawn in the placeholder colour.
        EXPECT_EQ (editor.getActionButton().findColour (juce::TextButton::textColourOffId), empty);

        // A rounded field on its backdrop, the placeholder in its colour.
        const auto image = snapshot (backdrop);
        // (12, 20) lies inside the rounded field, clear of the outline and the placeholder text,
        // which starts at the 20-pixel indent.
        EXPECT_EQ (image.getPixelAt (12, 20), background);
        EXPECT_EQ (image.getPixelAt (0, 0), registry->getColour (ThemeIds::textEditorOutlineColour)) << "the framework's outline";
        // The placeholder is looked for in the area after the left indent.
        EXPECT_GT (countNear (image, empty, { 20, 5, 120, 30 }), 20);

        // Cleared at the end of each pass, since JUCE only reacts to setLookAndFeel when the
        // pointer changes, so the next pass applies it again as a real change.
        backdrop.setLookAndFeel (nullptr);
    }

    // Typed text takes the theme's text colour, and follows a theme change
    // from its next paint on.
    backdrop.setLookAndFeel (lookAndFeel.get());
    editor.setText ("anna@example.com");

    // The look-and-feel is not applied again in this loop: switching the theme alone must change
    // what the next snapshot shows.
    for (const auto& theme : { ThemeIds::bright, ThemeIds::dark })
    {
        SCOPED_TRACE (theme);
        registry->setTheme (theme);
        const auto image = snapshot (backdrop);
        EXPECT_EQ (image.getPixelAt (12, 20), registry->getColour (ThemeIds::textEditorBackgroundColour));
        EXPECT_GT (countNear (image, registry->getColour (ThemeIds::textEditorTextColour), { 20, 5, 200, 30 }), 20);
        EXPECT_EQ (editor.findColour (juce::TextEditor::textColourId), registry->getColour (ThemeIds::textEditorTextColour));
    }

    // Another look-and-feel: the framework's colours and no placeholder.
    juce::LookAndFeel_V4 framework;
    CV_TextEditor foreign ("", "Password", "Password Editor");
    Backdrop other (foreign);
    // A plain JUCE look-and-feel gives the framework's background colour and leaves the empty-text
    // unset.
    other.setLookAndFeel (&framework);
    EXPECT_TRUE (foreign.getTextToShowWhenEmpty().isEmpty());
    EXPECT_EQ (foreign.findColour (juce::TextEditor::backgroundColourId), framework.findColour (juce::TextEditor::backgroundColourId));
    other.setLookAndFeel (nullptr);
    backdrop.setLookAndFeel (nullptr);
}

TEST_F (TextWidgetsTest, EditorBackgroundCornersAndTextBesideThePencil)
{
    CV_TextEditor editor ("A long path that would run under the pencil if it were let", "", "Path Editor");
    editor.setLookAndFeel (lookAndFeel.get());

    // A third of the inner height, at most 6: a 10-pixel editor has 8/3.
    editor.setSize (100, 10);
    auto image = snapshot (editor);
    EXPECT_EQ (image.getPixelAt (3, 5), registry->getColour (ThemeIds::textEditorBackgroundColour));
    // The corner pixel must be partly see-through, which shows the background is rounded even at
    // this small height.
    EXPECT_LT (image.getPixelAt (1, 1).getAlpha(), 200);

    // An own background colour wins.
    editor.setColour (juce::TextEditor::backgroundColourId, juce::Colours::orange);
    editor.setSize (100, 40);
    EXPECT_EQ (snapshot (editor).getPixelAt (8, 4), juce::Colours::orange);
    // At 40 pixels the radius is capped at 6, so (1, 1) is still outside the rounded fill.
    EXPECT_LT (snapshot (editor).getPixelAt (1, 1).getAlpha(), 128);

    // With the pencil the text stops short of it.
    editor.setSize (300, 40);
    const auto text = registry->getColour (ThemeIds::textEditorTextColour);
    // The long text first reaches the right end when there is no pencil, which the later count of
    // zero is compared against.
    EXPECT_GT (countNear (snapshot (editor), text, { 250, 0, 50, 40 }), 0);
    editor.setActionCallback ([] {});
    // The pencil is recoloured so its icon is not counted as text in the area checked next.
    editor.getActionButton().setColour (juce::TextButton::textColourOffId, juce::Colours::orange);
    // Once the pencil is there, no text pixel is drawn from x 262 on: the text is cut off short of
    // the 40-pixel pencil at 260.
    EXPECT_EQ (countNear (snapshot (editor), text, { 262, 0, 38, 40 }), 0);

    editor.setLookAndFeel (nullptr);
}

//==============================================================================
TEST_F (TextWidgetsTest, FormattedTextKeepsEachRunsColourAndFont)
{
    // Title runs are 37-point bold; the plain, small and large makers give 20, 16 and 23 points in
    // the weight passed in.
    const auto title = CV_FormattedText::makeTitleTextInfo ("Corvane ", juce::Colours::red);
    const auto body = CV_FormattedText::makeTextInfo ("Quillet installs your instruments and keeps them up to date.",
                                                      juce::Colours::blue, CV_Fonts::italic);
    EXPECT_EQ (title.font, CV_Fonts::getFont (37.0f, CV_Fonts::bold));
    EXPECT_EQ (body.font, CV_Fonts::getFont (20.0f, CV_Fonts::italic));
    EXPECT_EQ (CV_FormattedText::makeSmallTextInfo ("", {}, CV_Fonts::light).font, CV_Fonts::getFont (16.0f, CV_Fonts::light));
    EXPECT_EQ (CV_FormattedText::makeLargeTextInfo ("", {}, CV_Fonts::medium).font, CV_Fonts::getFont (23.0f, CV_Fonts::medium));

    // A run made from text alone is opaque black in the 20-point regular font.
    const CV_FormattedText::TextInfo plain ("plain");
    EXPECT_EQ (plain.colour, juce::Colour (0xff000000));
    EXPECT_EQ (plain.font, CV_Fonts::getFont (20.0f, CV_Fonts::regular));

    CV_FormattedText text ({ title, body }, juce::Justification::topLeft, "About Title", *registry);
    EXPECT_EQ (text.getName(), "About Title");
    // The widget's text is its runs joined in order.
    EXPECT_EQ (text.getText(), title.text + body.text);
    EXPECT_EQ (text.attributedText.getJustification(), juce::Justification::topLeft);
    EXPECT_EQ (text.attributedText.getWordWrap(), juce::AttributedString::byWord);

    ASSERT_EQ (text.attributedText.getNumAttributes(), 2);
    // Attribute 0 covers exactly the title run; the body starts where it ends.
    EXPECT_EQ (text.attributedText.getAttribute (0).range, juce::Range<int> (0, title.text.length()));
    EXPECT_EQ (text.attributedText.getAttribute (1).colour, juce::Colours::blue);

    // Laid out narrow, it wraps by word, and every glyph run keeps its run's colour and font.
    juce::TextLayout layout;
    // 260 pixels is narrow enough to force the text onto more than two lines.
    layout.createLayout (text.attributedText, 260.0f);
    EXPECT_GT (layout.getNumLines(), 2);

    int titleGlyphs = 0, bodyGlyphs = 0;

    for (auto& line : layout)
    {
        for (auto* run : line.runs)
        {
            // A run that ends within the title's length belongs to the title; the title ends in a
            // space, so no wrapped run can cross the boundary.
            const bool inTitle = run->stringRange.getEnd() <= title.text.length();
            EXPECT_EQ (run->colour, inTitle ? juce::Colours::red : juce::Colours::blue);
            EXPECT_EQ (run->font, inTitle ? title.font : body.font);
            (inTitle ? titleGlyphs : bodyGlyphs) += run->glyphs.size();
        }

        // No line breaks inside a word.
        const auto lineText = text.getText().substring (line.stringRange.getStart(), line.stringRange.getEnd());
        // Word wrap breaks after a space, so every line except the last must end in one.
        EXPECT_TRUE (line.stringRange.getEnd() == text.getText().length()
                     || text.getText()[line.stringRange.getEnd() - 1] == ' ') << lineText;
    }

    EXPECT_GT (titleGlyphs, 0);
    EXPECT_GT (bodyGlyphs, 0);

    // Painted, both colours show and nothing else is filled.
    text.setSize (260, 200);
    const auto image = snapshot (text);
    EXPECT_GT (countNear (image, juce::Colours::red), 30);
    EXPECT_GT (countNear (image, juce::Colours::blue), 30);
    // The bottom-right corner stays transparent, so the widget fills no background.
    EXPECT_EQ (image.getPixelAt (259, 199), transparent);
}

TEST_F (TextWidgetsTest, FormattedTextReplacesTranslatesAndRecolours)
{
    // Translations for the user's language, read when the registry is built.
    environment.unset ("LC_ALL");
    environment.unset ("LC_MESSAGES");
    environment.set ("LANG", "de_DE.UTF-8");
    const auto languages = home.getChildFile ("Languages");
    ASSERT_TRUE (languages.createDirectory());
    // The language file maps the English text, quoted, to its translation.
    ASSERT_TRUE (languages.getChildFile ("de.txt").replaceWithText ("language: Deutsch\n\n\"Loading User Information...\" = \"Benutzerdaten werden geladen...\"\n"));
    // Translations are read only when the registry is built, so it is rebuilt after the file
    // exists, with the look-and-feel released first.
    lookAndFeel.reset();
    registry = makeRegistry (cacheFolder, languages);
    registry->setTheme (ThemeIds::bright);

    CV_FormattedText text ("Splash Title", *registry);
    // Made without runs, the text is empty and the justification is left.
    EXPECT_TRUE (text.getText().isEmpty());
    EXPECT_EQ (text.attributedText.getJustification(), juce::Justification::left);

    text.setText ({ { "Version: ", juce::Colours::red }, { "1.0.11", juce::Colours::green } });
    // The second call replaces all runs of the first; only the run with an entry in the file is
    // translated, and the version run stays as it is.
    text.setText ({ { "Loading User Information...", juce::Colours::black }, { " 1.0.11", juce::Colours::green } });
    const juce::String translated ("Benutzerdaten werden geladen...");
    EXPECT_EQ (text.getText(), translated + " 1.0.11");
    ASSERT_EQ (text.attributedText.getNumAttributes(), 2);
    // Ranges are computed from the translated text, so the first run ends at the translation's
    // length.
    EXPECT_EQ (text.attributedText.getAttribute (0).range, juce::Range<int> (0, translated.length()));

    // One colour for all the present runs, not for runs set afterwards.
    text.setTextColour (juce::Colours::orange);
    EXPECT_EQ (text.getText(), translated + " 1.0.11");

    for (int i = 0; i < text.attributedText.getNumAttributes(); ++i)
        EXPECT_EQ (text.attributedText.getAttribute (i).colour, juce::Colours::orange);

    text.setText ({ { "Done", juce::Colours::green } });
    // A run set later keeps its own colour.
    EXPECT_EQ (text.attributedText.getAttribute (0).colour, juce::Colours::green);

    // A theme change lays it out and repaints it with its colours unchanged.
    text.setSize (200, 40);
    // After the theme switch the runs stay green and are painted again at the view's size.
    registry->setTheme (ThemeIds::dark);
    EXPECT_GT (countNear (snapshot (text), juce::Colours::green), 20);

    text.setJustification (juce::Justification::right);
    // Right justification moves all painted pixels into the right half of the 200-pixel width.
    EXPECT_GT (opaqueBounds (snapshot (text)).getX(), 100);

    // Without runs nothing is painted: the parent shows through.
    text.setText ({});
    Backdrop backdrop (text);
    // With no runs nothing is painted, so all 200 * 40 = 8000 pixels show the backdrop.
    EXPECT_EQ (countNear (snapshot (backdrop), juce::Colours::lightgreen), 200 * 40);
}
