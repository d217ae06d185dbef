/*
    Decodes pictures that come from outside the program (downloaded or read
    from the images cache) so that damaged, cut-short or hostile data gives a
    null image and never harms the process.

    The framework's own readers are not safe here: built against the system's
    libpng and libjpeg, their error handlers return where those libraries
    require them to jump back, so a damaged PNG or JPEG leads into freed
    stack frames; its GIF reader trusts the file's sizes and codes and reads
    and writes past its buffers. PNG and JPEG are therefore read through
    libpng and libjpeg directly, with their errors handled as the libraries
    require, and GIF by a small reader of our own.

    Pictures of the program's own (embedded resources) may go on using the
    framework's loader.

    Only complete files decode: a PNG must reach its end chunk with every
    checksum right, a JPEG its end marker without a data warning, and a GIF
    its trailer. Thread-safe: every call works on its own data.
*/
#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

struct CV_ImageDecoder
{
    /** A picture file larger than this is refused unread. */
    static constexpr size_t maxPictureBytes = 16 * 1024 * 1024;

    /** A picture wider or higher than this is refused before its pixels are allocated. */
    static constexpr int maxPictureSide = 8192;

    /** The PNG, JPEG or GIF picture in the data (its first frame for a GIF);
        a null image when the data is none of those, is damaged or
        incomplete, or is over the limits above.
    */
    static juce::Image decode (const void* data, size_t size);
    static juce::Image decode (const juce::MemoryBlock& data);

    /** The same for a file, which is read only when it is within maxPictureBytes. */
    static juce::Image decodeFile (const juce::File& file);
};
