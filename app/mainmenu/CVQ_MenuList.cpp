/*
 * Builds a vertical menu whose entries live in a list panel that owns them. Each Item paints an
 * icon tile in the label colour beside a background-coloured text part. It forwards its mouse
 * events to its ActionArea, which reports press state back through a callback that sets the Item's
 * pressed flag and repaints. On release the ActionArea posts the action to run later. Return on a
 * focused entry runs the action at once, and getItems recovers the entries by downcasting each
 * panel item's content.
 */
#include "CVQ_MenuList.h"

#include "CV_Accessibility.h"
#include "CV_Constants.h"
#include "CV_Fonts.h"
#include "CV_ListPanelItem.h"
#include "CV_ListPanelLayoutDescriptor.h"

//==============================================================================
CVQ_MenuList::Item::ActionArea::ActionArea (CV_GraphicThemes& themesToUse, const juce::String& title,
                                            const juce::String& description, std::function<void()> actionToRun,
                                            std::function<void (bool)> pressedChanged)
    : CV_Component ("Item Action Area", themesToUse),
      titleLabel (title,
                  CV_Label::Style (juce::Colour (0xff000000), juce::Justification::bottomLeft, CV_Fonts::getFont (20.0f, 2)),
                  "Title Label"),
      descriptionLabel (description,
                        CV_Label::Style (juce::Colour (0xbf000000), juce::Justification::topLeft, CV_Fonts::getFont (20.0f, 0)),
                        "Description Label"),
      action (std::move (actionToRun)),
      onPressedChanged (std::move (pressedChanged))
{
    // Both labels ignore clicks, so presses land on the action area itself, whose handlers drive
    // the press overlay and the action.
    for (auto* label : { &titleLabel, &descriptionLabel })
    {
        addAndMakeVisible (label);
        label->setInterceptsMouseClicks (false, false);
    }

    applyCurrentTheme();
}

CVQ_MenuList::Item::ActionArea::~ActionArea() = default;

void CVQ_MenuList::Item::ActionArea::mouseDown (const juce::MouseEvent&)
{
    if (onPressedChanged != nullptr)
        onPressedChanged (true);
}

// A drag only clears the overlay; mouseUp still posts the action afterwards, so dragging away does
// not cancel the click.
void CVQ_MenuList::Item::ActionArea::mouseDrag (const juce::MouseEvent&)
{
    if (onPressedChanged != nullptr)
        onPressedChanged (false);
}

void CVQ_MenuList::Item::ActionArea::mouseUp (const juce::MouseEvent&)
{
    if (onPressedChanged != nullptr)
        onPressedChanged (false);

    // Posted, so that the action (which may replace the page holding this
    // entry) runs once the click has been handled to its end; an entry gone
    // by then, with its page, runs nothing.
    if (action != nullptr)
        juce::MessageManager::callAsync ([area = juce::Component::SafePointer<ActionArea> (this)]
                                         {
                                             // The SafePointer turns null when the area is deleted
                                             // before the posted call runs, so a removed entry
                                             // runs nothing.
                                             if (area != nullptr && area->action != nullptr)
                                             {
                                                 // The action is copied before it runs, so the
                                                 // callable stays alive even if running it destroys
                                                 // this area and its action member.
                                                 const auto toRun = area->action;
                                                 toRun();
                                             }
                                         });
}

void CVQ_MenuList::Item::ActionArea::resized()
{
    // The title takes the top half, rounded down: a height of 65 gives the title 32 pixels and the
    // description 33.
    const int titleHeight = juce::jmin (getHeight(), (int) (getHeight() * 0.5));
    titleLabel.setBounds (0, 0, getWidth(), titleHeight);
    descriptionLabel.setBounds (0, titleHeight, getWidth(), getHeight() - titleHeight);
}

void CVQ_MenuList::Item::ActionArea::themeChanged (CV_GraphicThemes&, CV_GraphicThemes::Theme* newTheme)
{
    if (newTheme != nullptr)
    {
        titleLabel.setColour (juce::Label::textColourId, newTheme->getColour (ThemeIds::labelMainColour));
        descriptionLabel.setColour (juce::Label::textColourId, newTheme->getColour (ThemeIds::labelSecondaryColour));
    }

    resized();
    repaint();
}

//==============================================================================
CVQ_MenuList::Item::Item (const juce::String& title, const juce::String& description, CV_Icon* icon, float iconScale,
                          std::function<void()> action, CV_GraphicThemes& themesToUse)
    : CV_Component ("Menu List Item", themesToUse),
      actionArea (themesToUse, title, description, action,
                  [this] (bool isPressed)
                  {
                      // Called by the action area on press and release; the flag drives the
                      // translucent overlay drawn last in paint.
                      pressed = isPressed;
                      repaint();
                  }),
      iconComponent (icon, iconScale, juce::Colour (0xffffffff), themesToUse)
{
    CV_setAccessibility (*this, true, title + ".\n" + description);
    CV_disableAccessibility (actionArea, {});
    CV_disableAccessibility (iconComponent, {});

    addAndMakeVisible (actionArea);
    actionArea.setInterceptsMouseClicks (true, false);

    // Clicks on the tile reach the entry, which hands them to the action area.
    addAndMakeVisible (iconComponent);
    iconComponent.setInterceptsMouseClicks (false, false);

    // An entry without an action still receives clicks, but mouseUp and Return then find no action
    // and do nothing.
    if (action == nullptr)
        setAlpha (dimmedAlpha);
}

CVQ_MenuList::Item::~Item() = default;

// Presses on the icon tile, which ignores clicks, land here and are forwarded, so the whole entry
// behaves as one button.
void CVQ_MenuList::Item::mouseDown (const juce::MouseEvent& e)   { actionArea.mouseDown (e); }
void CVQ_MenuList::Item::mouseDrag (const juce::MouseEvent& e)   { actionArea.mouseDrag (e); }
void CVQ_MenuList::Item::mouseUp (const juce::MouseEvent& e)     { actionArea.mouseUp (e); }

void CVQ_MenuList::Item::resized()
{
    // The tile is a square of the shorter side. A 300 by 80 entry gets an 80-pixel tile, and its
    // action area sits at x 88, y 8, 204 wide and 64 high; jmax keeps sizes non-negative when the
    // entry is narrow.
    const int side = juce::jmin (getWidth(), getHeight());
    iconComponent.setBounds (0, 0, side, getHeight());
    actionArea.setBounds (side + 8, 8, juce::jmax (0, getWidth() - side - 16), juce::jmax (0, getHeight() - 16));
}

void CVQ_MenuList::Item::paint (juce::Graphics& g)
{
    const auto background = themes.getColour (ThemeIds::windowBackgroundColour);
    const auto foreground = themes.getColour (ThemeIds::labelMainColour);
    const int side = juce::jmin (getWidth(), getHeight());

    // The icon is cut out of the tile in the background colour.
    if (iconComponent.getIconColour() != background)
        iconComponent.setColour (background);

    // The tile is filled with the label colour, the text part with the background, then a
    // one-pixel frame in the label colour surrounds the whole entry.
    g.setColour (foreground);
    g.fillRect (0, 0, side, getHeight());

    g.setColour (background);
    g.fillRect (side, 0, getWidth() - side, getHeight());

    g.setColour (foreground);
    g.drawRect (getLocalBounds().toFloat(), 1.0f);

    // Pressed overlay: the label colour at alpha 0x33 over the whole entry.
    if (pressed)
        g.fillAll (foreground.withAlpha ((juce::uint8) 0x33));
}

bool CVQ_MenuList::Item::keyPressed (const juce::KeyPress& key)
{
    // Only Return, and only while this entry itself holds the focus rather than a child; any other
    // key returns false so it passes on.
    if (key.getKeyCode() != juce::KeyPress::returnKey || ! hasKeyboardFocus (false))
        return false;

    // Unlike a click, the action runs synchronously here, and the key counts as handled even when
    // there is no action.
    if (actionArea.action != nullptr)
        actionArea.action();

    return true;
}

std::unique_ptr<juce::AccessibilityHandler> CVQ_MenuList::Item::createAccessibilityHandler()
{
    // Assistive tools see the entry as a button, with the title and description set as its text in
    // the constructor while its child parts are hidden.
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::button);
}

//==============================================================================
CVQ_MenuList::CVQ_MenuList (CV_GraphicThemes& themesToUse)
    : CV_Component ("Menu List", themesToUse),
      listPanel (CV_ListPanel::flexList (itemHeight, itemMargin))
{
    addAndMakeVisible (listPanel);
}

CVQ_MenuList::~CVQ_MenuList() = default;

void CVQ_MenuList::addItem (const juce::String& title, const juce::String& description, CV_Icon* icon,
                            float iconScale, std::function<void()> action)
{
    listPanel.addItem (new Item (title, description, icon, iconScale, std::move (action), themes), true, true);
}

juce::Array<CVQ_MenuList::Item*> CVQ_MenuList::getItems()
{
    juce::Array<Item*> entries;

    // Panel items whose content is not an Item are skipped; the returned pointers stay owned by
    // the panel.
    for (auto* item : listPanel.getItems())
        if (auto* entry = dynamic_cast<Item*> (item->getContent()))
            entries.add (entry);

    return entries;
}

void CVQ_MenuList::resized()
{
    // The panel fills the whole component and lays out the entries with the itemHeight and
    // itemMargin given at construction.
    listPanel.setBounds (getLocalBounds());
}
