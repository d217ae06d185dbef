/*
    Unpacks an archive on a thread of its own while it downloads.

    The downloading thread hands each piece of the archive to push(), which
    copies it into a ring of fixed size and returns; the unpack thread takes
    what is there and feeds it to an ArchiveUnpacker whose begin() has
    succeeded. So the network and the disk work at the same time, and memory
    stays at the ring's size however large the archive is: when the disk
    falls behind, push() waits for room.

    stop() may be called from any thread: it wakes both sides, the unpacker
    stops at its next buffer, and the unpack thread deletes what it had
    written before it ends. The unpacker must outlive this object.
*/
#pragma once

#include "ArchiveUnpacker.h"

#include <condition_variable>
#include <mutex>
#include <thread>

class ArchiveUnpackerThread
{
public:
    ArchiveUnpackerThread (ArchiveUnpacker& unpackerToFeed, size_t capacityBytes = defaultCapacity);

    /** Stops the unpacking unless finish() has returned, and waits for the thread. */
    ~ArchiveUnpackerThread();

    /** Queues the archive's next bytes, waiting while the ring is full. False
        once the unpacking has failed or been stopped: nothing more is taken.
    */
    bool push (const void* data, size_t size);

    /** Tells the thread that no more bytes come, waits for it to unpack the
        rest, and returns how the unpacking ended.
    */
    juce::Result finish();

    /** Ends the unpacking at once; callable from any thread, not undone. */
    void stop();

    /** True once the unpacker has refused what it was given. */
    bool hasFailed() const;

    static constexpr size_t defaultCapacity = 8 * 1024 * 1024;

    /** The most the unpacker is handed at once, so that room comes back to
        the downloading side in steady steps.
    */
    static constexpr size_t maxStepBytes = 1024 * 1024;

private:
    void run();

    ArchiveUnpacker& unpacker;
    juce::HeapBlock<char> ring;
    const size_t capacity;

    mutable std::mutex lock;
    std::condition_variable changed;
    size_t readPos = 0, queued = 0;           // guarded by lock
    bool closed = false, ended = false;       // guarded by lock
    juce::Result result { juce::Result::ok() };   // guarded by lock
    std::atomic<bool> stopped { false };      // the unpacker's stop flag

    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE (ArchiveUnpackerThread)
};
