/*
 * Each factory starts from a default Fault and sets only the fields of one misbehaviour. The
 * default is a plain reply that keeps the normal status, body and type and applies to every
 * request. The chaining setters in the header then add a delay, hold, trickle or count on top. A
 * combined fault is therefore built by calling one factory followed by setters.
 */
#include "Fault.h"

namespace fakebackend
{

Fault Fault::reply (int statusCode, const juce::String& newBody, const juce::String& type)
{
    Fault fault;
    fault.status = statusCode;
    fault.replaceBody = true;
    fault.body = newBody;
    fault.contentType = type;
    return fault;
}

Fault Fault::httpStatus (int statusCode)
{
    Fault fault;
    fault.status = statusCode;
    return fault;
}

Fault Fault::delay (int milliseconds)
{
    Fault fault;
    fault.delayMs = milliseconds;
    return fault;
}

Fault Fault::hold()
{
    Fault fault;
    fault.holds = true;
    return fault;
}

Fault Fault::trickle (int milliseconds)
{
    Fault fault;
    fault.trickleMs = milliseconds;
    return fault;
}

Fault Fault::trickleAt (int bytesPerSecond, int milliseconds)
{
    // Built on trickle so that both fields are set. The rate comes first: trickleAt (100, 2000)
    // gives trickleMs 2000 and trickleBytesPerSecond 100.
    auto fault = trickle (milliseconds);
    fault.trickleBytesPerSecond = bytesPerSecond;
    return fault;
}

Fault Fault::emptyReply (int statusCode)
{
    Fault fault;
    fault.kind = Kind::emptyReply;
    fault.status = statusCode;
    return fault;
}

Fault Fault::drop()
{
    Fault fault;
    fault.kind = Kind::drop;
    return fault;
}

Fault Fault::noRangeSupport()
{
    Fault fault;
    fault.ignoresRange = true;
    return fault;
}

Fault Fault::redirect (int statusCode, const juce::String& target)
{
    Fault fault;
    fault.status = statusCode;
    fault.location = target;
    fault.replaceBody = true;
    fault.body = "<html><body>Moved</body></html>";
    fault.contentType = "text/html";
    return fault;
}

Fault Fault::largeBody (juce::int64 bytes)
{
    Fault fault;
    // The status is set to 200 rather than left at 0, so the normal reply's status is not kept.
    fault.status = 200;
    fault.generatedBytes = bytes;
    fault.contentType = "application/octet-stream";
    return fault;
}

Fault Fault::stallAfter (juce::int64 bytes)
{
    Fault fault;
    fault.stallAfterBytes = bytes;
    return fault;
}

Fault Fault::cutAfter (juce::int64 bytes)
{
    Fault fault;
    fault.cutAfterBytes = bytes;
    return fault;
}

} // namespace fakebackend
