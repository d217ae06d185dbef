/*
    The changes that a later run of the program makes to the tag of an
    earlier run's installer's work folder once it has seen that installer
    end, so that a run after it finds the folder as this one left it,
    without a look at the installer's process: emptied for an installer that
    ended (what it left running keeps the folder but no product), and
    without the installer for one that handed its work over (the folder
    stands for whatever holds it). A change that fails is told to the log;
    the tag keeps what it held, which a later run judges again.
*/
#pragma once

#include <juce_core/juce_core.h>
#include <functional>

#include "EarlierInstaller.h"
#include "InstallerHandOver.h"

class EarlierInstallerTagEditor
{
public:
    /** Called with a line for the request log, on the thread that changes a tag. */
    using Log = std::function<void (const juce::String&)>;

    explicit EarlierInstallerTagEditor (Log logToUse);

    /** Empties the tag of the folder of an installer that has ended. Any thread. */
    void noteEnd (const juce::File& folder) const;

    /** Logs the hand-over (or an end whose version file could not be looked
        at, which counts as one) and takes the installer out of its tag.
        Any thread.
    */
    void noteHandOver (const EarlierInstaller& installer, InstallerHandOver::Verdict verdict) const;

private:
    Log log;
};
