/*
 * Reads a whole regular file, or its first bytes, into memory under a byte limit. The public calls
 * differ only in how they reach readUpTo or readOpenFile: whether a longer file is cut or refused,
 * and whether a link is followed. readUpTo opens the path itself and closes it again, while
 * readOpenFile checks the type and reads, leaving a descriptor it was handed open for its caller.
 * Every failure is built by failed(), so bytes stay empty whenever failure is not none.
 */
#include "RegularFileReader.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace platform
{

juce::String RegularFileReader::Result::describeFailure() const
{
    switch (failure)
    {
        case Failure::none:             return {};
        case Failure::notRegularFile:   return "not a regular file";
        case Failure::tooLarge:         return "too large";
        case Failure::missing:
        case Failure::cannotRead:       break;
    }

    // For missing and cannotRead the stored error number gives the text; a link refused through
    // O_NOFOLLOW arrives here as cannotRead, in the system's words for ELOOP.
    return std::system_category().message (error);
}

RegularFileReader::Result RegularFileReader::readFile (const juce::File& file, size_t maxBytes, Links links)
{
    return readUpTo (file, maxBytes, false, links);
}

std::optional<juce::MemoryBlock> RegularFileReader::read (const juce::File& file, size_t maxBytes)
{
    auto result = readUpTo (file, maxBytes, false, Links::refuse);
    return result.wasRead() ? std::optional<juce::MemoryBlock> (std::move (result.bytes)) : std::nullopt;
}

std::optional<juce::MemoryBlock> RegularFileReader::readStart (const juce::File& file, size_t maxBytes)
{
    auto result = readUpTo (file, maxBytes, true, Links::refuse);
    return result.wasRead() ? std::optional<juce::MemoryBlock> (std::move (result.bytes)) : std::nullopt;
}

std::optional<juce::String> RegularFileReader::readText (const juce::File& file, size_t maxBytes)
{
    const auto bytes = read (file, maxBytes);

    if (! bytes.has_value())
        return std::nullopt;

    return juce::String::createStringFromData (bytes->getData(), (int) bytes->getSize());
}

RegularFileReader::Result RegularFileReader::readDescriptor (int fd, size_t maxBytes)
{
    return readOpenFile (fd, maxBytes, false);
}

RegularFileReader::Result RegularFileReader::readUpTo (const juce::File& file, size_t maxBytes, bool allowLonger, Links links)
{
    // Non-blocking, so that opening a FIFO returns at once instead of waiting
    // for a writer; the type is then checked on what was actually opened.
    const auto flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (links == Links::refuse ? O_NOFOLLOW : 0);
    const auto fd = ::open (file.getFullPathName().toRawUTF8(), flags);

    // ENOTDIR counts as missing as well: a part of the path on the way is not a folder, so nothing
    // can be there.
    if (fd < 0)
        return failed (errno == ENOENT || errno == ENOTDIR ? Failure::missing : Failure::cannotRead, errno);

    auto result = readOpenFile (fd, maxBytes, allowLonger);
    ::close (fd);
    return result;
}

RegularFileReader::Result RegularFileReader::readOpenFile (int fd, size_t maxBytes, bool allowLonger)
{
    struct stat info {};

    if (::fstat (fd, &info) != 0)
        return failed (Failure::cannotRead, errno);

    if (! S_ISREG (info.st_mode))
        return failed (Failure::notRegularFile);

    Result result;
    char buffer[16384];

    // From the start, whatever the descriptor's offset (one open for
    // appending may stand at the end).
    for (;;)
    {
        // Each read asks for a full buffer even when fewer bytes are still allowed, so a byte past
        // maxBytes shows up in the same read.
        const auto n = ::pread (fd, buffer, sizeof (buffer), (off_t) result.bytes.getSize());

        if (n < 0 && errno == EINTR)
            continue;

        if (n < 0)
            return failed (Failure::cannotRead, errno);

        if (n == 0)
            return result;

        // room never drops below zero, since at most room bytes are ever appended. With maxBytes
        // 10, a 10-byte file fills it and the next pread returns 0, so it succeeds; an 11-byte
        // file gives n 11 > room 10, so it fails as tooLarge, or with allowLonger returns its
        // first 10 bytes.
        const auto room = maxBytes - result.bytes.getSize();
        result.bytes.append (buffer, juce::jmin ((size_t) n, room));

        if ((size_t) n > room)
            return allowLonger ? result : failed (Failure::tooLarge);
    }
}

RegularFileReader::Result RegularFileReader::failed (Failure failure, int error)
{
    Result result;
    result.failure = failure;
    result.error = error;
    return result;
}

} // namespace platform
