/*
 * Lets a test on the message thread wait while the loop delivers messages; pumpUntil checks its
 * condition between 5 ms pumps.
 */
#include "MessagePump.h"

namespace testsupport
{

void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

bool pumpUntil (const std::function<bool()>& condition, int timeoutMilliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMilliseconds;

    while (! condition())
    {
        // After the deadline the condition gets one last check, so a change delivered during the
        // final pump still counts.
        if (juce::Time::getMillisecondCounter() >= end)
            return condition();

        pumpMessages (5);
    }

    return true;
}

} // namespace testsupport
