#include "ProductFamily.h"
#include "NumberReader.h"
#include "CV_Constants.h"

namespace
{
    // The backend's element names are matched without regard to case.
    const juce::XmlElement* findChild (const juce::XmlElement& parent, const juce::String& name)
    {
        for (auto* child : parent.getChildIterator())
            if (child->getTagName().equalsIgnoreCase (name))
                return child;

        return nullptr;
    }
}

ProductFamily::ProductFamily (const juce::XmlElement* item)
{
    if (item == nullptr || ! item->getTagName().equalsIgnoreCase (FamilyKeys::item))
        return;

    if (auto* e = findChild (*item, FamilyKeys::idFamily))
        id = NumberReader::readInt (e->getAllSubText());

    if (auto* e = findChild (*item, FamilyKeys::name))
        name = e->getAllSubText();

    if (auto* e = findChild (*item, FamilyKeys::ordering))
        ordering = NumberReader::readInt (e->getAllSubText());

    if (auto* e = findChild (*item, FamilyKeys::active))
        active = NumberReader::readInt (e->getAllSubText()) != 0;
}
