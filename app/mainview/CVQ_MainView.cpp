/*
 * Lays out the product page: a 40 px top row with the title on its left third and the Refresh and
 * Install All buttons on the right, and beneath it either the product list or the fetching
 * message, chosen by isFetching in showChildrenForState. refresh picks what is shown and reapplies
 * the theme; themeChanged recolours the title and every list header, then lays out again. Install
 * All is sized from its own text at every layout. The list's layout descriptor gives headers and
 * product rows their fixed heights, and the nested message view centres a title above a spinner.
 */
#include "CVQ_MainView.h"

#include "CV_Accessibility.h"
#include "CV_ButtonLook.h"
#include "CV_Constants.h"
#include "CV_Fonts.h"
#include "CV_Icons.h"
#include "CV_ListPanelHeaderSection.h"
#include "CV_ListPanelItem.h"
#include "CV_ListPanelLayoutDescriptor.h"

#include <cmath>

namespace
{
    // The install icon in the framework's compact path format: a tray, and an
    // arrow pointing down into it; non-zero winding.
    const unsigned char installIconPath[] =
    {
        0x6e, 0x6d, 0x00, 0x00, 0x90, 0x41, 0x00, 0x00, 0xf0, 0x41, 0x6c, 0x00, 0x00, 0x90, 0x41, 0x00,
        0x00, 0x00, 0x42, 0x6c, 0x00, 0x00, 0x00, 0x42, 0x00, 0x00, 0x00, 0x42, 0x6c, 0x00, 0x00, 0x00,
        0x42, 0x00, 0x00, 0xf0, 0x41, 0x6c, 0x00, 0x00, 0x08, 0x42, 0x00, 0x00, 0xf0, 0x41, 0x6c, 0x00,
        0x00, 0x08, 0x42, 0x00, 0x00, 0x08, 0x42, 0x6c, 0x00, 0x00, 0x80, 0x41, 0x00, 0x00, 0x08, 0x42,
        0x6c, 0x00, 0x00, 0x80, 0x41, 0x00, 0x00, 0xf0, 0x41, 0x63, 0x6d, 0x00, 0x00, 0xd0, 0x41, 0x00,
        0x00, 0x80, 0x41, 0x6c, 0x00, 0x00, 0xd0, 0x41, 0x00, 0x00, 0xc8, 0x41, 0x6c, 0x00, 0x00, 0xe8,
        0x41, 0x00, 0x00, 0xc8, 0x41, 0x6c, 0x00, 0x00, 0xc8, 0x41, 0x00, 0x00, 0xf0, 0x41, 0x6c, 0x00,
        0x00, 0xa8, 0x41, 0x00, 0x00, 0xc8, 0x41, 0x6c, 0x00, 0x00, 0xc0, 0x41, 0x00, 0x00, 0xc8, 0x41,
        0x6c, 0x00, 0x00, 0xc0, 0x41, 0x00, 0x00, 0x80, 0x41, 0x63, 0x65
    };

    // A null theme yields a default-constructed colour rather than being dereferenced, so
    // themeChanged below accepts a null theme.
    juce::Colour colourOf (const CV_GraphicThemes::Theme* theme, const juce::String& colourId)
    {
        return theme != nullptr ? theme->getColour (colourId) : juce::Colour();
    }

    juce::FlexItem::Margin marginOf (float m)    { return { m, m, m, m }; }
}

//==============================================================================
CVQ_MainView::UpdateMessagView::UpdateMessagView (CV_GraphicThemes& themesToUse)
    : CV_Component ("Update Message View", themesToUse),
      titleLabel ("Title", themesToUse),
      spinner (CV_Icons::createSpinnerIcon(), 0.5f, juce::Colour (0xff000000), themesToUse)
{
    spinner.setSpinning (true);
    showTitle();
    refresh();
}

CVQ_MainView::UpdateMessagView::~UpdateMessagView() = default;

void CVQ_MainView::UpdateMessagView::showTitle()
{
    titleLabel.setText ({ { "Fetching Products List...", juce::Colour (0xff000000), CV_Fonts::getFont (23.0f, CV_Fonts::regular) } });
}

void CVQ_MainView::UpdateMessagView::refresh()
{
    setComponentsVisible (true, { &titleLabel, &spinner });
    titleLabel.setJustification (juce::Justification::centred);
    applyCurrentTheme();
}

void CVQ_MainView::UpdateMessagView::resized()
{
    const auto w = (float) getWidth();

    juce::FlexBox box (juce::FlexBox::Direction::column, juce::FlexBox::Wrap::noWrap,
                       juce::FlexBox::AlignContent::stretch, juce::FlexBox::AlignItems::center,
                       juce::FlexBox::JustifyContent::center);

    // The empty items above and below share the spare height 1:2, putting title and spinner a
    // third of the way down; each is 50 px tall and half the width, capped at 400: 600 px wide
    // gives 300, 1000 gives 400.
    auto centredItem = [w] (juce::Component& c)
    {
        return juce::FlexItem (c).withFlex (0.0f, 0.0f, 50.0f)
                                 .withAlignSelf (juce::FlexItem::AlignSelf::center)
                                 .withWidth (juce::jmin (0.5f * w, 400.0f));
    };

    box.items.add (juce::FlexItem().withFlex (1.0f));
    box.items.add (centredItem (titleLabel));
    box.items.add (centredItem (spinner));
    box.items.add (juce::FlexItem().withFlex (2.0f));
    box.performLayout (getLocalBounds());
}

void CVQ_MainView::UpdateMessagView::themeChanged (CV_GraphicThemes&, CV_GraphicThemes::Theme* newTheme)
{
    // Unlike the main view, a null theme here leaves the colours as they are.
    if (newTheme == nullptr)
        return;

    titleLabel.setTextColour (newTheme->getColour (ThemeIds::labelMainColour));
    resized();
    repaint();
}

//==============================================================================
CVQ_MainView::CVQ_MainView (CV_GraphicThemes& themesToUse)
    : CV_Component ("Corvane Quillet Main View", themesToUse),
      list (layout()),
      yourProductsLabel ({ { "Your Products", juce::Colour (0xff000000), CV_Fonts::getFont (23.0f, CV_Fonts::bold) } },
                         juce::Justification::centredLeft, "Your Products Label", themesToUse),
      refreshButton ("Refresh", CV_Icons::createSpinnerIcon(), 0.5f, "Refresh Button"),
      installAllButton ("Install All", createInstallIcon(), 0.5f, "Install All Button"),
      updateMessageView (themesToUse)
{
    CV_setAccessibility (yourProductsLabel, true, {});
    CV_setAccessibility (refreshButton, true, "Refresh Product List");
    CV_setAccessibility (installAllButton, true, "Install All Products");

    refresh();
}

CVQ_MainView::~CVQ_MainView() = default;

CV_Icon* CVQ_MainView::createInstallIcon()
{
    // The icon is returned unowned; the stream reads the static table in place, since its last
    // argument is false.
    auto* icon = new CV_Icon();
    juce::MemoryInputStream stream (installIconPath, sizeof (installIconPath), false);
    icon->path.loadPathFromStream (stream);
    return icon;
}

void CVQ_MainView::showChildrenForState()
{
    setComponentsVisible (true, { &yourProductsLabel, &refreshButton, &installAllButton });
    // The list and the fetching message are shown one at a time, while the title and both buttons
    // always stay visible.
    setComponentsVisible (! isFetching, { &list });
    setComponentsVisible (isFetching, { &updateMessageView });
}

void CVQ_MainView::refresh()
{
    JUCE_ASSERT_MESSAGE_THREAD
    showChildrenForState();
    applyCurrentTheme();
}

void CVQ_MainView::resized()
{
    // At width 1000 the content is 968 wide and starts 32 px down; the top row gives the title 319
    // px (968 × 0.33), Refresh the right 120 px, then a 32 px gap, then Install All its computed
    // width.
    auto area = getLocalBounds().reduced (16);
    area.removeFromTop (16);

    auto topRow = area.removeFromTop (40);
    yourProductsLabel.setBounds (topRow.removeFromLeft ((int) ((float) area.getWidth() * 0.33f)));
    refreshButton.setBounds (topRow.removeFromRight (120));
    topRow.removeFromRight (32);
    installAllButton.setBounds (topRow.removeFromRight (getInstallAllWidth (topRow.getHeight())));

    area.removeFromTop (16);

    // Whichever of the two is a child of this view gets the whole area below a 16 px gap.
    for (auto* c : { static_cast<juce::Component*> (&list), static_cast<juce::Component*> (&updateMessageView) })
        if (c->getParentComponent() == this)
            c->setBounds (area);
}

int CVQ_MainView::getInstallAllWidth (int height) const
{
    // The count is what the button is for: the button grows with its text
    // rather than cut the count off.
    auto font = installAllButton.getFont();

    // With the toolkit's look-and-feel, the font goes through that look's text-font rule, so the
    // measurement uses the same font.
    if (auto* laf = CV_ButtonLook::getToolkitLookAndFeel (installAllButton))
        font = CV_ButtonLook::getTextFont (font, *laf);

    // Clamping to 0.4 keeps the divisor 1 − 2·margin at 0.2 or more, never zero. The icon is
    // square at the inner height and the sum is scaled back up past the margins: height 40, margin
    // 0.25 and a 100 px string give icon 20, caption 116, width ceil(136 / 0.5) + 1 = 273.
    const auto margin = juce::jlimit (0.0f, 0.4f, installAllButton.getMarginRatio());
    const auto iconSide = (float) height * (1.0f - 2.0f * margin);
    const auto caption = font.getStringWidthFloat (installAllButton.getButtonText()) + 2.0f * captionPadding;
    const auto width = (int) std::ceil ((iconSide + caption) / (1.0f - 2.0f * margin)) + 1;

    return juce::jmax (installAllMinWidth, width);
}

void CVQ_MainView::themeChanged (CV_GraphicThemes&, CV_GraphicThemes::Theme* newTheme)
{
    // A null theme gives default colours for the title and headers instead of skipping the update.
    const auto mainColour = colourOf (newTheme, ThemeIds::labelMainColour);
    const auto background = colourOf (newTheme, ThemeIds::windowBackgroundColour);

    yourProductsLabel.setTextColour (mainColour);

    // Headers already in the list are recoloured in place; items whose content is not a
    // HeaderSection are left untouched.
    for (auto* item : list.getItems())
    {
        if (auto* header = dynamic_cast<CV_ListPanel::HeaderSection*> (item->getContent()))
        {
            header->lineColour = mainColour;
            header->label.setColour (juce::Label::textColourId, mainColour);
            header->label.setColour (juce::Label::backgroundColourId, background);
            header->repaint();
        }
    }

    resized();
    repaint();
}

CV_ListPanel::LayoutDescriptor CVQ_MainView::layout()
{
    return { [] (juce::Rectangle<float>)
             {
                 return juce::FlexBox (juce::FlexBox::Direction::column, juce::FlexBox::Wrap::noWrap,
                                       juce::FlexBox::AlignContent::stretch, juce::FlexBox::AlignItems::stretch,
                                       juce::FlexBox::JustifyContent::flexStart);
             },
             [] (CV_ListPanel::Item& item, juce::Rectangle<float>)
             {
                 const bool isHeader = dynamic_cast<CV_ListPanel::HeaderSection*> (item.getContent()) != nullptr;

                 // Rows stack at base heights of 35 px for a header and 100 px for a product,
                 // never growing but free to shrink, even below their content since the minimum
                 // sizes are zero, with a 4 px margin on every side.
                 return juce::FlexItem (item).withFlex (0.0f, 1.0f, (float) (isHeader ? headerRowHeight : productRowHeight))
                                             .withMinWidth (0.0f)
                                             .withMinHeight (0.0f)
                                             .withMargin (marginOf (rowMargin));
             } };
}
