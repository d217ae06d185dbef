#include "CV_CalloutBox.h"

/*  The framework's order of the box's focusable components, with one change.
    The box is their focus container, so when the box itself has the keys
    the framework looks for its next component among the box's siblings:
    the parent's controls behind the overlay. Here the box's next component
    is its first focusable one and its previous one its last; with none
    inside, the box is all there is, and the keys stay with it.
*/
class CV_CalloutBox::KeysInside : public juce::KeyboardFocusTraverser
{
public:
    explicit KeysInside (CV_CalloutBox& boxToKeep) : box (boxToKeep) {}

    juce::Component* getNextComponent (juce::Component* current) override
    {
        return current == &box ? getEnd (true) : juce::KeyboardFocusTraverser::getNextComponent (current);
    }

    juce::Component* getPreviousComponent (juce::Component* current) override
    {
        return current == &box ? getEnd (false) : juce::KeyboardFocusTraverser::getPreviousComponent (current);
    }

    std::vector<juce::Component*> getAllComponents (juce::Component* parent) override
    {
        // Asked for the components around the box only when nothing inside
        // it was found to go to.
        if (parent != &box && ! box.isParentOf (parent))
            return { &box };

        return juce::KeyboardFocusTraverser::getAllComponents (parent);
    }

private:
    juce::Component* getEnd (bool first)
    {
        const auto inside = juce::KeyboardFocusTraverser::getAllComponents (&box);

        if (inside.empty())
            return nullptr;

        return first ? inside.front() : inside.back();
    }

    CV_CalloutBox& box;
};

//==============================================================================
CV_CalloutBox::CV_CalloutBox (juce::Component& content, juce::Rectangle<int> areaToPointTo, juce::Component* parent)
    : juce::CallOutBox (content, areaToPointTo, parent)
{
}

CV_CalloutBox::~CV_CalloutBox() = default;

bool CV_CalloutBox::keyPressed (const juce::KeyPress& key)
{
    if (! dismissOnEscape || ! key.isKeyCode (juce::KeyPress::escapeKey))
        return false;

    inputAttemptWhenModal();
    return true;
}

void CV_CalloutBox::inputAttemptWhenModal()
{
    // The framework box hides itself at once on an attempt outside its target
    // area unless clicks are consumed: a box that must stay open never lets
    // it get that far.
    if (dismissOnEscape)
        juce::CallOutBox::inputAttemptWhenModal();
}

std::unique_ptr<juce::ComponentTraverser> CV_CalloutBox::createKeyboardFocusTraverser()
{
    return std::make_unique<KeysInside> (*this);
}
