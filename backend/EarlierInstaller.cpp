#include "EarlierInstaller.h"

#include "ProductVersionFile.h"

using platform::FileIdentity;
using platform::ProcessIdentity;

EarlierInstaller::EarlierInstaller (const juce::File& folderToJudge, Product::Ptr productInstalled,
                                    std::optional<ProcessIdentity> installerProcess,
                                    std::optional<FileIdentity> versionFileBefore)
    : folder (folderToJudge),
      product (std::move (productInstalled)),
      process (std::move (installerProcess)),
      versionBefore (std::move (versionFileBefore))
{
}

EarlierInstaller::Judgement EarlierInstaller::judge() const
{
    jassert (namesItsProcess());

    Judgement judgement;

    if (! namesItsProcess())
        return judgement;

    // The installer's own process, never whoever holds the lock: what it
    // left running inherited the lock too.
    judgement.liveness = process->getLiveness();

    if (judgement.liveness != ProcessIdentity::Liveness::ended)
        return judgement;

    // As within one run, but without the exit status: one that failed and
    // left a helper waits for that helper too. A look at the version file
    // that fails is passed on as such, never taken for no file there.
    const auto versionNow = FileIdentity::lookAt (ProductVersionFile::getFileForProductCode (product->getProductCode()));
    judgement.verdict = InstallerHandOver::judge (versionBefore, versionNow, std::nullopt);
    return judgement;
}

void EarlierInstaller::forgetProcess() noexcept
{
    process.reset();
    versionBefore.reset();
}
