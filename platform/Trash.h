/*
    The freedesktop.org trash: a file moved here can be restored from the
    desktop's own trash view, because its original place and the time of
    deletion are written beside it in info/NAME.trashinfo.
*/
#pragma once

#include <juce_core/juce_core.h>

namespace platform
{

class Trash
{
public:
    /** $XDG_DATA_HOME/Trash, or ~/.local/share/Trash. */
    static juce::File getTrashFolder();

    /** Moves the file or folder into the trash. Returns false, leaving the
        item where it was, when it could not be moved.
    */
    static bool moveToTrash (const juce::File& item);

private:
    Trash() = delete;
};

} // namespace platform
