/*
    One request as the fake backend received it: the request line, the
    header lines in the order they came on the wire, and the body.

    Tests read these to check exactly what the client sent: the method, the
    form encoding of the fields, which headers were there and in which order.
*/
#pragma once

#include <juce_core/juce_core.h>
#include <utility>
#include <vector>

namespace fakebackend
{

struct RecordedRequest
{
    juce::int64 sequence = 0;        // 1 for the first request the server saw
    juce::uint32 receivedAtMs = 0;   // juce::Time::getMillisecondCounter() when it was recorded
    juce::String method;             // "GET", "POST", ...
    juce::String target;             // path and query, exactly as sent
    juce::String path;               // the target without its query
    juce::String query;              // the text after "?", or empty
    juce::StringArray headerLines;   // "Name: value", in wire order
    juce::String body;               // the body bytes, read as UTF-8

    /** The value of the first header with that name (any letter case), or an empty string. */
    juce::String header (const juce::String& name) const;

    bool hasHeader (const juce::String& name) const;

    /** The header names in wire order. */
    juce::StringArray headerNames() const;

    /** The body read as an "application/x-www-form-urlencoded" form, in field order;
        "+" reads as a space and a field without "=" has an empty value.
    */
    std::vector<std::pair<juce::String, juce::String>> formFields() const;

    /** The first form field of that name, or an empty string. */
    juce::String formField (const juce::String& name) const;

    /** The request as readable text: request line, header lines, a blank line, the body. */
    juce::String toText() const;

    /** Decodes one form-encoded name or value: "%XX" escapes as UTF-8 bytes, "+" as a space. */
    static juce::String decodeFormText (const juce::String& text);
};

} // namespace fakebackend
