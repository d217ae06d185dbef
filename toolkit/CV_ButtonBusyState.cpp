#include "CV_ButtonBusyState.h"

namespace
{
    void applyBusyState (juce::Button& button, bool busy)
    {
        button.setEnabled (! busy);
        button.setToggleState (busy, juce::dontSendNotification);
    }

    // A worker must never wait for the message thread: the message thread may
    // be joining that very worker (a cancel, a log-out, the exit), and after
    // shutdown nobody would ever answer. So the change is posted instead, and
    // the safe pointer drops it when the button has gone meanwhile.
    void setBusyState (juce::Button& button, bool busy)
    {
        if (juce::MessageManager::existsAndIsCurrentThread())
        {
            applyBusyState (button, busy);
            return;
        }

        juce::MessageManager::callAsync ([safeButton = juce::Component::SafePointer<juce::Button> (&button), busy]
        {
            if (auto* b = safeButton.getComponent())
                applyBusyState (*b, busy);
        });
    }
}

void CV_setButtonBusy (juce::Button& button)
{
    setBusyState (button, true);
}

void CV_setButtonIdle (juce::Button& button)
{
    setBusyState (button, false);
}
