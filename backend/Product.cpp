/*
 * Builds a catalogue product from one item element of a backend reply, then keeps its links to a
 * family and an install folder and the actions behind its context menu items. The constructor
 * first maps the item's children to the known fields in one pass, then reads each field that was
 * found; a null element, a wrong tag or a missing product name makes it return with the members as
 * initialised. The family and install folder are read and written under linkLock, since other
 * threads may reach them. Changing the install status notifies change listeners, and menu links
 * and folders are opened through ProcessLauncher.
 */
#include "Product.h"
#include "CV_Constants.h"
#include "NumberReader.h"
#include "ProcessLauncher.h"
#include "ReplyXml.h"

#include <utility>

//==============================================================================
Product::ContextMenuItem::ContextMenuItem (const juce::String& nameToUse, const juce::URL& urlToUse,
                                           const juce::String& typeToUse)
    : name (nameToUse), url (urlToUse), type (typeToUse)
{
}

//==============================================================================
namespace
{
    /*  The item's fields, in the order the backend sends them. An item is
        read in one pass over its children, each matched against the fields
        not found yet: with the backend's order that is about one comparison
        per child, where looking each field up on its own compared every
        child with every field, two thousand times over in a large catalogue.
    */
    enum Field
    {
        // The order here must match the table in nameOf entry by entry, because a Field value
        // indexes that table; numFields sizes both it and ItemFields::found.
        idField, productCodeField, productNameField, familyField, versionField, buildNumberField,
        orderingField, shortDescriptionField, descriptionField, iconUrlField, productPageUrlField,
        buyUrlField, discontinuedField, upgradeToField, contextMenuItemsField, numFields
    };

    const juce::String& nameOf (int field)
    {
        // Pointers to the ProductKeys strings, in Field order, set up once on the first call.
        static const juce::String* const names[numFields] =
        {
            &ProductKeys::id, &ProductKeys::productCode, &ProductKeys::productName, &ProductKeys::family,
            &ProductKeys::version, &ProductKeys::buildNumber, &ProductKeys::ordering,
            &ProductKeys::shortDescription, &ProductKeys::description, &ProductKeys::iconUrl,
            &ProductKeys::productPageUrl, &ProductKeys::buyUrl, &ProductKeys::discontinued,
            &ProductKeys::upgradeTo, &ProductKeys::contextMenuItems
        };

        return *names[field];
    }

    /** The first child of every field's name, letter case ignored, as ReplyXml::findChild finds it. */
    struct ItemFields
    {
        // A child goes to the first field still unfound whose name matches, and the search stops
        // there. So only the first of two children with the same tag is kept, and a child that
        // matches nothing is tested against every unfound field. In the backend's order, the
        // second child (productCode) skips the found id and matches at once, with a single hasTag
        // call.
        explicit ItemFields (const juce::XmlElement& item)
        {
            for (auto* child : item.getChildIterator())
            {
                for (int f = 0; f < numFields; ++f)
                {
                    if (found[f] == nullptr && ReplyXml::hasTag (*child, nameOf (f)))
                    {
                        found[f] = child;
                        break;
                    }
                }
            }
        }

        const juce::XmlElement* operator[] (Field field) const noexcept   { return found[field]; }

        // Each entry stays null until a child is found for it; the braces zero the whole array.
        const juce::XmlElement* found[numFields] = {};
    };
}

//==============================================================================
Product::Product (const juce::XmlElement* item, bool isFreeProduct)
{
    if (item == nullptr || ! ReplyXml::hasTag (*item, ProductKeys::item))
        return;

    const ItemFields fields (*item);

    // Without a productName child, no field is read at all, even when the others are present.
    if (fields[productNameField] == nullptr)
        return;

    // Each reader leaves its target alone when the field is absent, so a missing field keeps its
    // initial value rather than becoming 0 or empty.
    auto readIntoInt = [&fields] (Field field, int& value)
    {
        if (auto* e = fields[field])
            value = NumberReader::readInt (e->getAllSubText());
    };

    auto readIntoText = [&fields] (Field field, juce::String& value)
    {
        if (auto* e = fields[field])
            value = e->getAllSubText();
    };

    auto readIntoUrl = [&fields] (Field field, juce::URL& value)
    {
        if (auto* e = fields[field])
            value = juce::URL (e->getAllSubText());
    };

    readIntoInt (idField, id);
    readIntoInt (buildNumberField, buildNumber);
    readIntoInt (orderingField, ordering);

    readIntoText (productCodeField, productCode);
    readIntoText (productNameField, name);
    readIntoText (familyField, familyName);
    readIntoText (descriptionField, description);
    readIntoText (shortDescriptionField, shortDescription);

    if (auto* e = fields[versionField])
        version = Version (e->getAllSubText());

    readIntoUrl (iconUrlField, iconUrl);
    readIntoUrl (productPageUrlField, productPageUrl);
    readIntoUrl (buyUrlField, buyUrl);

    if (auto* e = fields[upgradeToField])
    {
        const auto text = e->getAllSubText();
        // An empty tag reads as -1, not as the 0 that NumberReader gives for text without digits,
        // so an empty upgradeTo stays distinct from "0".
        upgradeTo = text.isEmpty() ? -1 : NumberReader::readInt (text);
    }

    // Any text that reads as non-zero, such as "1" or " 2x", marks the product discontinued; "0",
    // "no" or an empty tag leave the status as it is.
    if (auto* e = fields[discontinuedField])
        if (NumberReader::readInt (e->getAllSubText()) != 0)
            installStatus = InstallStatus::discontinued;

    if (auto* menu = fields[contextMenuItemsField])
    {
        for (auto* entry : menu->getChildIterator())
        {
            // Other children of the menu element are skipped. Each item keeps its document order,
            // with its name, url and type read from its own children.
            if (! ReplyXml::hasTag (*entry, ProductKeys::contextMenuItem))
                continue;

            contextMenuItems.add (new ContextMenuItem (ReplyXml::childText (*entry, ProductKeys::contextMenuItemName),
                                                       juce::URL (ReplyXml::childText (*entry, ProductKeys::contextMenuItemUrl)),
                                                       ReplyXml::childText (*entry, ProductKeys::contextMenuItemType)));
        }
    }

    if (isFreeProduct)
        kind = Kind::free;
}

Product::~Product() = default;

//==============================================================================
juce::String Product::getFamilyName() const
{
    const juce::ScopedLock sl (linkLock);
    return family != nullptr ? family->getName() : familyName;
}

ProductFamily* Product::getFamily() const
{
    const juce::ScopedLock sl (linkLock);
    return family.get();
}

void Product::setFamily (ProductFamily* newFamily)
{
    // Declared before the lock, so it is destroyed after the lock is released, and the old
    // family's reference is dropped outside linkLock.
    ProductFamily::Ptr previous;   // released outside the lock

    const juce::ScopedLock sl (linkLock);
    previous = std::exchange (family, ProductFamily::Ptr (newFamily));
}

juce::File Product::getInstallFolder() const
{
    const juce::ScopedLock sl (linkLock);
    return installFolder;
}

void Product::setInstallFolder (const juce::File& newFolder)
{
    const juce::ScopedLock sl (linkLock);
    installFolder = newFolder;
}

//==============================================================================
void Product::setInstallStatus (InstallStatus newStatus)
{
    installStatus = newStatus;
    // Listeners are told only after the new status has been stored.
    sendChangeMessage();
}

bool Product::canBeInstalled() const noexcept
{
    const auto status = getInstallStatus();

    return status == InstallStatus::updateAvailable
        || status == InstallStatus::notInstalled
        || status == InstallStatus::newerInstalled;
}

//==============================================================================
Product::ContextMenuItem* Product::findContextMenuItem (const juce::String& type) const
{
    // The first item whose type matches, with letter case ignored, wins; a later item of the same
    // type is never found.
    for (auto* item : contextMenuItems)
        if (item->getType().equalsIgnoreCase (type))
            return item;

    return nullptr;
}

bool Product::hasContextMenuItem (const juce::String& type) const
{
    return findContextMenuItem (type) != nullptr;
}

bool Product::launchContextMenuItem (const juce::String& type) const
{
    auto* item = findContextMenuItem (type);

    if (item == nullptr)
        return false;

    // toString (true) keeps the URL's parameters in the link.
    auto link = item->getUrl().toString (true);

    // A bare e-mail address is meant as a mail link.
    if (link.containsChar ('@') && ! link.containsChar (':'))
        link = "mailto:" + link;

    return platform::ProcessLauncher::openUrl (link);
}

bool Product::openApplicationFolder() const
{
    const auto folder = getInstallFolder();

    // A default File, meaning no folder was ever set, or a folder that is no longer on disk, gives
    // false without launching anything.
    if (folder == juce::File() || ! folder.isDirectory())
        return false;

    return platform::ProcessLauncher::openFolder (folder);
}

juce::String Product::getNameVersionAndDescription() const
{
    return name + ". Version " + version.toString (false) + "\n" + shortDescription;
}
