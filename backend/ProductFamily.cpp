/*
 * Reads one family from an "item" element of the backend's families list, setting each field only
 * when its child element is present, so missing elements keep the header's defaults.
 */
#include "ProductFamily.h"
#include "CV_Constants.h"
#include "NumberReader.h"
#include "ReplyXml.h"

ProductFamily::ProductFamily (const juce::XmlElement* item)
{
    if (item == nullptr || ! ReplyXml::hasTag (*item, FamilyKeys::item))
        return;

    if (auto* e = ReplyXml::findChild (*item, FamilyKeys::idFamily))
        id = NumberReader::readInt (e->getAllSubText());

    if (auto* e = ReplyXml::findChild (*item, FamilyKeys::name))
        name = e->getAllSubText();

    if (auto* e = ReplyXml::findChild (*item, FamilyKeys::ordering))
        ordering = NumberReader::readInt (e->getAllSubText());

    // Any nonzero number, such as 2, marks the family active.
    if (auto* e = ReplyXml::findChild (*item, FamilyKeys::active))
        active = NumberReader::readInt (e->getAllSubText()) != 0;
}
