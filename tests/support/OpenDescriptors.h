/*
    How many file descriptors the test process has open, to show that
    connections and files are released.
*/
#pragma once

namespace testsupport
{

/** The number of entries in /proc/self/fd. */
int countOpenDescriptors();

} // namespace testsupport
