#include "CV_ImagesCacheIndex.h"

#include "SafeNames.h"

#include <unordered_map>

namespace
{
    // A week of a busy cache's lines is far less: more is not the index.
    constexpr size_t maxIndexBytes = 16 * 1024 * 1024;

    constexpr mode_t indexMode = 0644;

    std::string lineOf (CV_ImagesCacheIndex::Mark mark, const juce::String& name)
    {
        return (char) mark + name.toStdString() + "\n";
    }
}

//==============================================================================
std::unique_ptr<CV_ImagesCacheIndex> CV_ImagesCacheIndex::open (const juce::File& folderToOpen)
{
    auto handle = platform::FolderHandle::open (folderToOpen);

    if (! handle.isOpen())
        return nullptr;

    auto journal = platform::JournalFile::open (handle, fileName, indexMode, maxIndexBytes);

    if (! journal.isOpen())
        return nullptr;

    std::unique_ptr<CV_ImagesCacheIndex> opened (new CV_ImagesCacheIndex (std::move (handle), std::move (journal)));

    if (! opened->read())
        return nullptr;

    return opened;
}

CV_ImagesCacheIndex::CV_ImagesCacheIndex (platform::FolderHandle openFolder, platform::JournalFile openJournal)
    : folder (std::move (openFolder)), journal (std::move (openJournal))
{
}

CV_ImagesCacheIndex::~CV_ImagesCacheIndex() = default;

bool CV_ImagesCacheIndex::replacedAnother() const noexcept
{
    return journal.getFound() == platform::JournalFile::Found::another;
}

bool CV_ImagesCacheIndex::read()
{
    const auto text = journal.readAll();

    if (! text.has_value())
        return false;

    std::unordered_map<juce::String, size_t> places;
    size_t start = 0;

    // A last line without its line end was torn: it never happened.
    for (auto end = text->find ('\n'); end != std::string::npos; start = end + 1, end = text->find ('\n', start))
    {
        const auto line = std::string_view (*text).substr (start, end - start);
        const auto mark = line.empty() ? '\0' : line.front();
        const auto name = line.substr (std::min<size_t> (1, line.size()));

        if ((mark != writing && mark != kept && mark != removed) || ! platform::SafeNames::isSafeComponentUtf8 (name))
            continue;

        const auto key = juce::String::fromUTF8 (name.data(), (int) name.size());
        ++lines;

        if (auto found = places.find (key); found != places.end())
        {
            entries[found->second].second = (Mark) mark;
            continue;
        }

        places[key] = entries.size();
        entries.push_back ({ key, (Mark) mark });
    }

    // Appended after what was read, and cut back to that after a failed write.
    return journal.truncate (start);
}

bool CV_ImagesCacheIndex::append (Mark mark, const juce::String& name)
{
    if (! journal.append (lineOf (mark, name)))
        return false;

    ++lines;
    return true;
}

bool CV_ImagesCacheIndex::clear()
{
    if (! journal.truncate (0))
        return false;

    lines = 0;
    return true;
}

bool CV_ImagesCacheIndex::rewrite (const juce::StringArray& keptNames)
{
    // The new index is a file of the store's until it takes the old one's
    // place: a failure or a crash on the way leaves nothing unknown.
    const auto temporary = makeTemporaryName();

    if (! append (writing, temporary))
        return false;

    std::string text;

    for (const auto& name : keptNames)
        text += lineOf (kept, name);

    if (! journal.replace (folder, temporary.toStdString(), text))
        return false;

    lines = keptNames.size();
    return true;
}

juce::String CV_ImagesCacheIndex::makeTemporaryName()
{
    return ".images-cache-" + juce::String::toHexString (random.nextInt64()).paddedLeft ('0', 16) + ".part";
}
