/*
 * Builds test pictures in memory: a four-colour diagonal pattern in a juce::Image, PNGs written
 * through libpng into a MemoryOutputStream, JPEGs through the framework's writer, and GIFs
 * assembled byte by byte with a local LZW encoder. patternIndex and patternColours place the same
 * four colours at each pixel in every format, while grey PNGs use grey levels instead.
 * damagedPictures takes one good file of each format and derives broken copies from it. It slices,
 * zero-pads or flips single bytes, using findPngChunk and findMarker to find the bytes to change,
 * or it rebuilds files with sizes past CV_ImageDecoder's limits.
 */
#include "PictureSamples.h"

#include "CV_ImageDecoder.h"

#include <map>
#include <png.h>

namespace picturesamples
{

namespace
{
    // The four pattern colours in palette order. The PNG and GIF palettes are written from this
    // array in the same order, so index i in those files means colour i here.
    const juce::Colour patternColours[] = { juce::Colour (0xffd03030), juce::Colour (0xff30a050),
                                            juce::Colour (0xff3050d0), juce::Colour (0xfff0f0e0) };

    // Diagonal stripes two pixels wide: moving right two pixels or down one advances the index.
    // Example: (5, 3) gives (2 + 3) % 4 = 1. Expects non-negative coordinates.
    int patternIndex (int x, int y)     { return (x / 2 + y) % 4; }

    // Alpha falls with the index: 255, 175, 95 and 15 for indices 0 to 3, used by the rgba and
    // grey-alpha PNGs.
    juce::uint8 alphaOf (int index)     { return (juce::uint8) (255 - index * 80); }

    // Only one byte of each int is appended, so values must lie in 0..255.
    juce::MemoryBlock bytes (std::initializer_list<int> values)
    {
        juce::MemoryBlock block;
        for (auto v : values)
            block.append (&v, 1);   // little-endian: the low byte
        return block;
    }

    // Copies length bytes from start; the caller keeps start + length within data's size.
    juce::MemoryBlock slice (const juce::MemoryBlock& data, size_t start, size_t length)
    {
        return { static_cast<const char*> (data.getData()) + start, length };
    }

    // Joins the blocks, in the order given, into one new block.
    juce::MemoryBlock concat (std::initializer_list<juce::MemoryBlock> parts)
    {
        juce::MemoryBlock result;
        for (const auto& p : parts)
            result.append (p.getData(), p.getSize());
        return result;
    }

    /** The offset of a PNG chunk's length field, found by walking the chunks. */
    size_t findPngChunk (const juce::MemoryBlock& png, const char* type)
    {
        const auto* data = static_cast<const juce::uint8*> (png.getData());

        // The walk starts at 8, past the PNG signature. Each chunk is a 4-byte big-endian length,
        // a 4-byte type, its data and a 4-byte CRC, so the next chunk begins 12 + length bytes on.
        // A missing type returns 0, an offset no chunk can have.
        for (size_t at = 8; at + 8 <= png.getSize();)
        {
            const auto length = (size_t) juce::ByteOrder::bigEndianInt (data + at);

            if (std::memcmp (data + at + 4, type, 4) == 0)
                return at;

            at += 12 + length;
        }

        return 0;
    }

    // Scans byte by byte for the first 0xff followed by the given marker byte and returns the
    // offset of that 0xff, or 0 when there is none.
    size_t findMarker (const juce::MemoryBlock& jpeg, juce::uint8 marker)
    {
        const auto* data = static_cast<const juce::uint8*> (jpeg.getData());

        for (size_t i = 0; i + 1 < jpeg.getSize(); ++i)
            if (data[i] == 0xff && data[i + 1] == marker)
                return i;

        return 0;
    }

    // libpng's write callback: makePng stores the MemoryOutputStream as the io pointer, and each
    // block of encoded bytes is appended to it.
    void writeToStream (png_structp png, png_bytep data, size_t size)
    {
        static_cast<juce::MemoryOutputStream*> (png_get_io_ptr (png))->write (data, size);
    }

    // Flush callback for png_set_write_fn; the stream keeps everything in memory, so there is
    // nothing to flush.
    void flushNothing (png_structp) {}

    /** Bits packed least significant first, the way GIF's LZW stores codes. */
    struct BitWriter
    {
        // Output bytes; the last one stays partly filled until used reaches the next multiple of
        // 8.
        std::vector<juce::uint8> bytes;
        // Total bits written so far; used & 7 is the next free bit in the last byte.
        int used = 0;

        // Appends the low size bits of code, lowest first. Example: write (4, 3) into an empty
        // writer adds byte 0x04 and leaves used at 3; a following write (1, 3) sets bit 3, giving
        // 0x0c.
        void write (int code, int size)
        {
            for (int i = 0; i < size; ++i, ++used)
            {
                if ((used & 7) == 0)
                    bytes.push_back (0);

                bytes.back() = (juce::uint8) (bytes.back() | (((code >> i) & 1) << (used & 7)));
            }
        }
    };

    /** A plain LZW encoder, growing its codes exactly when a reader does. */
    std::vector<juce::uint8> compress (const std::vector<int>& indices, int minimumCodeSize)
    {
        // With minimumCodeSize 2 the clear code is 4 and the end code is 5. New strings therefore
        // start at code 6, and the first codes are 3 bits wide.
        const int clearCode = 1 << minimumCodeSize, endCode = clearCode + 1;
        // Maps a known string, as (code of its prefix, next index), to its code. Single indices
        // need no entry because their code is the index itself.
        std::map<std::pair<int, int>, int> table;
        int codeSize = minimumCodeSize + 1, next = endCode + 1;
        BitWriter out;
        // The stream opens with a clear code so a reader starts from a fresh table.
        out.write (clearCode, codeSize);

        // Expects at least one index; current is the code of the longest string matched so far.
        int current = indices.front();

        for (size_t i = 1; i < indices.size(); ++i)
        {
            const int k = indices[i];

            // Extends the match while prefix plus next index is already in the table.
            if (auto found = table.find ({ current, k }); found != table.end())
            {
                current = found->second;
                continue;
            }

            // The match ends here: emit its code, add the extended string as the next code, and
            // restart matching from k.
            out.write (current, codeSize);
            table[{ current, k }] = next++;

            // Widens once the code equal to 1 << codeSize has been assigned: with 3-bit codes,
            // adding code 8 moves to 4 bits. Widths stop at 12, GIF's maximum.
            if (next - 1 == (1 << codeSize) && codeSize < 12)
                ++codeSize;

            // At the top of the 12-bit range, sends a clear code at the current width and resets
            // table, width and next code, so no code above 4094 is assigned.
            if (next == 4095)
            {
                out.write (clearCode, codeSize);
                table.clear();
                codeSize = minimumCodeSize + 1;
                next = endCode + 1;
            }

            current = k;
        }

        // Flushes the last match, then the end code, both at the current width.
        out.write (current, codeSize);
        out.write (endCode, codeSize);
        return out.bytes;
    }
}

//==============================================================================
juce::Colour patternColour (int x, int y)
{
    return patternColours[patternIndex (x, y)];
}

juce::Image makePattern (int width, int height)
{
    // The image is not cleared, since every pixel is set below.
    juce::Image image (juce::Image::RGB, width, height, false);

    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelAt (x, y, patternColour (x, y));

    return image;
}

juce::MemoryBlock makePng (PngKind kind, int width, int height)
{
    // interlaced stays 8-bit RGB and differs only by the Adam7 flag passed to png_set_IHDR; rgb16
    // is the only 16-bit kind.
    const bool palette = kind == PngKind::palette;
    const bool grey = kind == PngKind::grey || kind == PngKind::greyAlpha;
    const bool alpha = kind == PngKind::rgba || kind == PngKind::greyAlpha;
    const int depth = kind == PngKind::rgb16 ? 16 : 8;
    const int colourType = palette ? PNG_COLOR_TYPE_PALETTE
                         : grey ? (alpha ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_GRAY)
                         : (alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB);

    juce::MemoryOutputStream out;
    auto* png = png_create_write_struct (PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    auto* info = png_create_info_struct (png);
    // Routes all encoded output through writeToStream into out.
    png_set_write_fn (png, &out, writeToStream, flushNothing);
    png_set_IHDR (png, info, (png_uint_32) width, (png_uint_32) height, depth, colourType,
                  kind == PngKind::interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                  PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);

    // Palette PNGs get a four-entry PLTE from patternColours, so each pixel byte is the pattern
    // index itself.
    if (palette)
    {
        png_color entries[4];

        for (int i = 0; i < 4; ++i)
            entries[i] = { patternColours[i].getRed(), patternColours[i].getGreen(), patternColours[i].getBlue() };

        png_set_PLTE (png, info, entries, 4);
    }

    // Header and palette go out before any row.
    png_write_info (png, info);

    // One byte vector per row. rowPointers takes each row's data only after the row is filled, and
    // rows is never resized, so the pointers stay valid for png_write_image.
    std::vector<std::vector<png_byte>> rows ((size_t) height);
    std::vector<png_bytep> rowPointers;

    for (int y = 0; y < height; ++y)
    {
        auto& row = rows[(size_t) y];

        for (int x = 0; x < width; ++x)
        {
            const auto index = patternIndex (x, y);
            const auto colour = patternColours[index];

            if (palette)
            {
                row.push_back ((png_byte) index);
                continue;
            }

            // Samples per pixel: one grey or three RGB, plus one alpha for the alpha kinds. For
            // example, index 2 in greyAlpha gives grey 160 and alpha 95.
            std::vector<juce::uint8> samples;

            if (grey)
                samples = { (juce::uint8) (index * 80) };
            else
                samples = { colour.getRed(), colour.getGreen(), colour.getBlue() };

            if (alpha)
                samples.push_back (alphaOf (index));

            for (auto s : samples)
            {
                row.push_back (s);

                if (depth == 16)
                    row.push_back (s);    // s * 257, big-endian
            }
        }

        rowPointers.push_back (row.data());
    }

    // Writes every row in one call, then the end chunk; both libpng structs are freed before the
    // bytes are returned.
    png_write_image (png, rowPointers.data());
    png_write_end (png, nullptr);
    png_destroy_write_struct (&png, &info);
    return out.getMemoryBlock();
}

juce::MemoryBlock makeJpeg (int width, int height)
{
    juce::MemoryOutputStream out;
    juce::JPEGImageFormat format;
    // JPEG is lossy, so decoded pixels come out near the pattern colours but not equal to them.
    format.setQuality (0.9f);
    format.writeImageToStream (makePattern (width, height), out);
    return out.getMemoryBlock();
}

juce::MemoryBlock makeGif (int width, int height, GifOptions options)
{
    juce::MemoryOutputStream out;
    // Header, then the logical screen: width and height as little-endian shorts, a flags byte and
    // two zero bytes.
    out.write ("GIF89a", 6);
    out.writeShort ((short) width);
    out.writeShort ((short) height);
    out.writeByte ((char) 0xf1);           // a global palette of 4 colours
    out.writeByte (0);
    out.writeByte (0);

    // Global palette of 3 bytes per colour, 12 bytes in all, in patternColours order.
    for (auto c : patternColours)
    {
        out.writeByte ((char) c.getRed());
        out.writeByte ((char) c.getGreen());
        out.writeByte ((char) c.getBlue());
    }

    // Written only when a transparent index is asked for. It sits between palette and frame,
    // shifting every later offset, so damagedPictures counts from a GIF without it.
    if (options.transparentIndex >= 0)
        out << bytes ({ 0x21, 0xf9, 4, 1, 0, 0, options.transparentIndex, 0 });

    // Frame descriptor: 0x2c, a frame at 0, 0 covering the whole screen, and a flags byte that is
    // 0x40 only for interlaced frames.
    out.writeByte (0x2c);
    out.writeShort (0);
    out.writeShort (0);
    out.writeShort ((short) width);
    out.writeShort ((short) height);
    out.writeByte (options.interlaced ? 0x40 : 0);

    std::vector<int> rowOrder;

    // GIF's four interlace passes. For 16 rows the order is 0, 8, 4, 12, 2, 6, 10, 14, then the
    // odd rows 1 to 15.
    if (options.interlaced)
    {
        for (auto [start, step] : { std::pair (0, 8), std::pair (4, 8), std::pair (2, 4), std::pair (1, 2) })
            for (int y = start; y < height; y += step)
                rowOrder.push_back (y);
    }
    else
    {
        for (int y = 0; y < height; ++y)
            rowOrder.push_back (y);
    }

    // Pixel indices in stored row order, which the LZW stream must follow.
    std::vector<int> indices;

    for (auto y : rowOrder)
        for (int x = 0; x < width; ++x)
            indices.push_back (patternIndex (x, y));

    // Two bits cover the four palette indices. The same value is written to the file and given to
    // compress, because a reader derives its clear code and code widths from it.
    constexpr int minimumCodeSize = 2;
    out.writeByte (minimumCodeSize);
    const auto codes = compress (indices, minimumCodeSize);

    // Splits the code bytes into sub-blocks of at most 255, each led by its length; 600 bytes
    // become 255, 255 and 90. The zero byte after them ends the image data.
    for (size_t at = 0; at < codes.size(); at += 255)
    {
        const auto length = std::min<size_t> (255, codes.size() - at);
        out.writeByte ((char) length);
        out.write (codes.data() + at, length);
    }

    out.writeByte (0);

    // Leaving out the closing 0x3b gives the truncated variant used in damagedPictures.
    if (options.trailer)
        out.writeByte (0x3b);

    return out.getMemoryBlock();
}

//==============================================================================
std::vector<Damaged> damagedPictures()
{
    std::vector<Damaged> cases;

    // Adds the cases every format shares: empty, cut at five lengths, and a zeroed second half.
    // Only the empty file, the half cut, the one-byte-short cut and the zeroed tail are flagged as
    // typical of transfers. For a 400-byte file the cuts are 100, 200, 300, 398 and 399 bytes.
    const auto cuts = [&cases] (const juce::String& kind, const juce::MemoryBlock& good)
    {
        const auto size = good.getSize();
        cases.push_back ({ kind + " empty", {}, true });

        for (auto [what, at] : { std::pair ("a quarter", size / 4), std::pair ("half", size / 2),
                                 std::pair ("three quarters", size * 3 / 4), std::pair ("all but 2 bytes", size - 2),
                                 std::pair ("all but the last byte", size - 1) })
            cases.push_back ({ kind + " cut to " + what, slice (good, 0, at), at == size / 2 || at == size - 1 });

        // Keeps the first size / 2 bytes and zero-fills the rest, so the length stays that of the
        // good file.
        cases.push_back ({ kind + " zeroed from half way", concat ({ slice (good, 0, size / 2), juce::MemoryBlock (size - size / 2, true) }), true });
    };

    // Takes data by value, so each call changes a fresh copy and the good file stays intact for
    // later cases.
    const auto changed = [] (juce::MemoryBlock data, size_t at, juce::uint8 value)
    {
        data[at] = (char) value;
        return data;
    };

    //==============================================================================
    const auto png = makePng (PngKind::rgba, 24, 16);
    cuts ("PNG", png);
    cases.push_back ({ "PNG signature only", slice (png, 0, 8) });
    // findPngChunk returns the offset of IEND's length field, so the slice ends right before that
    // chunk.
    cases.push_back ({ "PNG cut before its end chunk", slice (png, 0, findPngChunk (png, "IEND")) });
    cases.push_back ({ "PNG with a wrong signature", changed (png, 1, 'Q') });

    for (auto* chunk : { "IHDR", "IDAT", "IEND" })
    {
        const auto at = findPngChunk (png, chunk);
        // The CRC follows the chunk's 8-byte length and type plus its data; all eight bits of its
        // first byte are then inverted.
        const auto crcAt = at + 8 + (size_t) juce::ByteOrder::bigEndianInt (static_cast<const char*> (png.getData()) + at);
        cases.push_back ({ juce::String ("PNG with a bad ") + chunk + " checksum", changed (png, crcAt, (juce::uint8) ~png[crcAt]) });
    }

    const auto idat = findPngChunk (png, "IDAT");
    // idat + 12 is the fifth byte of IDAT's data, which starts at idat + 8. Its CRC is left
    // unchanged, so the chunk fails its checksum as well.
    cases.push_back ({ "PNG with a changed data byte", changed (png, idat + 12, (juce::uint8) ~png[idat + 12]), true });
    // One side is maxPictureSide + 1 and the other is 1, which keeps the file small.
    cases.push_back ({ "PNG one pixel too wide", makePng (PngKind::rgb, CV_ImageDecoder::maxPictureSide + 1, 1) });
    cases.push_back ({ "PNG one pixel too high", makePng (PngKind::rgb, 1, CV_ImageDecoder::maxPictureSide + 1) });
    // Zero padding brings the file to exactly maxPictureBytes + 1 bytes; this requires png to be
    // no larger than maxPictureBytes.
    cases.push_back ({ "PNG over the file size limit",
                       concat ({ png, juce::MemoryBlock (CV_ImageDecoder::maxPictureBytes + 1 - png.getSize(), true) }), true });

    //==============================================================================
    const auto jpeg = makeJpeg (24, 16);
    cuts ("JPEG", jpeg);
    // Keeps the two-byte start marker and one more byte.
    cases.push_back ({ "JPEG start marker only", slice (jpeg, 0, 3) });
    cases.push_back ({ "JPEG with a wrong start marker", changed (jpeg, 1, 0xd9) });

    // Offsets below count from the 0xff of the first 0xff 0xc0 pair. In that frame header, +2 and
    // +3 hold the segment length and +5 and +6 the height.
    const auto frame = findMarker (jpeg, 0xc0);
    cases.push_back ({ "JPEG with no height", changed (changed (jpeg, frame + 5, 0), frame + 6, 0) });
    // Sets only the low length byte to 2.
    cases.push_back ({ "JPEG with a broken frame length", changed (jpeg, frame + 3, 0x02) });
    cases.push_back ({ "JPEG one pixel too wide", makeJpeg (CV_ImageDecoder::maxPictureSide + 1, 1) });

    //==============================================================================
    const auto gif = makeGif (24, 16);
    cuts ("GIF", gif);
    cases.push_back ({ "GIF header only", slice (gif, 0, 6) });
    // Byte 4 is the '9' of GIF89a.
    cases.push_back ({ "GIF with a wrong header", changed (gif, 4, '8') });
    cases.push_back ({ "GIF without its trailer", makeGif (24, 16, { false, -1, false }) });

    // Screen descriptor 6..12, palette 13..24, frame descriptor from 25.
    cases.push_back ({ "GIF with a frame of no width", changed (changed (gif, 30, 0), 31, 0) });
    // Keeps bytes 0 to 9 (header and screen size), writes flags declaring a smaller palette plus
    // the two zero bytes, keeps only the 6 palette bytes from 13, then everything from the frame
    // on. The pattern still uses indices 2 and 3.
    cases.push_back ({ "GIF with too small a palette",
                       concat ({ slice (gif, 0, 10), bytes ({ 0xf0, 0, 0 }), slice (gif, 13, 6), slice (gif, 25, gif.getSize() - 25) }) });
    // The same splice, with flags declaring no global palette and no palette bytes at all.
    cases.push_back ({ "GIF without any palette",
                       concat ({ slice (gif, 0, 10), bytes ({ 0x70, 0, 0 }), slice (gif, 25, gif.getSize() - 25) }) });
    // Byte 37 is the first code byte, after the minimum code size at 35 and the sub-block length
    // at 36. 0xff makes the first 3-bit code 7 instead of the clear code 4, while only codes 0 to
    // 5 exist.
    cases.push_back ({ "GIF starting with a code not yet defined", changed (gif, 37, 0xff) });
    cases.push_back ({ "GIF one pixel too wide", makeGif (CV_ImageDecoder::maxPictureSide + 1, 1) });

    return cases;
}

} // namespace picturesamples
