/*
    One family of products from the backend's families list: its id, name,
    display ordering and whether it is active.

    Families are shared like products: a product keeps a reference to its
    family, so a row that still shows a product after a catalogue refresh
    never reads a family that is gone. Hold them in a
    juce::ReferenceCountedArray (or through ProductFamily::Ptr), never in an
    OwnedArray.
*/
#pragma once

#include <juce_core/juce_core.h>

class ProductFamily : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ProductFamily>;

    /** Reads the family from an "item" element of the families list; a null
        pointer or another element leaves every field at its default.
    */
    explicit ProductFamily (const juce::XmlElement* item);

    int getId() const noexcept                  { return id; }
    const juce::String& getName() const noexcept { return name; }
    int getOrdering() const noexcept            { return ordering; }
    bool isActive() const noexcept              { return active; }

private:
    // Defaults for an item that lacks the element: an id no real family
    // uses, inactive, sorted last.
    int id = -1;
    juce::String name;
    bool active = false;
    int ordering = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProductFamily)
};
