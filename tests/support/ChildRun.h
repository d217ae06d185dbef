/*
    Runs a part of a test in a child process of its own: as an ordinary user
    (file permissions hold for it, where the test itself runs as root, which
    ignores them), or on a small file system of its own that no other
    thread of the test program sees.

        const auto uid = testsupport::ChildRun::getOrdinaryUser();
        ASSERT_TRUE (testsupport::ChildRun::handOver (folder, uid));
        EXPECT_EQ (testsupport::ChildRun::asOrdinaryUser ([&] { return folder.remove() ? 0 : 1; }), 0);

    The child is a fork of the test program: it sees the test's objects as
    they were, and its changes to them stay its own. It runs only the
    function and ends with what it returns (0-125); checks belong to the
    test, after it, on what the child left on the disk. It makes no thread.
*/
#pragma once

#include <juce_core/juce_core.h>
#include <functional>
#include <sys/types.h>

namespace testsupport
{

class ChildRun
{
public:
    /** The user "nobody" when the test runs as root, the test's own user otherwise. */
    static uid_t getOrdinaryUser();

    /** Gives the file, and everything in it when it is a folder, to the user
        and the user's group, never following a link. True when each could be
        given (and at once when the user is the test's own).
    */
    static bool handOver (const juce::File& file, uid_t user);

    /** What a run returns when the child could not be set up as asked
        (another user, a file system, where the test does not run as root).
    */
    static constexpr int notSetUp = 126;

    /** Runs the function in a child as the ordinary user, without any other
        group, and returns its exit status; -1 when no child could be made,
        notSetUp when it could not take the user on, 128 + the signal that
        ended it.
    */
    static int asOrdinaryUser (std::function<int()> body);

    /** Runs the function in a child that has a new tmpfs mounted on the
        folder, with these mount options ("size=1m,nr_inodes=2"), in a mount
        namespace of its own: the test sees neither it nor what is written
        in it, and it goes with the child. notSetUp where the test may not
        mount (not root).
    */
    static int onTmpfs (const juce::File& folder, const juce::String& options, std::function<int()> body);

private:
    static int run (std::function<int()> setUp, std::function<int()> body);

    ChildRun() = delete;
};

} // namespace testsupport
