/*
    The images cache's folder as its store writes it: the open folder, the
    index of the files the store made there, and the writes that make them.

    The folder may be one of the user's own, so the store must know its own
    files from theirs by something better than their names' look: the index
    is a journal in the folder of one line for each file the store made
    ("~", being written), kept ("+") or removed ("-"), each line appended
    before the file is made or renamed into place, so that nothing the store
    writes is ever missing from it. A line cut short by a failed write is
    cut off again; one torn by a crash is ignored.

    Files are written whole into a new file of the store's own, every write
    checked, and only then renamed into place; a name taken by a file that is not the store's is
    never replaced. Everything goes by name relative to the open folder,
    never through a link.

    Writing a file may run on any thread; the index is the store's to keep
    in order (its lock serialises every other call).
*/
#pragma once

#include <juce_core/juce_core.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <vector>

#include "FileDescriptor.h"
#include "FolderHandle.h"

class CV_ImagesCacheFolder
{
public:
    enum Mark : char { writing = '~', kept = '+', removed = '-' };

    /** An index line's name and the last mark given to it. */
    using Entry = std::pair<juce::String, Mark>;

    static constexpr const char* indexFileName = ".images-cache-index";

    /** The folder opened with its index, made when missing; nothing when the
        folder cannot be opened, or its index cannot be read and written (its
        place holds something else, or more than any index grows to).
    */
    static std::unique_ptr<CV_ImagesCacheFolder> open (const juce::File& folder);

    ~CV_ImagesCacheFolder();

    /** Each name of the index with its last mark, in the order the names
        first appeared, as read when it was opened.
    */
    const std::vector<Entry>& getEntries() const noexcept      { return entries; }

    /** The lines the index holds. */
    int getNumLines() const noexcept                            { return lines; }

    /** Appends a line; false, with the index as it was, when it could not be written whole. */
    bool append (Mark mark, const juce::String& name);

    /** Empties the index, which a full disk cannot refuse. */
    bool clearIndex();

    /** Replaces the index with one that names only these kept files, written
        whole and renamed over it; the one before stays when that fails.
    */
    bool rewriteIndex (const juce::StringArray& keptNames);

    /** A name for a new file of the store's, made known as one by the caller. */
    juce::String makeTemporaryName();

    /** Whether a file is on the disk before writeWhole() returns. */
    enum class Sync { no, yes };

    /** Makes the file, new, and writes the bytes into it; false, with no
        file left, when any of it failed. Any thread.
    */
    bool writeWhole (const juce::String& name, const juce::MemoryBlock& data, Sync sync) const;

    /** Renames one file over another; unless mayReplace, only where nothing
        has that name.
    */
    bool rename (const juce::String& from, const juce::String& to, bool mayReplace) const;

    /** Removes a plain file of that name; anything else of that name stays.
        False only when a plain file is there and could not be removed.
    */
    bool removePlainFile (const juce::String& name) const;

    /** Removes whatever of that name is no folder. */
    bool removeUnlessFolder (const juce::String& name) const;

    /** Removes the file, whatever comes of it. Any thread. */
    void discard (const juce::String& name) const;

    /** What lies under that name, not following a link; nothing when nothing does. */
    std::optional<struct stat> stat (const juce::String& name) const;

    /** The most bytes the names of makeTemporaryName() take. */
    static constexpr int temporaryNameBytes = 35;

private:
    CV_ImagesCacheFolder (platform::FolderHandle folder, platform::FileDescriptor indexFile);
    bool readIndex (size_t bytes);

    const platform::FolderHandle handle;
    platform::FileDescriptor index;     // open for appending
    off_t size = 0;             // what it holds, as written whole
    int lines = 0;
    std::vector<Entry> entries;
    juce::Random random;

    JUCE_DECLARE_NON_COPYABLE (CV_ImagesCacheFolder)
};
