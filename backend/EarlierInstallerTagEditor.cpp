#include "EarlierInstallerTagEditor.h"

#include "WorkFolder.h"

using platform::WorkFolder;

EarlierInstallerTagEditor::EarlierInstallerTagEditor (Log logToUse)
    : log (std::move (logToUse))
{
}

void EarlierInstallerTagEditor::noteEnd (const juce::File& folder) const
{
    // The installer's process tells a later run that it has ended; the tag
    // emptied tells it sooner, without a look at that process.
    if (const auto cleared = WorkFolder::clearTag (folder); cleared.failed())
        log ("Installer Folder Tag Not Cleared - " + folder.getFullPathName() + " (" + cleared.getErrorMessage() + ")");
}

void EarlierInstallerTagEditor::noteHandOver (const EarlierInstaller& installer, InstallerHandOver::Verdict verdict) const
{
    jassert (InstallerHandOver::isHandOver (verdict));

    const auto what = verdict == InstallerHandOver::Verdict::handedOver
                          ? juce::String ("Installer Started Earlier Handed Over For Product: ")
                          : juce::String ("Installer Started Earlier Ended Without A Look At Its Version File For Product: ");

    const auto& folder = installer.getFolder();
    log (what + juce::String (installer.getProduct()->getId()) + " - busy while something holds " + folder.getFullPathName());

    // So that a later run, too, finds that the folder stands for whatever
    // holds it, without a look at the installer's process.
    if (const auto removed = WorkFolder::removeProgramFromTag (folder); removed.failed())
        log ("Installer Folder Tag Not Changed - " + folder.getFullPathName() + " (" + removed.getErrorMessage() + ")");
}
