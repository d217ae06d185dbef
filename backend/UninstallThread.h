/*
    Starts one product's uninstaller, unattended, on a thread of its own.

    The uninstaller is the program "uninstall" in the product's install
    folder, which the product's installer put there. It is started through
    the platform layer with "--mode" "unattended" and left to run; its end,
    with its exit status, comes through onUninstallerEnded. When nothing
    can be started, uninstallationFinished says so at once, so that the row
    does not wait for an uninstall that never happens, and uninstallFailed
    then says why.
*/
#pragma once

#include <juce_core/juce_core.h>
#include <atomic>
#include <functional>

#include "ConcurrentListenerList.h"
#include "Product.h"

class ApiManager;

class UninstallThread : public juce::Thread
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;

        virtual void uninstallationStarted (Product*) {}
        virtual void uninstallationFinished (Product*) {}

        /** No uninstaller could be started, and why, in words for the user
            ("its install folder does not exist"); the last report of the
            uninstall, right after uninstallationFinished, on the uninstall
            thread.
        */
        virtual void uninstallFailed (Product*, const juce::String& /*reason*/) {}
    };

    /** The API manager, which may be null, only receives the log lines. */
    explicit UninstallThread (Product::Ptr product, ApiManager* apiManager = nullptr);

    /** Waits for the thread; starting the uninstaller never blocks for long. */
    ~UninstallThread() override;

    void addListener (Listener*);
    void removeListener (Listener*);

    Product* getProduct() const noexcept    { return product.get(); }

    /** The install folder's "uninstall" when the folder exists, else an empty File. */
    juce::File getUninstaller() const;

    /** Called once the uninstaller has ended, with its exit status (see
        ProcessLauncher), on a thread that belongs to no one, possibly long
        after this object has gone, so it must hold whatever it uses. Set it
        before the thread starts.
    */
    std::function<void (int exitStatus)> onUninstallerEnded;

    /** Tells the thread that its uninstaller has ended. */
    void uninstallerEnded() noexcept;

    /** False once the uninstall has ended: nothing could be started, or the
        uninstaller has ended. Any thread.
    */
    bool isUnderWay() const noexcept                 { return ! ended.load(); }

    /** The uninstaller's name in the install folder ("uninstall.exe" on Windows). */
    static const char* const uninstallerName;

private:
    void run() override;
    void log (const juce::String& text) const;

    /** Why the uninstaller cannot be started, or empty when nothing is known against it. */
    juce::String findStartProblem (const juce::File& uninstaller) const;

    const Product::Ptr product;
    ApiManager* const apiManager;
    std::atomic<bool> ended { false };
    platform::ConcurrentListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UninstallThread)
};
