/*
    One product of the catalogue, built from an "item" of the backend's
    product lists, with the install state that the Manager works out for it.

    Products are shared: the Manager's list, the product rows, the menus and
    the installer threads each hold a Product::Ptr, so a product stays alive
    across a catalogue refresh for as long as anyone still uses it.

    What comes from the backend is fixed at construction. The Manager later
    sets the install state, the install folder, the family and two one-way
    flags; these may be set on a worker while the message thread reads
    them, so they are atomic or guarded. Setting the install state sends a
    change message, which listeners receive later on the message thread
    (several messages sent before delivery arrive once). Change listeners
    are added and removed on the message thread, and whoever listens holds
    a Ptr, so a product with listeners is never deleted under them.
*/
#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include "ProductFamily.h"
#include "Version.h"

#include <atomic>

class Product : public juce::ChangeBroadcaster,
                public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<Product>;

    enum class Kind
    {
        owned = 1,  // from the user's own list
        free  = 4   // from the free-products list
    };

    enum class InstallStatus
    {
        upToDate        = 0,
        updateAvailable = 1,
        notInstalled    = 2,
        newerInstalled  = 3,
        discontinued    = 4
    };

    /** One link of the product's menu: tutorial, manual, release notes, support. */
    class ContextMenuItem
    {
    public:
        ContextMenuItem (const juce::String& name, const juce::URL& url, const juce::String& type);

        const juce::String& getName() const noexcept   { return name; }
        const juce::URL& getUrl() const noexcept        { return url; }
        const juce::String& getType() const noexcept   { return type; }

    private:
        juce::String name;
        juce::URL url;
        juce::String type;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ContextMenuItem)
    };

    /** Builds the product from an "item" element. A null pointer, another
        element or an item without "ProductName" gives a product with
        default fields.
    */
    Product (const juce::XmlElement* item, bool isFree);
    ~Product() override;

    //==============================================================================
    int getId() const noexcept                          { return id; }
    juce::String getProductCode() const                 { return productCode; }
    juce::String getName() const                        { return name; }
    Version getVersion() const noexcept                 { return version; }
    int getBuildNumber() const noexcept                 { return buildNumber; }
    int getOrdering() const noexcept                    { return ordering; }
    juce::String getDescription() const                 { return description; }
    juce::String getShortDescription() const            { return shortDescription; }
    juce::URL getProductPageUrl() const                 { return productPageUrl; }
    juce::URL getIconUrl() const                        { return iconUrl; }
    juce::URL getBuyUrl() const                         { return buyUrl; }
    Kind getKind() const noexcept                       { return kind; }
    bool isFree() const noexcept                        { return kind == Kind::free; }

    /** The linked family's name, or the family text of the item when no
        family is linked.
    */
    juce::String getFamilyName() const;

    /** The linked family, or nullptr. The product keeps it alive. */
    ProductFamily* getFamily() const;
    void setFamily (ProductFamily* newFamily);

    juce::File getInstallFolder() const;
    void setInstallFolder (const juce::File& newFolder);

    //==============================================================================
    InstallStatus getInstallStatus() const noexcept     { return installStatus.load(); }

    /** Stores the state and sends a change message, also when it is unchanged. */
    void setInstallStatus (InstallStatus newStatus);

    bool isUpToDate() const noexcept           { return getInstallStatus() == InstallStatus::upToDate; }
    bool isUpdateAvailable() const noexcept    { return getInstallStatus() == InstallStatus::updateAvailable; }
    bool isNotInstalled() const noexcept       { return getInstallStatus() == InstallStatus::notInstalled; }
    bool isNewerInstalled() const noexcept     { return getInstallStatus() == InstallStatus::newerInstalled; }
    bool isDiscontinued() const noexcept       { return getInstallStatus() == InstallStatus::discontinued; }

    /** True when an install would change something: an update, no install,
        or a newer install than the catalogue's.
    */
    bool canBeInstalled() const noexcept;

    bool isAlsoFree() const noexcept           { return alsoFree.load(); }
    void setAlsoFree() noexcept                { alsoFree = true; }

    int getUpgradeTo() const noexcept          { return upgradeTo; }
    bool hasUpgradeTarget() const noexcept     { return upgradeTo != -1; }
    bool isUpgraded() const noexcept           { return upgraded.load(); }
    void setUpgraded() noexcept                { upgraded = true; }

    //==============================================================================
    const juce::OwnedArray<ContextMenuItem>& getContextMenuItems() const noexcept   { return contextMenuItems; }

    /** The first menu item of that type, ignoring case, or nullptr. */
    ContextMenuItem* findContextMenuItem (const juce::String& type) const;
    bool hasContextMenuItem (const juce::String& type) const;

    /** Opens the link of the menu item of that type in the user's browser or
        mail program. Only http, https and mailto links are opened; returns
        whether one was.
    */
    bool launchContextMenuItem (const juce::String& type) const;

    /** Opens the install folder in the file manager when it exists. */
    bool openApplicationFolder() const;

    /** "Name. Version 1.2.3", a line feed, then the short description. */
    juce::String getNameVersionAndDescription() const;

private:
    int id = -1;
    juce::String productCode;
    juce::String name;
    juce::String familyName;
    Version version;
    int buildNumber = -1;
    int ordering = -1;
    juce::String description;
    juce::String shortDescription;
    juce::URL productPageUrl;
    juce::URL iconUrl;
    juce::URL buyUrl;
    Kind kind = Kind::owned;
    std::atomic<InstallStatus> installStatus { InstallStatus::notInstalled };
    int upgradeTo = -1;
    std::atomic<bool> upgraded { false };
    juce::OwnedArray<ContextMenuItem> contextMenuItems;
    std::atomic<bool> alsoFree { false };

    mutable juce::CriticalSection linkLock;   // guards family and installFolder
    ProductFamily::Ptr family;
    juce::File installFolder;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Product)
};
