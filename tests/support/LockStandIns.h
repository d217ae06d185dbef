/*
    The stand-ins for flock() (see FlockStandIn.cpp), and for the removal
    of open files on NFS (NfsRenameStandIn.cpp), that tests run the program
    or themselves under, for file systems the test machine lacks.

    A program the test starts gets one through its environment:

        environment["LD_PRELOAD"] = testsupport::LockStandIns::getLibrary (LockStandIns::Kind::nfs);

    A test program runs under one when ctest starts it so (see
    quillet_add_lock_stand_in_tests in tests/CMakeLists.txt); tests written
    for one kind only find out which they run under here.
*/
#pragma once

#include <juce_core/juce_core.h>

namespace testsupport
{

class LockStandIns
{
public:
    enum class Kind
    {
        none,       // the machine's own locks
        nfs,        // an exclusive lock needs a descriptor open for writing (EBADF), and an open file is renamed at its unlink;
                    // while the file named by lockManagerSwitch exists, every lock fails (ENOLCK)
        noLocks     // every lock is refused (ENOLCK)
    };

    /** The library that stands in for that kind; an empty File for none. */
    static juce::File getLibrary (Kind);

    /** The stand-in this process was started under, as LD_PRELOAD names it. */
    static Kind getCurrent();

    /** The environment variable that names the file whose existence stops
        the NFS stand-in's lock manager from answering (see FlockStandIn.cpp).
    */
    static constexpr const char* lockManagerSwitch = "QUILLET_NFS_LOCK_MANAGER_DOWN";

    /** The environment's ASAN_OPTIONS with the check of the libraries' order
        turned off: a stand-in comes before the sanitizer's runtime.
    */
    static juce::String getSanitizerOptions();

private:
    LockStandIns() = delete;
};

} // namespace testsupport
