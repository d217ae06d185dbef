/*
    A FIFO planted where the program expects a file, for tests of "reading
    it does not wait".

    Opening a FIFO for reading waits for a writer, for ever if none comes:
    a test of code that would do so would hang rather than fail. So a
    writer stands by and, every rescueAfterMs, frees whoever waits on the
    FIFO by opening it, writing the given text and closing it. wasNeeded()
    then tells the test that a reader had blocked.
*/
#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace testsupport
{

class BlockingFifo
{
public:
    BlockingFifo (const juce::File& path, const juce::String& textIfRescued, int rescueAfterMs = 30000);

    /** Stops the writer; it frees nobody from then on. */
    ~BlockingFifo();

    /** True when the FIFO was made. */
    bool isReady() const noexcept              { return made; }

    /** True when a reader had blocked on the FIFO and was freed. */
    bool wasNeeded() const noexcept            { return rescued.load(); }

private:
    void standBy (juce::String text, int rescueAfterMs);

    const juce::File file;
    bool made = false;
    std::atomic<bool> rescued { false };
    std::mutex lock;
    std::condition_variable wake;
    bool stopping = false;   // guarded by lock
    std::thread writer;

    JUCE_DECLARE_NON_COPYABLE (BlockingFifo)
};

} // namespace testsupport
