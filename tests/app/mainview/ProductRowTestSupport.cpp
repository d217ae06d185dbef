/*
 * Builds catalogue products for the row tests from an item element laid out the way the backend's
 * catalogue lays it out, and passes installer reports, chosen by name, to a listener's callbacks.
 * RowTestBase builds on the isolated folders. Its SetUp adds a theme registry and then the
 * look-and-feel made from that registry. TearDown lets pending messages run, then releases the
 * look-and-feel, the registry and the folders, in the reverse of the order SetUp built them.
 */
#include "ProductRowTestSupport.h"

#include "CV_Constants.h"

namespace rowtest
{

Product::Ptr makeProduct (const RowProduct& spec)
{
    juce::XmlElement item (ProductKeys::item);

    auto add = [&item] (const juce::String& key, const juce::String& value)
    {
        // An empty value gets no element at all. A blank iconUrl, for example, leaves the item
        // with no icon element rather than an empty one.
        if (value.isNotEmpty())
            item.createNewChildElement (key)->addTextElement (value);
    };

    add (ProductKeys::id, juce::String (spec.id));
    add (ProductKeys::productName, spec.name);
    // The product code is derived from the id, so id 3 gives "QL3". The ordering below reuses the
    // id, so rows built from ids 1, 2 and 3 sort in that order.
    add (ProductKeys::productCode, "QL" + juce::String (spec.id));
    add (ProductKeys::version, spec.version);
    add (ProductKeys::buildNumber, "7");
    add (ProductKeys::shortDescription, spec.shortDescription);
    add (ProductKeys::iconUrl, spec.iconUrl);
    add (ProductKeys::ordering, juce::String (spec.id));

    Product::Ptr product (new Product (&item, spec.isFree));
    // Install status and the upgraded flag are not fields of the catalogue item, so they are set
    // on the built product.
    product->setInstallStatus (spec.status);

    if (spec.upgraded)
        product->setUpgraded();

    return product;
}

void deliver (ProductsInstallerManager::Listener& listener, Product* product, const Report& r)
{
    const juce::String kind (r.kind);

    // Kinds are matched as exact, case-sensitive strings, so "Waiting" falls through to the
    // failure at the end.
    if (kind == "waiting")                  listener.downloadWaiting (product);
    else if (kind == "postponed")           listener.downloadPostponed (product);
    else if (kind == "invalid")             listener.downloadInvalid (product);
    else if (kind == "cancelled")           listener.downloadCancelled (product);
    else if (kind == "started")             listener.downloadStarted (product);
    else if (kind == "finished")            listener.downloadFinished (product, r.success, r.success ? 200 : 404);
    else if (kind == "progress")            listener.downloadProgress (product, r.progress, 200);
    else if (kind == "installStarted")      listener.installationStarted (product);
    else if (kind == "installFinished")     listener.installationFinished (product);
    else if (kind == "uninstallStarted")    listener.uninstallationStarted (product);
    else if (kind == "uninstallFinished")   listener.uninstallationFinished (product);
    else                                    ADD_FAILURE() << "unknown report " << r.kind;
}

void RowTestBase::SetUp()
{
    IsolatedFolders::SetUp();
    // The registry's images cache and languages folder both live under the test's isolated home,
    // so nothing is written outside it.
    registry = std::make_unique<CV_GraphicThemes> (home.getChildFile ("cache"), home.getChildFile ("Languages"));
    lookAndFeel = std::make_unique<CVQ_LookAndFeel> (*registry);
    // A failed ASSERT returns from SetUp, so a test whose registry did not start on the bright
    // theme stops before it draws anything.
    ASSERT_EQ (registry->getCurrentThemeName(), ThemeIds::bright);
}

void RowTestBase::TearDown()
{
    // Change messages and async updates of products and rows already gone.
    testsupport::pumpMessages (20);
    // The look-and-feel was made from the registry, so it is released first.
    lookAndFeel.reset();
    registry.reset();
    IsolatedFolders::TearDown();
}

} // namespace rowtest
