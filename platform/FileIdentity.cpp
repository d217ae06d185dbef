/*
 * Takes, compares and stores a snapshot of a file's identity and times. lookAt() fills one from
 * stat(), and of() turns a failed look into no file. operator== compares every field, present
 * included. fromText() accepts only text that toText() would write again, so a stored snapshot
 * reads back equal to the one taken.
 */
#include "FileIdentity.h"

#include <cerrno>
#include <charconv>
#include <sys/stat.h>
#include <tuple>

namespace platform
{

namespace
{
    /** One decimal number, the whole word and nothing else. */
    template <typename Number>
    bool readNumber (const juce::String& word, Number& number)
    {
        // from_chars takes no leading blank or plus sign, and reports a number too large for the
        // type as an error, so such words fail.
        const auto text = word.toStdString();
        const auto end = text.data() + text.size();
        const auto [at, error] = std::from_chars (text.data(), end, number);
        // Both tests are needed: "12x" reads as 12 but stops before the end.
        return error == std::errc() && at == end;
    }
}

FileIdentity FileIdentity::of (const juce::File& file)
{
    return lookAt (file).value_or (FileIdentity());
}

std::optional<FileIdentity> FileIdentity::lookAt (const juce::File& file)
{
    struct stat info {};
    FileIdentity identity;

    // An empty File has no path to look at, so it counts as no file rather than as a failed look.
    if (file == juce::File())
        return identity;

    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR ? std::optional<FileIdentity> (identity) : std::nullopt;

    identity.present = true;
    identity.device = info.st_dev;
    identity.inode = info.st_ino;
    identity.size = info.st_size;
    identity.modifiedSeconds = info.st_mtim.tv_sec;
    identity.modifiedNanoseconds = info.st_mtim.tv_nsec;
    identity.changedSeconds = info.st_ctim.tv_sec;
    identity.changedNanoseconds = info.st_ctim.tv_nsec;
    return identity;
}

bool FileIdentity::operator== (const FileIdentity& other) const noexcept
{
    // Two looks at no file compare equal, since both keep the zero defaults.
    const auto fields = [] (const FileIdentity& i)
    {
        return std::tie (i.present, i.device, i.inode, i.size, i.modifiedSeconds, i.modifiedNanoseconds,
                         i.changedSeconds, i.changedNanoseconds);
    };

    return fields (*this) == fields (other);
}

juce::String FileIdentity::toText() const
{
    if (! present)
        return "none";

    return juce::String ((juce::uint64) device) + " " + juce::String ((juce::uint64) inode) + " " + juce::String ((juce::int64) size)
         + " " + juce::String ((juce::int64) modifiedSeconds) + " " + juce::String ((juce::int64) modifiedNanoseconds)
         + " " + juce::String ((juce::int64) changedSeconds) + " " + juce::String ((juce::int64) changedNanoseconds);
}

std::optional<FileIdentity> FileIdentity::fromText (const juce::String& text)
{
    if (text == "none")
        return FileIdentity();

    const auto words = juce::StringArray::fromTokens (text, " ", {});

    if (words.size() != 7)
        return std::nullopt;

    juce::uint64 device = 0, inode = 0;
    juce::int64 size = 0, modified = 0, modifiedNs = 0, changed = 0, changedNs = 0;

    if (! readNumber (words[0], device) || ! readNumber (words[1], inode) || ! readNumber (words[2], size)
         || ! readNumber (words[3], modified) || ! readNumber (words[4], modifiedNs)
         || ! readNumber (words[5], changed) || ! readNumber (words[6], changedNs))
        return std::nullopt;

    // For example, "01 2 3 4 5 6 7" parses, but toText() gives "1 2 3 4 5 6 7", so it is refused;
    // "-3" as the size parses into the signed field and fails the range test.
    FileIdentity read;
    read.present = true;
    read.device = (dev_t) device;
    read.inode = (ino_t) inode;
    read.size = (off_t) size;
    read.modifiedSeconds = (time_t) modified;
    read.modifiedNanoseconds = (long) modifiedNs;
    read.changedSeconds = (time_t) changed;
    read.changedNanoseconds = (long) changedNs;

    // Only the text that it writes: whatever does not fit its field, a sign
    // or a zero too many, reads back as other than it was written.
    if (read.size < 0 || read.modifiedNanoseconds < 0 || read.modifiedNanoseconds > 999999999
         || read.changedNanoseconds < 0 || read.changedNanoseconds > 999999999 || read.toText() != text)
        return std::nullopt;

    return read;
}

} // namespace platform
