/*
    Runs the message loop from a test on the message thread, so that posted
    calls, timers and asynchronous updates are delivered while the test waits.
*/
#pragma once

#include <functional>
#include <juce_events/juce_events.h>

namespace testsupport
{

/** Delivers messages for about the given time. */
void pumpMessages (int milliseconds);

/** Delivers messages until the condition holds or the time is up; returns
    whether the condition held.
*/
bool pumpUntil (const std::function<bool()>& condition, int timeoutMilliseconds = 10000);

} // namespace testsupport
