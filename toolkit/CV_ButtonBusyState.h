/*
    Switches a button between idle (enabled, toggle off) and busy (disabled,
    toggle on), the two looks of a product row's button while its product
    downloads and installs. Download and install threads reach these through
    the rows' handlers, so they may be called from any thread.
*/
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Disables the button and turns its toggle state on, telling no listener.
    On the message thread this happens at once; from any other thread the
    change is posted to the message thread and skipped when the button is
    deleted before it runs. Never waits for the message thread.
*/
void CV_setButtonBusy (juce::Button& button);

/** Enables the button and turns its toggle state off, telling no listener;
    callable from any thread like CV_setButtonBusy.
*/
void CV_setButtonIdle (juce::Button& button);
