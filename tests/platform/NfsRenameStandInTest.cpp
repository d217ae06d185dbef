#include "IsolatedFolders.h"
#include "LockStandIns.h"

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace
{
    using NfsRenameStandInTest = testsupport::IsolatedFolders;
}

// The stand-in for a home on NFS renames a file removed while it is open and
// removes it at its last close, as the client does; so does it when that
// close comes on another thread while the removal looks at who has the file
// open. Otherwise the renamed file would stay with nothing open on it, and
// keep its folder from going as no NFS client would.
TEST_F (NfsRenameStandInTest, AFileClosedWhileItIsRemovedLeavesNothingBehind)
{
    if (testsupport::LockStandIns::getCurrent() != testsupport::LockStandIns::Kind::nfs)
        GTEST_SKIP() << "tests the stand-in for a home on NFS";

    const auto folder = home.getChildFile ("removed");
    ASSERT_TRUE (folder.createDirectory());
    const auto path = folder.getChildFile ("file").getFullPathName().toStdString();

    // The close and the removal start together, the close a tenth of a
    // microsecond later each time, so that some closes fall inside the
    // removal's look however fast this build runs.
    for (int i = 0; i < 2000; ++i)
    {
        const auto fd = ::open (path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
        ASSERT_GE (fd, 0);

        std::atomic<int> ready { 0 };
        std::thread closer ([&ready, fd, delay = std::chrono::nanoseconds (100 * i)]
        {
            for (++ready; ready.load() < 2;) {}

            for (const auto until = std::chrono::steady_clock::now() + delay; std::chrono::steady_clock::now() < until;) {}

            ::close (fd);
        });

        for (++ready; ready.load() < 2;) {}
        ::unlink (path.c_str());
        closer.join();

        ASSERT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0)
            << "left behind after " << i + 1 << " removals: " << folder.findChildFiles (juce::File::findFiles, false).getFirst().getFileName();
    }
}
