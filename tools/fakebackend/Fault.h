/*
    A misbehaviour that the fake backend puts on one path: another status and
    body, a wait before the answer, a body that trickles in slowly, an empty
    body announced with "Content-Length: 0", or a connection dropped without
    any answer.

    A wait and a trickle combine with the other kinds: a delayed 500, a slow
    normal reply. libcurl gives up on a connection that is silent for about
    four seconds, so only a trickle keeps a request alive for longer.

    A trickle sends the headers at once and then the body in pieces, one
    every 100 ms. A reply from "/api/" is short, so white space is sent
    before it (32 bytes a piece, enough for libcurl's low-speed limit); an
    XML reply still parses, but the probe's word then no longer reads as the
    probe's word. A file is only slowed down, never padded: give it at least
    about 100 bytes for each second of the trickle.
*/
#pragma once

#include <juce_core/juce_core.h>

namespace fakebackend
{

struct Fault
{
    enum class Kind
    {
        reply,        // answer, with the status and body below where they are set
        emptyReply,   // answer with no body and "Content-Length: 0"
        drop          // close the connection without answering
    };

    Kind kind = Kind::reply;

    int status = 0;                   // 0 keeps the status of the normal reply
    bool replaceBody = false;         // when set, body replaces the normal reply's body
    juce::String body;
    juce::String contentType;         // empty keeps the normal reply's type

    int delayMs = 0;                  // silence before the reply starts
    int trickleMs = 0;                // when above 0, the body is preceded by padding sent over this time
    bool withoutLength = false;       // send the body chunked, with no Content-Length

    int remaining = -1;               // number of requests it still applies to; -1 means all

    static Fault reply (int status, const juce::String& body, const juce::String& contentType = "application/xml");
    static Fault httpStatus (int status);
    static Fault delay (int milliseconds);
    static Fault trickle (int milliseconds);
    static Fault emptyReply (int status = 200);
    static Fault drop();

    /** Limits the fault to the next few requests. */
    Fault& times (int count)                  { remaining = count; return *this; }
    Fault& withDelay (int milliseconds)       { delayMs = milliseconds; return *this; }
    Fault& withTrickle (int milliseconds)     { trickleMs = milliseconds; return *this; }
    Fault& chunked()                          { withoutLength = true; return *this; }
};

} // namespace fakebackend
