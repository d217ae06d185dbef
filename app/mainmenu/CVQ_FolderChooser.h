/*
    Asks the user for a folder. The menu controller goes through this class
    so that tests can put in a chooser that answers at once; the one used
    by default is the framework's own folder dialog (not the desktop's),
    which behaves the same on every system. Message thread only.
*/
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class CVQ_FolderChooser
{
public:
    /** Called on the message thread once the dialog has been closed by the
        user: with the chosen folder, or with an empty File when none was
        chosen. Not called for a dialog closed by a later request.
    */
    using Callback = std::function<void (const juce::File&)>;

    CVQ_FolderChooser();
    virtual ~CVQ_FolderChooser();

    /** Opens the dialog and returns at once; a dialog still open from an
        earlier request is closed first, and its callback never runs.
    */
    virtual void chooseFolder (const juce::String& title, const juce::File& startFolder, Callback onClosed);

private:
    std::unique_ptr<juce::FileChooser> dialog;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CVQ_FolderChooser)
};
