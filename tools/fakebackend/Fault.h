/*
    A misbehaviour that the fake backend puts on one path: another status and
    body, a wait before the answer, a body that trickles in slowly, an empty
    body announced with "Content-Length: 0", a connection dropped without
    any answer, a redirect to another address, a body of a given size
    made up on the fly (to try a client's size limit without holding it), or
    a file sent whole although only a range of it was asked for (files are
    otherwise served in part, with 206, when a range is asked for), or a
    body that stops after its first bytes while the connection stays open
    and silent (a host that stops sending), or one whose connection is
    closed after its first bytes (a transfer cut on the way while the
    service stays up), or an answer held back, the
    connection open and silent, until the test lets it go (a host that takes
    as long as the test wants, so that what a caller does meanwhile is
    checked without a clock).

    A wait, a hold and a trickle combine with the other kinds: a delayed
    500, a held login that is then refused, a slow normal reply.

    A trickle sends the headers at once and then the body in pieces, one
    every 100 ms (or one byte at a time, further apart, below 10 bytes a
    second). A reply from "/api/" is short, so white space is sent before it
    to make it last the trickle's time: 32 bytes a piece, or the rate asked
    for; an XML reply still parses, but the probe's word then no longer
    reads as the probe's word. A file is only slowed down, never padded:
    spread over the trickle's time, or sent at the rate asked for.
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

    juce::String location;            // when set, a "Location" header (a redirect with a 3xx status)
    juce::int64 generatedBytes = -1;  // when 0 or more, the body is that many filler bytes

    int status = 0;                   // 0 keeps the status of the normal reply
    bool replaceBody = false;         // when set, body replaces the normal reply's body
    juce::String body;
    juce::String contentType;         // empty keeps the normal reply's type

    int delayMs = 0;                  // silence before the reply starts
    bool holds = false;               // silence before the reply starts, until FakeBackend::release
    int trickleMs = 0;                // when above 0, the body is preceded by padding sent over this time
    int trickleBytesPerSecond = 0;    // when above 0, a trickle sends this many bytes a second
    bool withoutLength = false;       // send the body chunked, with no Content-Length
    bool ignoresRange = false;        // send a file whole (200) when only part of it is asked for
    juce::int64 stallAfterBytes = -1; // when 0 or more, nothing is sent after that many body bytes
    juce::int64 cutAfterBytes = -1;   // when 0 or more, the connection is closed after that many body bytes

    int remaining = -1;               // number of requests it still applies to; -1 means all

    static Fault reply (int status, const juce::String& body, const juce::String& contentType = "application/xml");
    static Fault httpStatus (int status);
    static Fault delay (int milliseconds);

    /** Keeps the connection open and silent until FakeBackend::release is
        called for the path (then the reply goes as the rest of the fault
        says), the client leaves, or the server stops.
    */
    static Fault hold();

    static Fault trickle (int milliseconds);

    /** A trickle at a given rate: a reply from "/api/" is padded to last
        about that long, a file goes at that rate for as long as it takes.
    */
    static Fault trickleAt (int bytesPerSecond, int milliseconds);

    static Fault emptyReply (int status = 200);
    static Fault drop();

    /** Serves files whole, with 200, even when a range of them is asked
        for, and does not say "Accept-Ranges: bytes".
    */
    static Fault noRangeSupport();

    /** Answers with the status and a "Location" header; "{{FILES}}" and
        "{{ROOT}}" in the address are expanded as in replies.
    */
    static Fault redirect (int status, const juce::String& location);

    /** Answers 200 with a body of that many bytes, announced by its length
        (or, with chunked(), not announced at all).
    */
    static Fault largeBody (juce::int64 bytes);

    /** Sends the head (the whole length announced) and the body's first
        bytes, then nothing more, holding the connection open until the
        client leaves or the server stops.
    */
    static Fault stallAfter (juce::int64 bytes);

    /** Sends the head (the whole length announced) and the body's first
        bytes (of the part asked for, in a 206), then closes the connection.
        A body no longer than that goes whole.
    */
    static Fault cutAfter (juce::int64 bytes);

    /** Limits the fault to the next few requests. */
    Fault& times (int count)                  { remaining = count; return *this; }
    Fault& withDelay (int milliseconds)       { delayMs = milliseconds; return *this; }
    Fault& held()                             { holds = true; return *this; }
    Fault& withTrickle (int milliseconds)     { trickleMs = milliseconds; return *this; }
    Fault& chunked()                          { withoutLength = true; return *this; }
    Fault& ignoringRange()                    { ignoresRange = true; return *this; }
    Fault& stallingAfter (juce::int64 bytes)  { stallAfterBytes = bytes; return *this; }
};

} // namespace fakebackend
