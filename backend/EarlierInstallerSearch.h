/*
    The search of the folder where the program keeps its work ("temp") for
    the work folders that installers of an earlier run still hold, and what
    their tags tell of them (see WorkFolder's tags).

    An installer outlives the run that started it (the user may close the
    program while a sample library installs), and all that a later run sees
    of it is its work folder: held by the installer and whatever it started,
    and tagged with its product's id and, once it ran, with its own process
    and its product's version file as it was before. A held folder tagged
    with the id of a product of the catalogue stands for that product's
    installer; any other held folder stands for no product.
*/
#pragma once

#include <juce_core/juce_core.h>
#include <optional>
#include <vector>

#include "EarlierInstaller.h"
#include "Product.h"
#include "WorkFolder.h"

class EarlierInstallerSearch
{
public:
    /** What a search found. */
    struct Result
    {
        /** Tagged with a product of the catalogue, and held or could not be told of. */
        std::vector<EarlierInstaller> installers;

        /** Seen held, and tagged with no product of the catalogue (an emptied
            tag included).
        */
        std::vector<juce::File> heldForNoProduct;

        bool isEmpty() const noexcept       { return installers.empty() && heldForNoProduct.empty(); }

        /** Leaves out those folders (this run's own installers'). */
        void leaveOut (const std::vector<juce::File>& folders);
    };

    /** Looks in the parent folder now; none when it could not be read. Any thread. */
    static std::optional<Result> search (const juce::File& parentFolder, const juce::ReferenceCountedArray<Product>& products);

private:
    EarlierInstallerSearch() = delete;

    /** Whether a look at a folder's lock may stand for an installer that still holds it. */
    static bool mayBeHeld (platform::WorkFolder::Holding holding) noexcept;

    /** The product's id that the tag holds; false for any other text. */
    static bool readId (const juce::String& tag, int& id);
};
