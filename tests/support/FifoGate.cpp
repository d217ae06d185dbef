#include "FifoGate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport
{

FifoGate::FifoGate (const juce::File& path)
    : file (path)
{
    // Open for reading and writing, which never waits for a reader on Linux.
    if (::mkfifo (file.getFullPathName().toRawUTF8(), 0600) == 0)
        writer = ::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CLOEXEC);
}

FifoGate::~FifoGate()
{
    open();
}

juce::String FifoGate::getWaitWords() const
{
    // The last writer gone, the read ends.
    return "read _ < '" + file.getFullPathName() + "'";
}

void FifoGate::open()
{
    if (writer < 0)
        return;

    // An empty file takes the pipe's place first, so that a waiter that
    // comes later reads its end at once; then those at the pipe get theirs.
    const auto replacement = file.getSiblingFile (file.getFileName() + ".open");
    replacement.create();
    ::rename (replacement.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8());

    ::close (writer);
    writer = -1;
}

} // namespace testsupport
