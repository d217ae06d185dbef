#include "BlockingFifo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport
{

BlockingFifo::BlockingFifo (const juce::File& path, const juce::String& textIfRescued, int rescueAfterMs)
    : file (path)
{
    made = file.getParentDirectory().createDirectory().wasOk()
            && ::mkfifo (file.getFullPathName().toRawUTF8(), 0600) == 0;

    if (made)
        writer = std::thread ([this, textIfRescued, rescueAfterMs] { standBy (textIfRescued, rescueAfterMs); });
}

BlockingFifo::~BlockingFifo()
{
    {
        const std::lock_guard<std::mutex> sl (lock);
        stopping = true;
    }

    wake.notify_all();

    if (writer.joinable())
        writer.join();
}

void BlockingFifo::standBy (juce::String text, int rescueAfterMs)
{
    std::unique_lock<std::mutex> sl (lock);

    // Each reader that has waited that long is freed, however many come.
    while (! wake.wait_for (sl, std::chrono::milliseconds (rescueAfterMs), [this] { return stopping; }))
    {
        // Without a reader, a non-blocking open for writing fails at once; it
        // succeeds only when somebody is waiting on the other end.
        const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);

        if (fd >= 0)
        {
            rescued = true;
            [[maybe_unused]] const auto written = ::write (fd, text.toRawUTF8(), text.getNumBytesAsUTF8());
            ::close (fd);
        }
    }
}

} // namespace testsupport
