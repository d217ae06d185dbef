#include "EarlierInstallers.h"

#include "EarlierInstallerSearch.h"

EarlierInstallers::EarlierInstallers()
{
    // Called on the watch's thread, or on the one that looks.
    watch.onFreed = [this] (Product::Ptr product)
    {
        if (onFreed != nullptr)
            onFreed (std::move (product));
    };

    watch.onLog = [this] (const juce::String& line) { log (line); };
}

EarlierInstallers::~EarlierInstallers() = default;

void EarlierInstallers::log (const juce::String& line) const
{
    if (onLog != nullptr)
        onLog (line);
}

std::vector<EarlierInstallers::Found> EarlierInstallers::look (const juce::File& parentFolder,
                                                               const juce::ReferenceCountedArray<Product>& products,
                                                               const std::function<std::vector<juce::File>()>& thisRunsFolders)
{
    // An earlier run's installer keeps its product busy as an install of
    // this run does: a second installer beside the first would write the
    // same install folder.
    auto found = EarlierInstallerSearch::search (parentFolder, products);

    // Nothing new counts; what counted goes on counting.
    if (! found.has_value())
    {
        log ("Installers Started Earlier Not Looked For - " + parentFolder.getFullPathName() + " could not be read");
        return {};
    }

    if (found->isEmpty())
        return {};

    // Asked for after the folders were looked at: a folder of this run's is
    // known as such before it is tagged (see DownloadAndInstallThread).
    if (thisRunsFolders != nullptr)
        found->leaveOut (thisRunsFolders());

    std::vector<Found> added;

    for (auto& installer : watch.take (parentFolder, std::move (*found)))
        added.push_back ({ installer.getFolder(), installer.getProduct() });

    return added;
}

juce::File EarlierInstallers::findFolder (const Product* product) const
{
    return watch.findFolder (product);
}
