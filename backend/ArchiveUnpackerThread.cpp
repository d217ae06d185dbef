#include "ArchiveUnpackerThread.h"

#include <algorithm>
#include <cstring>

ArchiveUnpackerThread::ArchiveUnpackerThread (ArchiveUnpacker& unpackerToFeed, size_t capacityBytes)
    : unpacker (unpackerToFeed),
      ring (capacityBytes),
      capacity (capacityBytes)
{
    unpacker.setStopFlag (&stopped);
    thread = std::thread ([this] { run(); });
}

ArchiveUnpackerThread::~ArchiveUnpackerThread()
{
    stop();

    if (thread.joinable())
        thread.join();

    // The unpacker outlives this object and its stop flag.
    unpacker.setStopFlag (nullptr);
}

void ArchiveUnpackerThread::stop()
{
    {
        const std::lock_guard<std::mutex> sl (lock);

        // An unpacking that has ended well is left as it is.
        if (ended && result.wasOk())
            return;

        stopped = true;
    }

    changed.notify_all();
}

bool ArchiveUnpackerThread::hasFailed() const
{
    const std::lock_guard<std::mutex> sl (lock);
    return result.failed();
}

bool ArchiveUnpackerThread::push (const void* data, size_t size)
{
    auto* bytes = static_cast<const char*> (data);

    while (size > 0)
    {
        size_t writePos = 0, room = 0;

        {
            std::unique_lock<std::mutex> sl (lock);
            changed.wait (sl, [this] { return queued < capacity || stopped || ended; });

            if (stopped || ended || closed)
                return false;

            writePos = (readPos + queued) % capacity;
            room = std::min (capacity - queued, capacity - writePos);
        }

        // Only this thread writes, and only into room the reader has left:
        // the copy needs no lock.
        const auto n = std::min (size, room);
        std::memcpy (ring + writePos, bytes, n);
        bytes += n;
        size -= n;

        {
            const std::lock_guard<std::mutex> sl (lock);
            queued += n;
        }

        changed.notify_all();
    }

    return true;
}

juce::Result ArchiveUnpackerThread::finish()
{
    {
        const std::lock_guard<std::mutex> sl (lock);
        closed = true;
    }

    changed.notify_all();

    if (thread.joinable())
        thread.join();

    const std::lock_guard<std::mutex> sl (lock);
    return result;
}

void ArchiveUnpackerThread::run()
{
    auto outcome = juce::Result::ok();

    for (;;)
    {
        size_t from = 0, size = 0;

        {
            std::unique_lock<std::mutex> sl (lock);
            changed.wait (sl, [this] { return queued > 0 || closed || stopped; });

            if (stopped)
            {
                outcome = juce::Result::fail ("stopped");
                break;
            }

            if (queued == 0)
                break;   // closed, and everything unpacked

            from = readPos;
            size = std::min ({ queued, capacity - readPos, maxStepBytes });
        }

        outcome = unpacker.write (ring + from, size);

        {
            const std::lock_guard<std::mutex> sl (lock);
            readPos = (readPos + size) % capacity;
            queued -= size;
        }

        changed.notify_all();

        if (outcome.failed())
            break;
    }

    if (outcome.wasOk())
        outcome = unpacker.finish();

    // Whatever was written of an unpacking that did not end well goes now,
    // on this thread, before anyone can see it ended.
    if (outcome.failed())
        unpacker.abandon();

    {
        const std::lock_guard<std::mutex> sl (lock);
        result = outcome;
        ended = true;
    }

    changed.notify_all();
}
