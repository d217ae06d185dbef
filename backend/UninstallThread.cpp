#include "UninstallThread.h"
#include "FileModes.h"

#include "ApiManager.h"
#include "CV_Constants.h"
#include "ProcessLauncher.h"

const char* const UninstallThread::uninstallerName = "uninstall";

UninstallThread::UninstallThread (Product::Ptr productToRemove, ApiManager* api)
    : juce::Thread ((productToRemove != nullptr ? productToRemove->getName() : juce::String()) + " Uninstallation Thread"),
      product (std::move (productToRemove)),
      apiManager (api)
{
}

UninstallThread::~UninstallThread()
{
    stopThread (-1);
    listeners.clear();
}

void UninstallThread::addListener (Listener* l)      { listeners.add (l); }
void UninstallThread::removeListener (Listener* l)   { listeners.remove (l); }

void UninstallThread::log (const juce::String& text) const
{
    if (apiManager != nullptr)
        apiManager->writeToLog (text);
}

juce::File UninstallThread::getUninstaller() const
{
    if (product == nullptr)
        return {};

    const auto folder = product->getInstallFolder();

    if (folder == juce::File() || ! folder.isDirectory())
        return {};

    return folder.getChildFile (uninstallerName);
}

void UninstallThread::run()
{
    if (product == nullptr)
    {
        ended = true;
        return;
    }

    listeners.call ([this] (Listener& l) { l.uninstallationStarted (product.get()); });

    const auto uninstaller = getUninstaller();
    const auto id = juce::String (product->getId());

    // The install folder is named by a version file in a folder that every
    // user can write to: an uninstaller that someone else could have put or
    // changed there is not run on this user's behalf.
    const auto trusted = uninstaller.existsAsFile() && platform::FileModes::isSafeToRun (uninstaller);

    if (trusted && platform::ProcessLauncher::startDetached (uninstaller, InstallerArgs::unattendedArguments(),
                                                             uninstaller.getParentDirectory(), onUninstallerEnded))
    {
        log ("Uninstaller Started For Product: " + id + " - " + uninstaller.getFullPathName());
        return;
    }

    log ("Uninstallation Failed For Product: " + id + " - "
          + (uninstaller == juce::File()     ? juce::String ("no install folder")
             : uninstaller.existsAsFile() && ! trusted ? "the uninstaller at " + uninstaller.getFullPathName() + " can be changed by other users"
                                                       : "no uninstaller could be started at " + uninstaller.getFullPathName()));

    // Ended before it is told, so that whoever hears it finds it so.
    ended = true;
    listeners.call ([this] (Listener& l) { l.uninstallationFinished (product.get()); });
}

void UninstallThread::uninstallerEnded() noexcept
{
    ended = true;
}
