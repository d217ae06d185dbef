#include "CVQ_InstanceLock.h"

#include "FileModes.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

CVQ_InstanceLock::CVQ_InstanceLock (const juce::File& folder)
    : file (folder.getChildFile (fileName))
{
    outcome = tryToLock();
}

CVQ_InstanceLock::~CVQ_InstanceLock()
{
    // Closing the only descriptor of the open file lets the lock go.
    if (descriptor >= 0)
        ::close (descriptor);
}

CVQ_InstanceLock::Outcome CVQ_InstanceLock::tryToLock()
{
    const auto folder = file.getParentDirectory();

    // Made here first when this is the first start: owner-only, as the rest
    // of the program makes it; an existing folder keeps its mode.
    if (! folder.isDirectory())
        platform::FileModes::createOwnerOnlyFolder (folder);

    // Close-on-exec: a started installer that kept the descriptor would keep
    // the lock, and the next start out, for as long as it runs.
    descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);

    if (descriptor < 0)
        return Outcome::unavailable;

    int result;

    do
    {
        result = ::flock (descriptor, LOCK_EX | LOCK_NB);
    }
    while (result != 0 && errno == EINTR);

    if (result == 0)
        return Outcome::acquired;

    const auto heldElsewhere = errno == EWOULDBLOCK;
    ::close (descriptor);
    descriptor = -1;

    return heldElsewhere ? Outcome::heldByAnotherCopy : Outcome::unavailable;
}
