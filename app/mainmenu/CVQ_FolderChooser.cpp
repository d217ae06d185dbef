/*
 * Asks for a folder through the framework's folder dialog without blocking. The dialog is kept in
 * a member so that it stays alive while it is open.
 */
#include "CVQ_FolderChooser.h"

CVQ_FolderChooser::CVQ_FolderChooser() = default;
CVQ_FolderChooser::~CVQ_FolderChooser() = default;

void CVQ_FolderChooser::chooseFolder (const juce::String& title, const juce::File& startFolder, Callback onClosed)
{
    JUCE_ASSERT_MESSAGE_THREAD

    // Replacing the dialog closes the previous one, whose callback then no
    // longer runs.
    dialog = std::make_unique<juce::FileChooser> (title, startFolder, juce::String(), false);

    // With these flags the user can pick only folders, and only one.
    dialog->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                         [onClosed = std::move (onClosed)] (const juce::FileChooser& chooser)
                         {
                             // A callback may be empty. A cancelled dialog has no results and is
                             // reported as an empty File.
                             if (onClosed != nullptr)
                                 onClosed (chooser.getResults().isEmpty() ? juce::File() : chooser.getResult());
                         });
}
