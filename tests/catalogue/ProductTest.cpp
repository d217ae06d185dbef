/*
 * Tests how Product reads a catalogue item: its fields, status predicates and one-way flags,
 * context-menu lookup by type, family link, change broadcasts and opener. Items are parsed from
 * text, and the helper builds a Product from the element, which is released when the helper
 * returns. ProductOpenerTest installs a recording opener in SetUp. It then polls the record file,
 * which gains one line per open call, so each test checks exactly which launches happened.
 */
#include "IsolatedFolders.h"
#include "MessagePump.h"
#include "Product.h"

#include <thread>

namespace
{
    std::unique_ptr<juce::XmlElement> parse (const juce::String& text)
    {
        auto xml = juce::parseXML (text);
        // jassert fires only in debug builds. In a release build a bad text passes nullptr on,
        // which the tests below show gives a product with default fields.
        jassert (xml != nullptr);
        return xml;
    }

    Product::Ptr makeProduct (const juce::String& itemText, bool isFree = false)
    {
        const auto xml = parse (itemText);
        return new Product (xml.get(), isFree);
    }

    // This item mixes letter cases (ORDERING and ITEM) and number forms (" 17", "+45", "3x"). Its
    // menu holds a non-item "entry", two manual types in different cases, and an item with only a
    // type.
    const juce::String fullItem =
        "<item>"
        "  <id> 17</id><ProductCode>QLPN</ProductCode><ProductName>Alpha</ProductName>"
        "  <family>Keys</family><version>1.2.3</version><build_number>+45</build_number>"
        "  <ORDERING>3x</ORDERING><description>Long &lt;text&gt;</description>"
        "  <short_description>Solo</short_description>"
        "  <product_page_url>https://example.com/alpha</product_page_url>"
        "  <icon_url>https://example.com/alpha.jpg</icon_url>"
        "  <buy_url>https://shop.example.com/alpha</buy_url>"
        "  <upgrade_to>9</upgrade_to>"
        "  <context_menu_items>"
        "    <item><name>Manual</name><url>https://example.com/manual.pdf</url><type>manual</type></item>"
        "    <entry><name>Ignored</name><type>support</type></entry>"
        "    <ITEM><name>Tutorial</name><url>https://example.com/tutorial</url><type>tutorial</type></ITEM>"
        "    <item><name>Second manual</name><url>https://example.com/other.pdf</url><type>MANUAL</type></item>"
        "    <item><type>support</type></item>"
        "  </context_menu_items>"
        "</item>";
}

TEST (ProductTest, ReadsEveryFieldOfAnItem)
{
    const auto product = makeProduct (fullItem);

    EXPECT_EQ (product->getId(), 17);
    EXPECT_EQ (product->getProductCode(), "QLPN");
    EXPECT_EQ (product->getName(), "Alpha");
    EXPECT_EQ (product->getFamilyName(), "Keys");
    EXPECT_EQ (product->getVersion(), Version (1, 2, 3));
    EXPECT_EQ (product->getBuildNumber(), 45);
    EXPECT_EQ (product->getOrdering(), 3);
    EXPECT_EQ (product->getDescription(), "Long <text>");
    EXPECT_EQ (product->getShortDescription(), "Solo");
    EXPECT_EQ (product->getProductPageUrl().toString (true), "https://example.com/alpha");
    EXPECT_EQ (product->getIconUrl().toString (true), "https://example.com/alpha.jpg");
    EXPECT_EQ (product->getBuyUrl().toString (true), "https://shop.example.com/alpha");
    EXPECT_EQ (product->getUpgradeTo(), 9);
    EXPECT_TRUE (product->hasUpgradeTarget());
    EXPECT_EQ (product->getKind(), Product::Kind::owned);
    EXPECT_FALSE (product->isFree());
    EXPECT_EQ (product->getInstallStatus(), Product::InstallStatus::notInstalled);
    EXPECT_EQ (product->getFamily(), nullptr);
    EXPECT_EQ (product->getInstallFolder(), juce::File());
    EXPECT_FALSE (product->isAlsoFree());
    EXPECT_FALSE (product->isUpgraded());

    const auto& items = product->getContextMenuItems();
    // Four items are kept. The "entry" element is skipped, the upper-case ITEM is accepted, and
    // the item with only a type is kept with an empty name and URL.
    ASSERT_EQ (items.size(), 4);
    EXPECT_EQ (items[0]->getName(), "Manual");
    EXPECT_EQ (items[1]->getName(), "Tutorial");
    EXPECT_EQ (items[2]->getName(), "Second manual");
    EXPECT_TRUE (items[3]->getName().isEmpty());
    EXPECT_TRUE (items[3]->getUrl().isEmpty());

    // The text is the name, ". Version ", the version, a newline, then the short description.
    EXPECT_EQ (product->getNameVersionAndDescription(), "Alpha. Version 1.2.3\nSolo");
}

TEST (ProductTest, ItemsThatAreNotProductsGiveDefaults)
{
    // Neither text is read as a product. The first has no product name, and the second's root is
    // not an item. Fields that are present, such as the id 5, are therefore left at their
    // defaults.
    const juce::String notProducts[] =
    {
        "<item><id>5</id><ProductCode>QLSY</ProductCode><version>2.0.0</version><discontinued>1</discontinued></item>",
        "<product><id>5</id><ProductName>Beta</ProductName></product>",
    };

    for (auto& text : notProducts)
    {
        const auto product = makeProduct (text, true);
        EXPECT_EQ (product->getId(), -1) << text;
        EXPECT_TRUE (product->getName().isEmpty()) << text;
        EXPECT_TRUE (product->getProductCode().isEmpty()) << text;
        EXPECT_EQ (product->getVersion(), Version()) << text;
        EXPECT_EQ (product->getBuildNumber(), -1) << text;
        EXPECT_EQ (product->getOrdering(), -1) << text;
        EXPECT_EQ (product->getInstallStatus(), Product::InstallStatus::notInstalled) << text;
        EXPECT_FALSE (product->hasUpgradeTarget()) << text;
        EXPECT_TRUE (product->getContextMenuItems().isEmpty()) << text;
    }

    const Product fromNull (nullptr, false);
    EXPECT_TRUE (fromNull.getName().isEmpty());
    // A null element yields the default version, printed as -1.-1.-1, between an empty name and an
    // empty short description.
    EXPECT_EQ (fromNull.getNameVersionAndDescription(), ". Version -1.-1.-1\n");

    // A name alone is enough; everything else keeps its default.
    const auto minimal = makeProduct ("<Item><productname>Gamma</productname></Item>");
    EXPECT_EQ (minimal->getName(), "Gamma");
    EXPECT_EQ (minimal->getId(), -1);
    EXPECT_TRUE (minimal->getContextMenuItems().isEmpty());
}

TEST (ProductTest, TheFirstOfFieldsWithOneNameCountsInAnyOrder)
{
    // Fields in an order of their own, some twice in different letter case:
    // the first in document order counts, whatever came before it.
    const auto product = makeProduct ("<item><ProductName>Alpha</ProductName><extra><id>99</id></extra>"
                                      "<VERSION>2.0.0</VERSION><id>4</id><productname>Beta</productname><ID>5</ID>"
                                      "<version>3.0.0</version><ProductCode>QLA</ProductCode><productcode>QLB</productcode>"
                                      "<discontinued>0</discontinued><Discontinued>1</Discontinued></item>");

    // The id 99 nested inside "extra" is not read, because only direct children of the item count.
    // The first direct id is 4, not the later ID 5.
    EXPECT_EQ (product->getName(), "Alpha");
    EXPECT_EQ (product->getId(), 4);
    EXPECT_EQ (product->getVersion(), Version (2, 0, 0));
    EXPECT_EQ (product->getProductCode(), "QLA");
    // The first discontinued element holds 0, so the later "Discontinued" with 1 does not mark the
    // product discontinued.
    EXPECT_EQ (product->getInstallStatus(), Product::InstallStatus::notInstalled);

    // The name that makes an item a product may come last.
    const auto nameLast = makeProduct ("<item><id>7</id><family>Keys</family><PRODUCTNAME>Gamma</PRODUCTNAME></item>");
    EXPECT_EQ (nameLast->getName(), "Gamma");
    EXPECT_EQ (nameLast->getId(), 7);
    EXPECT_EQ (nameLast->getFamilyName(), "Keys");
}

TEST (ProductTest, DiscontinuedUpgradeAndKindFields)
{
    // The discontinued value is read as a number from its front. " 2 days" gives 2, which is
    // discontinued, while "no" gives 0. The upgrade target reads "abc" as 0, which still counts as
    // a target, and an empty element as -1.
    const struct { const char* children; Product::InstallStatus status; int upgradeTo; } cases[] =
    {
        { "<discontinued>0</discontinued>",                     Product::InstallStatus::notInstalled, -1 },
        { "<discontinued>1</discontinued>",                     Product::InstallStatus::discontinued, -1 },
        { "<discontinued> 2 days</discontinued>",               Product::InstallStatus::discontinued, -1 },
        { "<discontinued>no</discontinued>",                    Product::InstallStatus::notInstalled, -1 },
        { "<discontinued/><upgrade_to></upgrade_to>",           Product::InstallStatus::notInstalled, -1 },
        { "<upgrade_to>abc</upgrade_to>",                       Product::InstallStatus::notInstalled,  0 },
        { "<upgrade_to>-1</upgrade_to>",                        Product::InstallStatus::notInstalled, -1 },
        { "<upgrade_to>31</upgrade_to>",                        Product::InstallStatus::notInstalled, 31 },
    };

    for (auto& c : cases)
    {
        const auto product = makeProduct (juce::String ("<item><ProductName>P</ProductName>") + c.children + "</item>");
        EXPECT_EQ (product->getInstallStatus(), c.status) << c.children;
        EXPECT_EQ (product->getUpgradeTo(), c.upgradeTo) << c.children;
        // Any target other than -1 counts as one, including 0.
        EXPECT_EQ (product->hasUpgradeTarget(), c.upgradeTo != -1) << c.children;
    }

    const juce::String item ("<item><ProductName>P</ProductName></item>");
    EXPECT_TRUE (makeProduct (item, true)->isFree());
    EXPECT_EQ (makeProduct (item, true)->getKind(), Product::Kind::free);
    EXPECT_FALSE (makeProduct (item, false)->isFree());
}

TEST (ProductTest, StatusPredicatesAndOneWayFlags)
{
    using S = Product::InstallStatus;
    // Only upToDate and discontinued refuse installation. A newer installed copy can still be
    // installed over.
    const struct { S status; bool canInstall; } cases[] =
    {
        { S::upToDate, false }, { S::updateAvailable, true }, { S::notInstalled, true },
        { S::newerInstalled, true }, { S::discontinued, false },
    };

    const auto product = makeProduct ("<item><ProductName>P</ProductName></item>");

    for (auto& c : cases)
    {
        product->setInstallStatus (c.status);
        EXPECT_EQ (product->canBeInstalled(), c.canInstall) << (int) c.status;
        EXPECT_EQ (product->isUpToDate(), c.status == S::upToDate);
        EXPECT_EQ (product->isUpdateAvailable(), c.status == S::updateAvailable);
        EXPECT_EQ (product->isNotInstalled(), c.status == S::notInstalled);
        EXPECT_EQ (product->isNewerInstalled(), c.status == S::newerInstalled);
        EXPECT_EQ (product->isDiscontinued(), c.status == S::discontinued);
    }

    // Both setters take no argument, and after one call each flag reads true.
    product->setAlsoFree();
    product->setUpgraded();
    EXPECT_TRUE (product->isAlsoFree());
    EXPECT_TRUE (product->isUpgraded());
}

TEST (ProductTest, MenuLookupByTypeIgnoresCase)
{
    const auto product = makeProduct (fullItem);

    // The lookup is by type, not by name. "Manual" matches both "manual" and "MANUAL", and the
    // first in document order wins.
    auto* manual = product->findContextMenuItem ("Manual");
    ASSERT_NE (manual, nullptr);
    EXPECT_EQ (manual->getName(), "Manual");   // the first of the two, in document order
    EXPECT_EQ (manual->getUrl().toString (true), "https://example.com/manual.pdf");

    ASSERT_NE (product->findContextMenuItem ("TUTORIAL"), nullptr);
    EXPECT_EQ (product->findContextMenuItem ("tutorial")->getName(), "Tutorial");
    // The support item has neither a name nor a URL and still counts as present.
    EXPECT_TRUE (product->hasContextMenuItem ("support"));
    EXPECT_FALSE (product->hasContextMenuItem ("release_notes"));
    EXPECT_EQ (product->findContextMenuItem ("release_notes"), nullptr);
}

TEST (ProductTest, FamilyLinkIsKeptAliveAndNamesTheFamily)
{
    const auto product = makeProduct (fullItem);

    {
        const auto familyXml = parse ("<item><id_family>4</id_family><name>Pianos</name></item>");
        ProductFamily::Ptr family = new ProductFamily (familyXml.get());
        product->setFamily (family.get());
    }

    // The caller's reference is gone; the product still holds the family.
    ASSERT_NE (product->getFamily(), nullptr);
    EXPECT_EQ (product->getFamily()->getId(), 4);
    EXPECT_EQ (product->getFamilyName(), "Pianos");

    // With the family link cleared, the name falls back to the item's own family element.
    product->setFamily (nullptr);
    EXPECT_EQ (product->getFamilyName(), "Keys");
}

//==============================================================================
namespace
{
    // Counts change callbacks. onMessageThread starts true and is and-ed on each call, so one
    // off-thread callback leaves it false for good.
    struct CountingListener : public juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override
        {
            ++calls;
            onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
        }

        int calls = 0;
        bool onMessageThread = true;
    };
}

TEST (ProductTest, StatusChangesAreBroadcastOnTheMessageThread)
{
    const auto product = makeProduct (fullItem);
    CountingListener listener;
    product->addChangeListener (&listener);

    // Two changes before delivery arrive once; setting the same state still
    // sends a message.
    product->setInstallStatus (Product::InstallStatus::upToDate);
    product->setInstallStatus (Product::InstallStatus::upToDate);
    // The count is still 0 here because change messages are posted, not delivered at once.
    EXPECT_EQ (listener.calls, 0);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return listener.calls > 0; }));
    // The extra pump after the first delivery shows that the two setter calls were merged into a
    // single callback.
    testsupport::pumpMessages (50);
    EXPECT_EQ (listener.calls, 1);

    product->setInstallStatus (Product::InstallStatus::upToDate);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return listener.calls == 2; }));

    // A worker sets the state; the listener hears of it on the message thread.
    std::thread worker ([&] { product->setInstallStatus (Product::InstallStatus::updateAvailable); });
    // Joining first ensures the state is set. The callback can still arrive only through the
    // message loop pumped below.
    worker.join();
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return listener.calls == 3; }));
    EXPECT_TRUE (listener.onMessageThread);
    EXPECT_TRUE (product->isUpdateAvailable());

    // The listener is destroyed before the product at the end of the scope, so it is removed first
    // to leave the product with no pointer to it.
    product->removeChangeListener (&listener);
}

//==============================================================================
class ProductOpenerTest : public testsupport::IsolatedFolders
{
protected:
    void SetUp() override
    {
        IsolatedFolders::SetUp();

        // One line per call, so that any unexpected call shows.
        record = installRecordingOpener();
    }

    // Each poll re-reads the whole file, trims the trailing newline and drops empty lines. On
    // time-out it returns whatever it has, so callers check the size.
    juce::StringArray waitForCalls (int count)
    {
        juce::StringArray lines;
        testsupport::pumpUntil ([&]
        {
            lines = juce::StringArray::fromLines (record.loadFileAsString().trimEnd());
            lines.removeEmptyStrings();
            return lines.size() >= count;
        });
        return lines;
    }

    Product::Ptr productWithMenu (const juce::String& menuItems)
    {
        return makeProduct ("<item><ProductName>Alpha</ProductName><context_menu_items>" + menuItems
                              + "</context_menu_items></item>");
    }

    juce::File record;
};

TEST_F (ProductOpenerTest, OnlyWebAndMailLinksAreOpened)
{
    // Six menu items, one per kind of target: a file URL, a javascript URL, a bare path, no URL at
    // all, a bare mail address, and an https URL with a space and shell characters.
    const auto product = productWithMenu (
        "<item><type>tutorial</type><url>file:///etc/passwd</url></item>"
        "<item><type>manual</type><url>javascript:alert(1)</url></item>"
        "<item><type>release_notes</type><url>/usr/bin/xterm</url></item>"
        "<item><type>empty</type></item>"
        "<item><type>support</type><url>support@example.com</url></item>"
        "<item><type>page</type><url>https://example.com/a b?q=1&amp;r=$(id)</url></item>");

    // "missing" names no menu item at all. Each refused call returns false and records nothing,
    // which the count of one line below confirms.
    for (auto* refused : { "tutorial", "manual", "release_notes", "empty", "missing" })
        EXPECT_FALSE (product->launchContextMenuItem (refused)) << refused;

    // The type lookup ignores case, so "Support" finds the "support" item.
    EXPECT_TRUE (product->launchContextMenuItem ("Support"));
    // The bare mail address is recorded with mailto: added in front.
    EXPECT_EQ (waitForCalls (1), juce::StringArray ("1|mailto:support@example.com|"));

    EXPECT_TRUE (product->launchContextMenuItem ("page"));
    const auto calls = waitForCalls (2);
    ASSERT_EQ (calls.size(), 2);
    // Only the prefix is checked, leaving open how the space and the other characters are encoded.
    EXPECT_TRUE (calls[1].startsWith ("1|https://example.com/")) << calls[1];
}

TEST_F (ProductOpenerTest, ApplicationFolderIsOpenedOnlyWhenItExists)
{
    const auto product = productWithMenu ({});

    // With no folder set, the product refuses to open one.
    EXPECT_FALSE (product->openApplicationFolder());   // no folder set

    product->setInstallFolder (home.getChildFile ("missing"));
    // A folder path that does not exist on disk is refused.
    EXPECT_FALSE (product->openApplicationFolder());

    const auto file = home.getChildFile ("plain.txt");
    ASSERT_TRUE (file.replaceWithText ("x"));
    product->setInstallFolder (file);
    // An existing plain file is refused too, so only a directory is ever opened.
    EXPECT_FALSE (product->openApplicationFolder());

    const auto folder = home.getChildFile ("Corvane/Alpha");
    ASSERT_TRUE (folder.createDirectory());
    product->setInstallFolder (folder);
    EXPECT_TRUE (product->openApplicationFolder());
    // The record holds the folder's full path, as set on the product.
    EXPECT_EQ (waitForCalls (1), juce::StringArray ("1|" + folder.getFullPathName() + "|"));
}
