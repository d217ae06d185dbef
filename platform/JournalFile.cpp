#include "JournalFile.h"
#include "RegularFileReader.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform
{

namespace
{
    constexpr int journalFlags = O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC;
}

//==============================================================================
JournalFile JournalFile::open (const FolderHandle& folder, const std::string& name, mode_t mode, size_t maxBytes)
{
    JournalFile journal;
    journal.name = name;
    journal.mode = mode;
    journal.maxBytes = maxBytes;

    if (! folder.isOpen())
        return journal;

    if (const auto info = folder.getChildInfo (name))
    {
        const auto looksOwn = info->isOwnFileWithOneName();

        // A folder's name is not removed with unlink(), nor its contents with
        // it; a journal larger than any grows to is not read.
        if (info->kind == FileInfo::Kind::folder || (looksOwn && (size_t) info->size > maxBytes))
            return journal;

        // Only what looks like the program's own is opened at all: opening a
        // FIFO could wait, a device could do anything. What is open is looked
        // at again, the name having perhaps changed hands meanwhile.
        if (looksOwn)
        {
            journal.fd = FileDescriptor (::openat (folder.getDescriptor(), name.c_str(), journalFlags | O_NONBLOCK));

            if (journal.mayWrite())
            {
                journal.found = Found::journal;
                const auto opened = FileInfo::of (journal.fd.get());

                if (! opened.has_value() || (size_t) opened->size > maxBytes)
                    journal.fd.close();
                else
                    journal.size = (size_t) opened->size;

                return journal;
            }

            // Gone meanwhile, a new one is made; any other failure leaves it be.
            if (! journal.fd.isOpen() && errno != ENOENT)
                return journal;
        }

        // Not the program's: its name goes, never a byte of it.
        if (! looksOwn || journal.fd.isOpen())
        {
            journal.fd.close();
            journal.found = Found::another;

            if (! folder.removeUnlessFolder (name))
                return journal;
        }
    }

    journal.fd = FileDescriptor (::openat (folder.getDescriptor(), name.c_str(), journalFlags | O_CREAT | O_EXCL, mode));
    return journal;
}

bool JournalFile::mayWrite() const
{
    return fd.isOwnFileWithOneName();
}

std::optional<std::string> JournalFile::readAll() const
{
    const auto read = RegularFileReader::readDescriptor (fd.get(), maxBytes);

    if (! read.wasRead())
        return std::nullopt;

    return std::string (static_cast<const char*> (read.bytes.getData()), read.bytes.getSize());
}

bool JournalFile::append (const std::string& bytes)
{
    if (! mayWrite())
    {
        errno = EPERM;
        return false;
    }

    if (fd.writeAll (bytes.data(), bytes.size()))
    {
        size += bytes.size();
        return true;
    }

    // What was written of it goes, so that the next append starts a line.
    const auto error = errno;
    [[maybe_unused]] const auto cut = ::ftruncate (fd.get(), (off_t) size);
    errno = error;
    return false;
}

bool JournalFile::truncate (size_t newSize)
{
    if (! mayWrite())
    {
        errno = EPERM;
        return false;
    }

    if (::ftruncate (fd.get(), (off_t) newSize) != 0)
        return false;

    size = newSize;
    return true;
}

bool JournalFile::replace (const FolderHandle& folder, const std::string& temporaryName, const std::string& bytes)
{
    // The new journal is made here, and is the program's alone until it takes the old one's name.
    FileDescriptor made (folder.isOpen() ? ::openat (folder.getDescriptor(), temporaryName.c_str(), journalFlags | O_CREAT | O_EXCL, mode) : -1);

    if (! made.isOpen())
        return false;

    if (! made.writeAll (bytes.data(), bytes.size()) || ::fsync (made.get()) != 0 || ! folder.rename (temporaryName, name))
    {
        made.close();
        folder.removeUnlessFolder (temporaryName);
        return false;
    }

    fd = std::move (made);
    size = bytes.size();
    return true;
}

} // namespace platform
