#include "CatalogueBuilder.h"

#include "CV_Constants.h"
#include "ReplyXml.h"

void CatalogueBuilder::addFamilies (const juce::XmlElement& root)
{
    if (! ReplyXml::hasTag (root, ServerKeys::root))
        return;

    for (auto* child : root.getChildIterator())
        if (ReplyXml::hasTag (*child, FamilyKeys::item))
            addFamily (*child);
}

bool CatalogueBuilder::addProducts (const juce::XmlElement& root, bool isFree)
{
    bool foundList = false;

    for (auto* child : root.getChildIterator())
    {
        if (ReplyXml::hasTag (*child, ServerKeys::products))
        {
            addProductItems (*child, isFree);
            foundList = true;
        }
        else if (ReplyXml::hasTag (*child, ServerKeys::item))
        {
            if (auto* list = ReplyXml::findChild (*child, ServerKeys::products))
            {
                addProductItems (*list, isFree);
                foundList = true;
            }
        }
    }

    return foundList;
}

void CatalogueBuilder::addProductItems (const juce::XmlElement& list, bool isFree)
{
    for (auto* item : list.getChildIterator())
        if (ReplyXml::hasTag (*item, ProductKeys::item))
            addProduct (*item, isFree);
}

void CatalogueBuilder::addFamily (const juce::XmlElement& item)
{
    ProductFamily::Ptr family (new ProductFamily (&item));

    for (auto* other : families)
        if (other->getId() == family->getId())
            return;

    families.add (family);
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

    if (isDroppedCode (product->getProductCode()))
        return;

    // At most one product per id is ever held, so one earlier entry at most
    // can match; the loop still walks on safely after a removal.
    for (int i = 0; i < products.size();)
    {
        auto* earlier = products.getObjectPointerUnchecked (i);

        if (earlier->getId() != product->getId())
        {
            ++i;
            continue;
        }

        if (earlier->isFree())
        {
            // A later free listing replaces an earlier free one, and an
            // owned listing replaces a free one: either way it is also free.
            product->setAlsoFree();
            products.remove (i);
            continue;
        }

        if (product->isFree())
            earlier->setAlsoFree();

        return;
    }

    linkFamily (*product);
    products.add (product);
}

void CatalogueBuilder::linkFamily (Product& product) const
{
    const auto familyText = product.getFamilyName();

    for (auto* family : families)
    {
        if (family->getName().contains (familyText))
        {
            product.setFamily (family);
            return;
        }
    }

    product.setFamily (nullptr);
}

void CatalogueBuilder::markUpgrades()
{
    for (auto* product : products)
    {
        if (! product->hasUpgradeTarget() || product->isUpgraded())
            continue;

        for (auto* target : products)
        {
            if (target != product && target->getId() == product->getUpgradeTo())
            {
                if (target->getKind() == Product::Kind::owned)
                    product->setUpgraded();

                break;
            }
        }
    }
}
