/*
    Builds one catalogue (families and products) from the backend's list
    replies, applying the rules that merge them: a product that is both the
    user's and free appears once, as the user's; a product listed twice
    keeps one entry; the retired product codes never appear; products are
    linked to their families and marked when the user owns their upgrade.

    A refresh fills a new builder off the message thread and hands its lists
    over in one piece, so nobody ever sees a half-built catalogue. Each item
    costs about the same however large the catalogue is: products and
    families are found by id, and each family text is matched once. A long
    list's items are read into products on a few threads at once; the rules
    are then applied to them one by one, in the list's order.

    Every product read becomes a row of the product page, and a row costs
    tens of kilobytes: one reply gives at most maxProductsPerReply products,
    its first ones, so that no reply, however long, can take the program's
    memory or its window with it.
*/
#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Product.h"
#include "ProductFamily.h"

class CatalogueBuilder
{
public:
    CatalogueBuilder() = default;

    /** Adds the families of a families reply whose root is the backend's
        root element; other roots add nothing.
    */
    void addFamilies (const juce::XmlElement& root);

    /** Far above any real catalogue (a few hundred products). */
    static constexpr int maxProductsPerReply = 5000;

    /** What addProducts() found in a reply. */
    struct ProductsRead
    {
        /** Whether the root holds any product list, even an empty one. */
        bool foundList = false;

        /** The product items past maxProductsPerReply, which were not read. */
        int numLeftOut = 0;
    };

    /** Adds the product items of a products reply: those listed in a
        "products" child of the root, and those in the first "products" child
        of an "item" child of the root, in that order, up to
        maxProductsPerReply of them.
    */
    ProductsRead addProducts (const juce::XmlElement& root, bool isFree);

    /** Adds one family, unless one with the same id is already there. */
    void addFamily (const juce::XmlElement& item);

    /** Adds one product item and merges it with the products already there. */
    void addProduct (const juce::XmlElement& item, bool isFree);

    /** Work done on every product as soon as it is read from its item, before
        the rules are applied; it runs on whichever thread read the item, so
        it may touch nothing but the product and what is safe from any thread.
    */
    using Preparation = std::function<void (Product&)>;
    void setPreparation (Preparation newPreparation)        { preparation = std::move (newPreparation); }

    /** Marks the products whose upgrade target the user owns. Call once all
        lists are in.
    */
    void markUpgrades();

    const juce::ReferenceCountedArray<ProductFamily>& getFamilies() const noexcept   { return families; }
    const juce::ReferenceCountedArray<Product>& getProducts() const noexcept          { return products; }

private:
    static bool isDroppedCode (const juce::String& productCode);
    void addProductItems (const std::vector<const juce::XmlElement*>& items, bool isFree);
    void addProduct (Product::Ptr product);
    void linkFamily (Product& product) const;

    static constexpr int maxReadingThreads = 4;
    static constexpr size_t itemsPerThread = 250;

    juce::ReferenceCountedArray<ProductFamily> families;
    juce::ReferenceCountedArray<Product> products;
    Preparation preparation;

    std::unordered_set<int> familyIds;
    std::unordered_map<int, Product*> productsById;                // every product in the list, by id
    mutable std::unordered_map<juce::String, ProductFamily*> familyOfText;   // the matches made so far

    JUCE_DECLARE_NON_COPYABLE (CatalogueBuilder)
};
