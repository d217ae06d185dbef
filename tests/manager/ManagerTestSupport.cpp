/*
 * Builds the fake backend's XML list replies, writes version files, and runs the ManagerTest
 * fixture's lifecycle. SetUp starts the fake backend, points the environment at it, adds one
 * account, and sets empty families, products and free-products replies. Tests then call
 * createManager, which registers both recorders, and logInAndWait, which waits for the catalogue.
 * TearDown destroys the Manager, then the backend, then the isolated folders.
 */
#include "ManagerTestSupport.h"

#include "CV_Constants.h"

namespace managertest
{

juce::String Item::toXml() const
{
    juce::String xml;
    xml << "<item><id>" << id << "</id>"
        << "<ProductCode>" << code << "</ProductCode>"
        << "<ProductName>" << name << "</ProductName>"
        << "<version>" << version << "</version>"
        << "<build_number>" << build << "</build_number>"
        << "<family>" << family << "</family>";

    // An upgradeTo of -1 omits the tag, and discontinued is written only when true; Item (1,
    // "QLPN", "Alpha") yields version 1.0.0, build 1 and an empty family.
    if (upgradeTo != -1)
        xml << "<upgrade_to>" << upgradeTo << "</upgrade_to>";

    if (discontinued)
        xml << "<discontinued>1</discontinued>";

    return xml + "</item>";
}

fakebackend::DemoProducts::Installer demoInstaller (const juce::String& code, const juce::String& folder,
                                                    const juce::String& version, int build)
{
    fakebackend::DemoProducts::Installer installer;
    installer.productCode = code;
    installer.folderName = folder;
    installer.version = version;
    installer.build = build;
    return installer;
}

juce::String productsReply (const std::vector<Item>& items)
{
    // With no items, this gives an empty products list, which is what SetUp serves by default.
    juce::String xml ("<peltanotification><status>1</status><products>");

    for (auto& item : items)
        xml << item.toXml();

    return xml + "</products></peltanotification>";
}

juce::String familiesReply (const std::vector<std::pair<int, juce::String>>& families)
{
    juce::String xml ("<peltanotification><status>1</status>");

    for (auto& [id, name] : families)
        xml << "<item><id_family>" << id << "</id_family><name>" << name << "</name><active>1</active></item>";

    return xml + "</peltanotification>";
}

void writeVersionFile (const juce::String& productCode, const juce::String& text)
{
    const auto folder = AppPaths::versionFolder();
    ASSERT_TRUE (folder.createDirectory());
    // Passing nullptr as the line-ending argument keeps the text's own line endings, and no
    // Unicode header is written, so the file holds exactly the given bytes.
    ASSERT_TRUE (folder.getChildFile (productCode + "_version.txt").replaceWithText (text, false, false, nullptr));
}

void ManagerTest::SetUp()
{
    IsolatedFolders::SetUp();

    backend = std::make_unique<fakebackend::FakeBackend>();
    ASSERT_TRUE (backend->isRunning());
    // This is set before any test creates its Manager, so each Manager is built already pointed at
    // this backend.
    environment.set ("QUILLET_BACKEND_URL", backend->getBaseUrl());

    fakebackend::FakeBackend::Account account;
    account.username = userName;
    account.email = "ada@example.com";
    account.password = password;
    account.token = token;
    account.firstname = "Ada";
    account.lastname = "Lovelace";
    backend->addAccount (account);

    backend->setFamiliesReply (familiesReply ({}));
    backend->setProductsReply (productsReply ({}));
    backend->setFreeProductsReply (productsReply ({}));
}

void ManagerTest::addOtherAccount()
{
    fakebackend::FakeBackend::Account other;
    other.username = otherUserName;
    other.email = "bob@example.com";
    other.password = otherPassword;
    other.token = "token-456";
    backend->addAccount (other);
}

void ManagerTest::TearDown()
{
    destroyManager();
    backend.reset();
    IsolatedFolders::TearDown();
}

void ManagerTest::createManager()
{
    manager = std::make_unique<Manager>();
    manager->addListener (&recorder);
    manager->getProductsInstallerManager().addListener (&installerRecorder);
}

void ManagerTest::destroyManager()
{
    // It returns at once when there is no Manager, so TearDown still works after a test has
    // already destroyed it.
    if (manager == nullptr)
        return;

    manager->getProductsInstallerManager().removeListener (&installerRecorder);
    manager->removeListener (&recorder);
    manager.reset();
    // After the reset, a short pump delivers any messages still queued.
    testsupport::pumpMessages (10);
}

void ManagerTest::logInAndWait (int expectedRefreshes)
{
    manager->getAccountAndLicenseManager().logIn (userName, password);

    // Events build up over a test, so a second login after a restart must clear the recorder first
    // or pass expectedRefreshes 2.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return recorder.count ("updated:true") >= expectedRefreshes; }, 20000))
        << recorder.getEvents().joinIntoString (", ");
}

Product* ManagerTest::findProduct (const juce::String& name) const
{
    // It returns the first product with that name, or null when none has been loaded yet.
    for (auto* product : manager->getProducts())
        if (product->getName() == name)
            return product;

    return nullptr;
}

} // namespace managertest
