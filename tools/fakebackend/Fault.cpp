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

Fault Fault::trickle (int milliseconds)
{
    Fault fault;
    fault.trickleMs = milliseconds;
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

} // namespace fakebackend
