/*
 * Checks a download address with plain string steps. It rejects spaces and control characters,
 * splits off the scheme and host, allows https, and allows http only on a loopback host when the
 * backend itself is http on loopback. getHost strips the path, query, fragment, user part, port
 * and brackets. redirectRule captures the backend address by value, so each redirect target goes
 * through the same check.
 */
#include "DownloadAddress.h"

bool DownloadAddress::isAllowed (const juce::String& address, const juce::String& backendUrl)
{
    // A space or a control character could split a request line or hide
    // the real host from a reader of the log.
    for (auto c : address)
        if (c <= ' ' || c == 0x7f)
            return false;

    const auto scheme = getScheme (address);
    const auto host = getHost (address);

    // Without "://", getScheme would return the whole address, so such an address is refused here.
    if (! address.contains ("://") || host.isEmpty())
        return false;

    if (scheme == "https")
        return true;

    return scheme == "http" && isLoopbackHost (host)
            && getScheme (backendUrl) == "http" && isLoopbackHost (getHost (backendUrl));
}

platform::WebTransfer::RedirectRule DownloadAddress::redirectRule (const juce::String& backendUrl)
{
    return [backendUrl] (const juce::String&, const juce::String& to) { return isAllowed (to, backendUrl); };
}

bool DownloadAddress::isLoopbackHost (const juce::String& host)
{
    if (host == "localhost" || host == "::1")
        return true;

    // A dotted quad in 127.0.0.0/8 and nothing else: "127.0.0.1.example.com"
    // is somebody else's machine.
    const auto parts = juce::StringArray::fromTokens (host, ".", {});

    // "127.1" splits into two parts and is refused, even where a resolver would read it as
    // loopback.
    if (parts.size() != 4 || parts[0] != "127")
        return false;

    for (auto& part : parts)
        if (part.isEmpty() || part.length() > 3 || ! part.containsOnly ("0123456789") || part.getIntValue() > 255)
            return false;

    return true;
}

juce::String DownloadAddress::getHost (const juce::String& address)
{
    const auto afterScheme = address.fromFirstOccurrenceOf ("://", false, false);
    auto authority = afterScheme.upToFirstOccurrenceOf ("/", false, false)
                                .upToFirstOccurrenceOf ("?", false, false)
                                .upToFirstOccurrenceOf ("#", false, false);

    // "http://127.0.0.1@example.com/" goes to example.com.
    authority = authority.fromLastOccurrenceOf ("@", false, false);

    // "[::1]:8080" gives "::1", because the port after the bracket is dropped.
    if (authority.startsWithChar ('['))
        return authority.fromFirstOccurrenceOf ("[", false, false).upToFirstOccurrenceOf ("]", false, false).toLowerCase();

    // "LocalHost:8080" gives "localhost".
    return authority.upToFirstOccurrenceOf (":", false, false).toLowerCase();
}

juce::String DownloadAddress::getScheme (const juce::String& address)
{
    return address.upToFirstOccurrenceOf ("://", false, false).toLowerCase();
}
