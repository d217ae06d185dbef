/*
 * Runs one product's uninstall on its own thread. run looks up the uninstaller through
 * getUninstaller, asks findStartProblem whether anything stands against starting it, and then
 * starts it detached, passing onUninstallerEnded on as its end callback and returning without
 * waiting. Listeners hear uninstallationStarted first. When nothing can be started, the problem is
 * logged, ended is set, and listeners hear uninstallationFinished and then uninstallFailed.
 * Otherwise ended stays false until uninstallerEnded is called, and isUnderWay reads that flag.
 */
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
    // Waits with no time limit, so run has returned before the listeners are cleared and the
    // members go.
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
    // An empty File here makes findStartProblem report the reason in words instead.
    if (product == nullptr)
        return {};

    const auto folder = product->getInstallFolder();

    if (folder == juce::File() || ! folder.isDirectory())
        return {};

    return folder.getChildFile (uninstallerName);
}

juce::String UninstallThread::findStartProblem (const juce::File& uninstaller) const
{
    // product is known to be non-null here, because run returns early when it is null; the checks
    // go from the most basic reason to the most specific.
    const auto folder = product->getInstallFolder();

    if (folder == juce::File())
        return "no install folder is known for it";

    if (! folder.isDirectory())
        return "its install folder does not exist";

    if (! uninstaller.existsAsFile())
        return "its install folder holds no uninstaller";

    // The install folder is named by a version file in a folder that every
    // user can write to: an uninstaller that someone else could have put or
    // changed there is not run on this user's behalf.
    if (! platform::FileModes::isSafeToRun (uninstaller))
        return "it can be changed by other users";

    return {};
}

void UninstallThread::run()
{
    // With no product, the thread only marks itself ended; no listener hears anything.
    if (product == nullptr)
    {
        ended = true;
        return;
    }

    listeners.call ([this] (Listener& l) { l.uninstallationStarted (product.get()); });

    const auto uninstaller = getUninstaller();
    const auto id = juce::String (product->getId());
    auto problem = findStartProblem (uninstaller);
    juce::String systemsReason;

    if (problem.isEmpty())
    {
        const auto started = platform::ProcessLauncher::startDetached (uninstaller, InstallerArgs::unattendedArguments(),
                                                                       uninstaller.getParentDirectory(), onUninstallerEnded);

        if (started.wasOk())
        {
            log ("Uninstaller Started For Product: " + id + " - " + uninstaller.getFullPathName());
            // A started uninstaller leaves ended false, so isUnderWay stays true until
            // uninstallerEnded is called.
            return;
        }

        // The user is told the gist; the log keeps the system's own words.
        problem = "the system could not run it";
        systemsReason = ": " + started.getErrorMessage();
    }

    // The log names the uninstaller's path when it is known, otherwise the install folder, and no
    // path when neither is known.
    const auto path = uninstaller != juce::File() ? uninstaller : product->getInstallFolder();
    log ("Uninstallation Failed For Product: " + id + " - " + problem + systemsReason
          + (path != juce::File() ? " (" + path.getFullPathName() + ")" : juce::String()));

    // Ended before it is told, so that whoever hears it finds it so.
    ended = true;
    listeners.call ([this] (Listener& l) { l.uninstallationFinished (product.get()); });
    // problem is captured by reference; it outlives the call because call runs the listeners
    // before returning.
    listeners.call ([this, &problem] (Listener& l) { l.uninstallFailed (product.get(), problem); });
}

void UninstallThread::uninstallerEnded() noexcept
{
    ended = true;
}
