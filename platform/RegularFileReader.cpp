#include "RegularFileReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{

std::optional<juce::MemoryBlock> RegularFileReader::read (const juce::File& file, size_t maxBytes)
{
    return readUpTo (file, maxBytes, false);
}

std::optional<juce::MemoryBlock> RegularFileReader::readStart (const juce::File& file, size_t maxBytes)
{
    return readUpTo (file, maxBytes, true);
}

std::optional<juce::String> RegularFileReader::readText (const juce::File& file, size_t maxBytes)
{
    const auto bytes = read (file, maxBytes);

    if (! bytes.has_value())
        return std::nullopt;

    return juce::String::createStringFromData (bytes->getData(), (int) bytes->getSize());
}

std::optional<juce::MemoryBlock> RegularFileReader::readUpTo (const juce::File& file, size_t maxBytes, bool allowLonger)
{
    // Non-blocking, so that opening a FIFO returns at once instead of waiting
    // for a writer; the type is then checked on what was actually opened.
    const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);

    if (fd < 0)
        return std::nullopt;

    struct stat info {};
    std::optional<juce::MemoryBlock> result;

    if (::fstat (fd, &info) == 0 && S_ISREG (info.st_mode))
    {
        juce::MemoryBlock block;
        char buffer[16384];
        bool tooLong = false;

        for (;;)
        {
            const auto n = ::read (fd, buffer, sizeof (buffer));

            if (n < 0 && errno == EINTR)
                continue;

            if (n <= 0)
            {
                if (n == 0)
                    result = std::move (block);

                break;
            }

            const auto room = maxBytes - block.getSize();
            block.append (buffer, juce::jmin ((size_t) n, room));

            if ((size_t) n > room)
            {
                tooLong = true;
                break;
            }
        }

        if (tooLong && allowLonger)
            result = std::move (block);
    }

    ::close (fd);
    return result;
}

} // namespace platform
