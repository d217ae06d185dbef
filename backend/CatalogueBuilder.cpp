/*
 * Reads families and products out of the backend's XML replies into reference-counted lists,
 * keeping id lookups beside them. addProducts collects a reply's product items up to the cap,
 * addProductItems builds Product objects from them on one or more threads, and then each one goes
 * in order through addProduct. addProduct drops retired codes, merges listings that share an id,
 * and links the product to a family through a cache of text matches. markUpgrades reads the
 * finished id map, so it belongs after every list has been added.
 */
#include "CatalogueBuilder.h"

#include "CV_Constants.h"
#include "ParallelTurns.h"
#include "ReplyXml.h"

#include <thread>
#include <vector>

void CatalogueBuilder::addFamilies (const juce::XmlElement& root)
{
    if (! ReplyXml::hasTag (root, ServerKeys::root))
        return;

    for (auto* child : root.getChildIterator())
        if (ReplyXml::hasTag (*child, FamilyKeys::item))
            addFamily (*child);
}

CatalogueBuilder::ProductsRead CatalogueBuilder::addProducts (const juce::XmlElement& root, bool isFree)
{
    ProductsRead read;
    std::vector<const juce::XmlElement*> items;

    auto takeItems = [&] (const juce::XmlElement& list)
    {
        read.foundList = true;

        for (auto* item : list.getChildIterator())
        {
            if (! ReplyXml::hasTag (*item, ProductKeys::item))
                continue;

            // The cap counts items across every list in the reply, so items in a second list that
            // come past the cap are only counted in numLeftOut.
            if (items.size() < (size_t) maxProductsPerReply)
                items.push_back (item);
            else
                ++read.numLeftOut;
        }
    };

    for (auto* child : root.getChildIterator())
    {
        if (ReplyXml::hasTag (*child, ServerKeys::products))
        {
            takeItems (*child);
        }
        else if (ReplyXml::hasTag (*child, ServerKeys::item))
        {
            if (auto* list = ReplyXml::findChild (*child, ServerKeys::products))
                takeItems (*list);
        }
    }

    addProductItems (items, isFree);
    return read;
}

void CatalogueBuilder::addProductItems (const std::vector<const juce::XmlElement*>& items, bool isFree)
{
    // Reading an item touches nothing but the item, which no one changes
    // meanwhile: a long list is shared out in interleaved turns between this
    // thread and a few helpers. A short one is not worth starting a thread for.
    std::vector<Product::Ptr> made (items.size());
    // For example, 1000 items on 8 cores give min(8, 1000 / 250 = 4) = 4 threads, while 300 items
    // give 1. An empty list gives 0, which is clamped up to 1.
    const auto numThreads = (size_t) juce::jlimit (1, maxReadingThreads,
                                                   juce::jmin ((int) std::thread::hardware_concurrency(),
                                                               (int) (items.size() / itemsPerThread)));

    ParallelTurns::run (numThreads, [this, &items, &made, numThreads, isFree] (size_t turn)
    {
        // Turn t takes items t, t + n, t + 2n and so on, so each slot of made is written by
        // exactly one turn and needs no lock.
        for (auto i = turn; i < items.size(); i += numThreads)
        {
            made[i] = new Product (items[i], isFree);

            if (preparation != nullptr)
                preparation (*made[i]);
        }
    });

    // The merge rules depend on order (a later free listing replaces an earlier free one), so they
    // run here on one thread, in the reply's order.
    for (auto& product : made)
        addProduct (std::move (product));
}

void CatalogueBuilder::addFamily (const juce::XmlElement& item)
{
    ProductFamily::Ptr family (new ProductFamily (&item));

    // When a family id repeats, the family added first is kept and the later one is dropped.
    if (! familyIds.insert (family->getId()).second)
        return;

    families.add (family);

    // A new family can be the first match of a text only when none matched it before.
    for (auto it = familyOfText.begin(); it != familyOfText.end();)
        it = it->second == nullptr ? familyOfText.erase (it) : std::next (it);
}

bool CatalogueBuilder::isDroppedCode (const juce::String& productCode)
{
    for (int i = 0; i < ProductCodes::numDroppedCodes; ++i)
        if (productCode == ProductCodes::codes[i])
            return true;

    return false;
}

void CatalogueBuilder::addProduct (const juce::XmlElement& item, bool isFree)
{
    Product::Ptr product (new Product (&item, isFree));

    if (preparation != nullptr)
        preparation (*product);

    addProduct (std::move (product));
}

void CatalogueBuilder::addProduct (Product::Ptr product)
{
    if (isDroppedCode (product->getProductCode()))
        return;

    // At most one product per id is ever held.
    if (const auto found = productsById.find (product->getId()); found != productsById.end())
    {
        auto* earlier = found->second;

        // An earlier listing that is not free wins. For example, owned then free leaves one owned
        // product marked also free, and owned then owned keeps only the first.
        if (! earlier->isFree())
        {
            if (product->isFree())
                earlier->setAlsoFree();

            return;
        }

        // A later free listing replaces an earlier free one, and an owned
        // listing replaces a free one: either way it is also free.
        product->setAlsoFree();
        // The id map holds a raw pointer, so it is erased before the array can release the earlier
        // product.
        productsById.erase (found);
        products.removeObject (earlier);
    }

    linkFamily (*product);
    productsById.emplace (product->getId(), product.get());
    products.add (product);
}

void CatalogueBuilder::linkFamily (Product& product) const
{
    const auto familyText = product.getFamilyName();
    auto found = familyOfText.find (familyText);

    if (found == familyOfText.end())
    {
        ProductFamily* match = nullptr;

        for (auto* family : families)
        {
            // Families are searched in the order they were added, and the first whose name
            // contains the text wins.
            if (family->getName().contains (familyText))
            {
                match = family;
                break;
            }
        }

        // A miss is cached as null too, so it is not searched again until addFamily clears the
        // null entries.
        found = familyOfText.emplace (familyText, match).first;
    }

    product.setFamily (found->second);
}

void CatalogueBuilder::markUpgrades()
{
    for (auto* product : products)
    {
        if (! product->hasUpgradeTarget() || product->isUpgraded())
            continue;

        const auto target = productsById.find (product->getUpgradeTo());

        // A product does not count as its own upgrade, and the target must be owned, not only
        // listed as free.
        if (target != productsById.end() && target->second != product && target->second->getKind() == Product::Kind::owned)
            product->setUpgraded();
    }
}
