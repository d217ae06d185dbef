/*
    Decides whether an address the backend sends may be downloaded from:
    product archives and the application's own updates both come from such
    addresses, and whatever is fetched from them is run.

    Only https is trusted. Plain http is accepted on a loopback host, and only
    when the configured backend is itself plain http on a loopback host, so
    that a whole test setup can run on one machine without certificates.
*/
#pragma once

#include "WebTransfer.h"

#include <juce_core/juce_core.h>

class DownloadAddress
{
public:
    /** True for an https address, or an http one on a loopback host when the
        backend address is itself http on a loopback host.
    */
    static bool isAllowed (const juce::String& address, const juce::String& backendUrl);

    /** Holds every redirect of a download to the same rule, so that an https
        address cannot lead on to a plain http one.
    */
    static platform::WebTransfer::RedirectRule redirectRule (const juce::String& backendUrl);

private:
    DownloadAddress() = delete;

    /** True for "localhost", 127.0.0.0/8 and ::1. */
    static bool isLoopbackHost (const juce::String& host);

    /** The host part of an address, without user, port or brackets, in lower case. */
    static juce::String getHost (const juce::String& address);

    static juce::String getScheme (const juce::String& address);
};
