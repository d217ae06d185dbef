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
Product::Product (const juce::XmlElement* item, bool isFreeProduct)
{
    if (item == nullptr
         || ! ReplyXml::hasTag (*item, ProductKeys::item)
         || ReplyXml::findChild (*item, ProductKeys::productName) == nullptr)
        return;

    readItem (*item);

    if (isFreeProduct)
        kind = Kind::free;
}

Product::~Product() = default;

void Product::readItem (const juce::XmlElement& item)
{
    auto readIntoInt = [&item] (const juce::String& key, int& field)
    {
        if (auto* e = ReplyXml::findChild (item, key))
            field = NumberReader::readInt (e->getAllSubText());
    };

    auto readIntoText = [&item] (const juce::String& key, juce::String& field)
    {
        if (auto* e = ReplyXml::findChild (item, key))
            field = e->getAllSubText();
    };

    auto readIntoUrl = [&item] (const juce::String& key, juce::URL& field)
    {
        if (auto* e = ReplyXml::findChild (item, key))
            field = juce::URL (e->getAllSubText());
    };

    readIntoInt (ProductKeys::id, id);
    readIntoInt (ProductKeys::buildNumber, buildNumber);
    readIntoInt (ProductKeys::ordering, ordering);

    readIntoText (ProductKeys::productCode, productCode);
    readIntoText (ProductKeys::productName, name);
    readIntoText (ProductKeys::family, familyName);
    readIntoText (ProductKeys::description, description);
    readIntoText (ProductKeys::shortDescription, shortDescription);

    if (auto* e = ReplyXml::findChild (item, ProductKeys::version))
        version = Version (e->getAllSubText());

    readIntoUrl (ProductKeys::iconUrl, iconUrl);
    readIntoUrl (ProductKeys::productPageUrl, productPageUrl);
    readIntoUrl (ProductKeys::buyUrl, buyUrl);

    if (auto* e = ReplyXml::findChild (item, ProductKeys::upgradeTo))
    {
        const auto text = e->getAllSubText();
        upgradeTo = text.isEmpty() ? -1 : NumberReader::readInt (text);
    }

    if (auto* e = ReplyXml::findChild (item, ProductKeys::discontinued))
        if (NumberReader::readInt (e->getAllSubText()) != 0)
            installStatus = InstallStatus::discontinued;

    if (auto* menu = ReplyXml::findChild (item, ProductKeys::contextMenuItems))
    {
        for (auto* entry : menu->getChildIterator())
        {
            if (! ReplyXml::hasTag (*entry, ProductKeys::contextMenuItem))
                continue;

            contextMenuItems.add (new ContextMenuItem (ReplyXml::childText (*entry, ProductKeys::contextMenuItemName),
                                                       juce::URL (ReplyXml::childText (*entry, ProductKeys::contextMenuItemUrl)),
                                                       ReplyXml::childText (*entry, ProductKeys::contextMenuItemType)));
        }
    }
}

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

    auto link = item->getUrl().toString (true);

    // A bare e-mail address is meant as a mail link.
    if (link.containsChar ('@') && ! link.containsChar (':'))
        link = "mailto:" + link;

    return platform::ProcessLauncher::openUrl (link);
}

bool Product::openApplicationFolder() const
{
    const auto folder = getInstallFolder();

    if (folder == juce::File() || ! folder.isDirectory())
        return false;

    return platform::ProcessLauncher::openFolder (folder);
}

juce::String Product::getNameVersionAndDescription() const
{
    return name + ". Version " + version.toString (false) + "\n" + shortDescription;
}
