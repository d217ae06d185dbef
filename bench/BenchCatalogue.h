/*
    The catalogue the catalogue and product-page benchmarks log in to: a
    bench account, product items in families, the three list replies on the
    fake backend, version files for installed products, and curl fetching
    the same three replies as the reference.
*/
#pragma once

#include "BenchSupport.h"
#include "FakeBackend.h"

namespace bench
{

/** Adds the account the benchmarks log in with. */
inline fakebackend::FakeBackend::Account addBenchAccount (fakebackend::FakeBackend& backend)
{
    fakebackend::FakeBackend::Account account;
    account.username = "bench";
    account.password = "bench-password";
    account.token = "bench-token";
    backend.addAccount (account);
    return account;
}

/** One product item "QB<id>" of a list reply. */
struct ItemTraits
{
    bool free = false;
    bool discontinued = false;
    int upgradeTo = -1;          // none
};

inline juce::String productItem (int id, int numFamilies, ItemTraits traits)
{
    const auto code = "QB" + juce::String (id);
    return "<item><id>" + juce::String (id) + "</id><ProductCode>" + code + "</ProductCode>"
           "<ProductName>Bench Instrument " + juce::String (id) + "</ProductName>"
           "<family>Family " + juce::String (id % numFamilies) + "</family>"
           "<version>1.2." + juce::String (id % 7) + "</version><build_number>" + juce::String (id % 50) + "</build_number>"
           "<ordering>" + juce::String (id) + "</ordering>"
           "<short_description>A sampled instrument" + (traits.free ? juce::String (", free") : juce::String()) + ".</short_description>"
           "<description>A sampled instrument with several microphone positions, legato and release samples.</description>"
           "<icon_url>{{FILES}}pictures/" + code + ".png</icon_url>"
           "<product_page_url>https://www.corvane.example/products/" + code + "</product_page_url>"
           "<buy_url>https://shop.corvane.example/" + code + "</buy_url>"
           "<discontinued>" + juce::String (traits.discontinued ? 1 : 0) + "</discontinued>"
           "<upgrade_to>" + (traits.upgradeTo >= 0 ? juce::String (traits.upgradeTo) : juce::String()) + "</upgrade_to>"
           "<context_menu_items><item><name>Manual</name><url>https://www.corvane.example/manuals/" + code + "</url>"
           "<type>manual</type></item></context_menu_items></item>\n";
}

/** A short product item "QB<id>" with no picture: about 110 bytes. */
inline juce::String compactProductItem (int id, int numFamilies)
{
    const juce::String n (id);
    return "<item><id>" + n + "</id><ProductCode>QB" + n + "</ProductCode><ProductName>Bench " + n
           + "</ProductName><family>Family " + juce::String (id % numFamilies) + "</family></item>\n";
}

/** Serves "Family 0" to "Family <n-1>" and the two product lists made of
    the items given; the size of the three replies in bytes.
*/
inline size_t serveLists (fakebackend::FakeBackend& backend, int numFamilies, const juce::String& ownedItems, const juce::String& freeItems)
{
    const juce::String head ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<peltanotification><status>1</status>\n");
    juce::MemoryOutputStream families;
    families << head;

    for (int f = 0; f < numFamilies; ++f)
        families << "<item><id_family>" << f << "</id_family><name>Family " << f << "</name><active>1</active><ordering>" << f << "</ordering></item>\n";

    families << "</peltanotification>\n";

    const auto owned = head + "<products>\n" + ownedItems + "</products></peltanotification>\n";
    const auto free = head + "<products>\n" + freeItems + "</products></peltanotification>\n";

    backend.setFamiliesReply (families.toString());
    backend.setProductsReply (owned);
    backend.setFreeProductsReply (free);
    return families.getDataSize() + owned.getNumBytesAsUTF8() + free.getNumBytesAsUTF8();
}

/** Marks every tenth product up to `lastId` installed in an older build,
    in the shared Version folder of the home `useHomeInside` gave.
*/
inline void installEveryTenth (const juce::File& home, int lastId)
{
    const auto versions = home.getChildFile ("shared/Corvane/Quillet/Version");
    versions.createDirectory();

    for (int id = 10; id <= lastId; id += 10)
        versions.getChildFile ("QB" + juce::String (id) + "_version.txt")
                .replaceWithText ("Bench " + juce::String (id) + "\n1.0.0-1\n", false, false, "\n");
}

/** curl fetching the three lists, each on a connection of its own, as
    Quillet does; its time in ms, or -1.
*/
inline double curlTheLists (const fakebackend::FakeBackend& backend, const juce::String& token)
{
    juce::StringArray args { "curl", "-s", "-f", "-H", "Authorization: " + token, "-H", "Api-Key: " + backend.getApiKey() };

    for (auto* list : { "installer/families", "installer/products", "installer/freeproducts" })
        args.addArray ({ "-o", "/dev/null", backend.getBaseUrl() + list });

    return runCurl (args);
}

} // namespace bench
