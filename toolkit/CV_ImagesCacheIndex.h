/*
    The images cache's index: which files of its folder its store made, so
    that the store knows its own files from the user's by something better
    than their names' look (the folder may be one of the user's own).

    The index is a journal in the folder (platform::JournalFile) of one line
    for each file the store made ("~", being written), kept ("+") or removed
    ("-"), each line appended before the file is made or renamed into place,
    so that nothing the store writes is ever missing from it. A line cut
    short by a failed write is cut off again; one torn by a crash is
    ignored. An index that is not the store's own file (a second name of
    another file, another user's, a link) is neither read nor written: a new
    one is begun, and what the old one named is no longer known as the
    store's, so it stays as it is.

    It holds the open folder too, through which the store makes, renames and
    removes its files, by name relative to the folder, never through a link.
    The store keeps the index in order: its lock serialises every call but
    those on the folder, which a picture's writer makes without it.
*/
#pragma once

#include <juce_core/juce_core.h>
#include <memory>
#include <vector>

#include "FolderHandle.h"
#include "JournalFile.h"

class CV_ImagesCacheIndex
{
public:
    enum Mark : char { writing = '~', kept = '+', removed = '-' };

    /** An index line's name and the last mark given to it. */
    using Entry = std::pair<juce::String, Mark>;

    static constexpr const char* fileName = ".images-cache-index";

    /** The folder opened with its index, begun anew when missing or not the
        store's own; nothing when the folder cannot be opened, or no index
        can be kept in it (a folder in its place, more than any index grows
        to, or one that cannot be read).
    */
    static std::unique_ptr<CV_ImagesCacheIndex> open (const juce::File& folder);

    ~CV_ImagesCacheIndex();

    /** The open folder the index is of. */
    const platform::FolderHandle& getFolder() const noexcept    { return folder; }

    /** True when what lay in the index's place was not the store's, and a
        new index was begun instead.
    */
    bool replacedAnother() const noexcept;

    /** Each name of the index with its last mark, in the order the names
        first appeared, as read when it was opened.
    */
    const std::vector<Entry>& getEntries() const noexcept      { return entries; }

    /** The lines the index holds. */
    int getNumLines() const noexcept                            { return lines; }

    /** Appends a line; false, with the index as it was, when it could not be written whole. */
    bool append (Mark mark, const juce::String& name);

    /** Empties the index, which a full disk cannot refuse. */
    bool clear();

    /** Replaces the index with one that names only these kept files, written
        whole and renamed over it; the one before stays when that fails.
    */
    bool rewrite (const juce::StringArray& keptNames);

    /** A name for a new file of the store's, made known as one by the caller. */
    juce::String makeTemporaryName();

    /** The most bytes the names of makeTemporaryName() take. */
    static constexpr int temporaryNameBytes = 35;

private:
    CV_ImagesCacheIndex (platform::FolderHandle openFolder, platform::JournalFile openJournal);
    bool read();

    const platform::FolderHandle folder;
    platform::JournalFile journal;
    int lines = 0;
    std::vector<Entry> entries;
    juce::Random random;

    JUCE_DECLARE_NON_COPYABLE (CV_ImagesCacheIndex)
};
