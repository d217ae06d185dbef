/*
 * Turns the bytes of a PNG, JPEG or GIF picture into a framework image, and returns an empty image
 * for anything it cannot read whole. decode() checks the size, picks a reader from the leading
 * signature bytes and hands it the whole buffer; the MemoryBlock and file overloads only feed it.
 * libpng and libjpeg report errors through setjmp/longjmp returns inside small step functions,
 * while GIF is parsed and LZW-decompressed by hand. Every reader writes pixels straight into
 * bitmap lines in blue, green, red order, and a picture with transparency ends up as premultiplied
 * ARGB.
 */
#include "CV_ImageDecoder.h"

#include <csetjmp>
#include <cstdio>
#include <optional>
#include <png.h>
#include <jpeglib.h>

// The pixels are written straight into the framework's bitmaps, whose byte
// order on this platform is blue, green, red (and alpha last).
static_assert (juce::PixelARGB::indexB == 0 && juce::PixelARGB::indexA == 3, "BGRA pixels expected");
static_assert (juce::PixelRGB::indexB == 0 && juce::PixelRGB::indexR == 2, "BGR pixels expected");

namespace
{
    using Byte = juce::uint8;

    // Rejects a zero side as well as one longer than maxPictureSide, so no empty or oversized
    // bitmap is ever allocated.
    bool withinLimits (size_t width, size_t height)
    {
        return width > 0 && height > 0
            && width <= (size_t) CV_ImageDecoder::maxPictureSide
            && height <= (size_t) CV_ImageDecoder::maxPictureSide;
    }

    juce::Image makeImage (bool withAlpha, int width, int height)
    {
        // The pixels are not cleared, so each reader must write every pixel or drop the image.
        // Whether the source had transparency is also stored as a property, for callers that want
        // to know.
        juce::Image image (withAlpha ? juce::Image::ARGB : juce::Image::RGB, width, height, false);
        image.getProperties()->set ("originalImageHadAlpha", withAlpha);
        return image;
    }

    /** Where the library writes the rows: the bitmap's first line and the
        distance between lines. Plain values, so that they may cross a
        longjmp.
    */
    struct Rows
    {
        Byte* first;
        size_t stride;

        // Computed in size_t, so the offset of a late row in a tall picture cannot wrap around an
        // int.
        Byte* line (size_t y) const noexcept    { return first + y * stride; }
    };

    Rows rowsOf (const juce::Image::BitmapData& bitmap)
    {
        return { bitmap.getLinePointer (0), (size_t) bitmap.lineStride };
    }

    // libpng delivers straight alpha, but the framework's ARGB bitmaps hold premultiplied colour,
    // so each pixel is converted in place after reading.
    void premultiply (juce::Image& image)
    {
        const juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::readWrite);

        for (int y = 0; y < bitmap.height; ++y)
        {
            auto* pixel = reinterpret_cast<juce::PixelARGB*> (bitmap.getLinePointer (y));

            for (int x = 0; x < bitmap.width; ++x)
                pixel[x].premultiply();
        }
    }

    //==============================================================================
    // PNG through libpng. Its errors end in png_longjmp back to the setjmp of
    // the step that was running, which then reports failure. The steps hold
    // no object with a destructor, so nothing is skipped by the jump.
    namespace png
    {
        struct Source
        {
            const Byte* data;
            size_t size;
            size_t position;
        };

        struct Layout
        {
            png_uint_32 width, height;
            bool alpha;
        };

        void read (png_structp png, png_bytep out, size_t count)
        {
            auto& source = *static_cast<Source*> (png_get_io_ptr (png));

            // Comparing with the bytes left, rather than position + count with size, cannot
            // overflow; position never passes size.
            if (count > source.size - source.position)
                png_error (png, "cut short");

            std::memcpy (out, source.data + source.position, count);
            source.position += count;
        }

        [[noreturn]] void fail (png_structp png, png_const_charp)
        {
            png_longjmp (png, 1);
        }

        // Warnings are dropped silently; only errors stop the decode.
        void ignoreWarning (png_structp, png_const_charp) {}

        bool readHeader (png_structp png, png_infop info, Layout& layout)
        {
            if (setjmp (png_jmpbuf (png)))
                return false;

            png_read_info (png, info);

            const auto colourType = png_get_color_type (png, info);
            // A tRNS chunk (palette or single-colour transparency) is turned into an alpha channel
            // by png_set_expand, so it counts as alpha here.
            layout.alpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid (png, info, PNG_INFO_tRNS) != 0;

            // Every kind of PNG comes out as 8-bit blue, green, red (, alpha).
            png_set_expand (png);
            png_set_strip_16 (png);
            png_set_gray_to_rgb (png);
            png_set_bgr (png);
            // Lets png_read_image run all the interlace passes itself, so the rows come out whole.
            png_set_interlace_handling (png);
            // Applies the transforms to info, so the width, channels and row bytes read below
            // describe the output rather than the file.
            png_read_update_info (png, info);

            layout.width = png_get_image_width (png, info);
            layout.height = png_get_image_height (png, info);

            // The check makes one libpng row exactly one bitmap row of 3- or 4-byte pixels; for
            // example, a 100-pixel-wide RGBA picture needs 400 bytes. Any other layout is refused.
            const size_t channels = layout.alpha ? 4 : 3;
            return png_get_channels (png, info) == channels
                && png_get_rowbytes (png, info) == (size_t) layout.width * channels;
        }

        bool readPixels (png_structp png, png_infop info, png_bytepp rows)
        {
            if (setjmp (png_jmpbuf (png)))
                return false;

            png_read_image (png, rows);
            png_read_end (png, info);   // on to the end chunk, so that a cut file fails
            return true;
        }

        juce::Image decode (const Byte* data, size_t size)
        {
            // Installs fail and ignoreWarning as libpng's error and warning handlers.
            auto* png = png_create_read_struct (PNG_LIBPNG_VER_STRING, nullptr, fail, ignoreWarning);

            if (png == nullptr)
                return {};

            auto* info = png_create_info_struct (png);
            Source source { data, size, 0 };
            Layout layout {};
            juce::Image image;

            if (info != nullptr)
            {
                png_set_read_fn (png, &source, read);
                // With these limits, libpng itself refuses a header that is wider or taller than
                // maxPictureSide.
                png_set_user_limits (png, CV_ImageDecoder::maxPictureSide, CV_ImageDecoder::maxPictureSide);
                png_set_crc_action (png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);   // a bad checksum anywhere is damage

                if (readHeader (png, info, layout) && withinLimits (layout.width, layout.height))
                {
                    image = makeImage (layout.alpha, (int) layout.width, (int) layout.height);

                    {
                        // The inner scope releases this write access before premultiply opens its
                        // own read-write access to the same image.
                        const juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::writeOnly);
                        const auto target = rowsOf (bitmap);
                        // One pointer per row, each aimed at the matching bitmap line, so libpng
                        // decodes straight into the image.
                        std::vector<png_bytep> rows (layout.height);

                        for (size_t y = 0; y < rows.size(); ++y)
                            rows[y] = target.line (y);

                        // A failure part-way leaves some rows written, so the whole image is
                        // dropped.
                        if (! readPixels (png, info, rows.data()))
                            image = {};
                    }

                    if (image.isValid() && layout.alpha)
                        premultiply (image);
                }
            }

            // Runs on every path once the read struct exists; info is passed only if it was
            // created.
            png_destroy_read_struct (&png, info != nullptr ? &info : nullptr, nullptr);
            return image;
        }
    }

    //==============================================================================
    // JPEG through libjpeg, the same way: its errors, and its warnings about
    // damaged data (a file cut short among them), jump back to the step that
    // was running.
    namespace jpeg
    {
        struct ErrorManager
        {
            // base must stay the first member: libjpeg holds a pointer to it, and fail casts that
            // pointer back to the whole ErrorManager to reach jump.
            jpeg_error_mgr base;
            std::jmp_buf jump;
        };

        [[noreturn]] void fail (j_common_ptr info)
        {
            std::longjmp (reinterpret_cast<ErrorManager*> (info->err)->jump, 1);
        }

        void emitMessage (j_common_ptr info, int level)
        {
            // libjpeg passes -1 for a warning and 0 or more for trace messages; only warnings end
            // the decode.
            if (level < 0)
                fail (info);
        }

        // Replaces libjpeg's default message output, so nothing is printed.
        void ignoreMessage (j_common_ptr) {}

        bool readHeader (jpeg_decompress_struct& info, const Byte* data, size_t size)
        {
            if (setjmp (reinterpret_cast<ErrorManager*> (info.err)->jump))
                return false;

            // Created inside the setjmp, so an error raised during creation also comes back here
            // as false.
            jpeg_create_decompress (&info);

            // A limit on libjpeg's working memory, which a 8192 x 8192
            // progressive picture fits in; past it libjpeg gives up.
            info.mem->max_memory_to_use = 512L * 1024 * 1024;

            jpeg_mem_src (&info, data, (unsigned long) size);

            // With TRUE, a tables-only stream is an error rather than a return value, so only a
            // header that carries a picture passes.
            if (jpeg_read_header (&info, TRUE) != JPEG_HEADER_OK)
                return false;

            // Asks for pixels in the bitmap's blue, green, red byte order;
            // jpeg_calc_output_dimensions then fills in output_components and the output size.
            info.out_color_space = JCS_EXT_BGR;
            jpeg_calc_output_dimensions (&info);
            // Three bytes per pixel are needed for a row to match the RGB bitmap line.
            return info.output_components == 3;
        }

        bool readPixels (jpeg_decompress_struct& info, Rows rows)
        {
            if (setjmp (reinterpret_cast<ErrorManager*> (info.err)->jump))
                return false;

            jpeg_start_decompress (&info);

            while (info.output_scanline < info.output_height)
            {
                // output_scanline is the index of the next row to come, so each row lands on its
                // own bitmap line.
                JSAMPROW row = rows.line (info.output_scanline);

                // Rows are read one at a time; getting back anything but one row counts as
                // failure.
                if (jpeg_read_scanlines (&info, &row, 1) != 1)
                    return false;
            }

            jpeg_finish_decompress (&info);   // on to the end marker
            return true;
        }

        juce::Image decode (const Byte* data, size_t size)
        {
            jpeg_decompress_struct info {};
            ErrorManager errors {};
            // Both structs start zeroed; libjpeg's default error handling is filled in, then three
            // handlers are replaced before anything can fail.
            info.err = jpeg_std_error (&errors.base);
            errors.base.error_exit = fail;
            errors.base.emit_message = emitMessage;
            errors.base.output_message = ignoreMessage;

            juce::Image image;

            if (readHeader (info, data, size) && withinLimits (info.output_width, info.output_height))
            {
                // JPEG carries no alpha, so the image is RGB.
                image = makeImage (false, (int) info.output_width, (int) info.output_height);
                const juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::writeOnly);

                // On failure the partly written image is dropped.
                if (! readPixels (info, rowsOf (bitmap)))
                    image = {};
            }

            jpeg_destroy_decompress (&info);
            return image;
        }
    }

    //==============================================================================
    // GIF by hand: no GIF library is among the build's dependencies, and the
    // framework's reader is not safe on damaged data. The first frame is
    // returned at its own size, as the framework does.
    namespace gif
    {
        // Walks the buffer once through take(): position only moves forward, and every read is
        // checked against the bytes left.
        class Reader
        {
        public:
            Reader (const Byte* d, size_t n) : data (d), size (n) {}

            juce::Image read()
            {
                // Six signature bytes, then the seven-byte screen descriptor. Bit 0x80 of
                // header[10] flags a global palette, and its low three bits give that palette's
                // size.
                const Byte* header = take (13);

                if (header == nullptr
                     || (std::memcmp (header, "GIF87a", 6) != 0 && std::memcmp (header, "GIF89a", 6) != 0))
                    return {};

                if ((header[10] & 0x80) != 0 && ! readPalette (header[10], globalPalette))
                    return {};

                int transparentIndex = -1;
                juce::Image image;

                // Blocks are read up to the trailer even after the first frame, so a file cut
                // short anywhere fails.
                for (;;)
                {
                    const Byte* introducer = take (1);

                    if (introducer == nullptr)
                        return {};     // no trailer: cut short

                    // The trailer: returns the first frame, or an empty image if no frame came
                    // before it.
                    if (*introducer == 0x3b)
                        return image;

                    if (*introducer == 0x21)
                    {
                        const Byte* label = take (1);
                        std::vector<Byte> extension;

                        // Every extension is read whole even when it is ignored. In a graphic
                        // control extension, bit 0 of the first data byte says whether the fourth
                        // byte names a transparent colour index.
                        if (label == nullptr || ! readSubBlocks (extension))
                            return {};

                        // A graphic control extension before the first frame
                        // says which colour of it is transparent.
                        if (*label == 0xf9 && ! image.isValid() && extension.size() >= 4)
                            transparentIndex = (extension[0] & 1) != 0 ? extension[3] : -1;
                    }
                    else if (*introducer == 0x2c)
                    {
                        // readFrame consumes each frame's data; only the first frame yields
                        // pixels, and later ones come back as an empty image that is not kept.
                        auto frame = readFrame (transparentIndex);

                        if (! frame.has_value())
                            return {};

                        if (! image.isValid())
                            image = *frame;
                    }
                    else
                    {
                        // Any other byte where a block should start ends the decode.
                        return {};
                    }
                }
            }

        private:
            struct Palette
            {
                // Room for the largest palette; size is the number of entries in use, and stays 0
                // when the file has no such palette.
                juce::PixelARGB colours[256];
                int size = 0;
            };

            const Byte* take (size_t count)
            {
                // Compared with the bytes left, so the sum cannot overflow; on failure, position
                // stays where it was.
                if (count > size - position)
                    return nullptr;

                const auto* start = data + position;
                position += count;
                return start;
            }

            bool readPalette (Byte flags, Palette& palette)
            {
                // The low three bits n give 2 << n entries: 0 gives 2 and 7 gives 256, so the
                // array is never overrun.
                palette.size = 2 << (flags & 7);
                const Byte* rgb = take (3 * (size_t) palette.size);

                if (rgb == nullptr)
                    return false;

                for (int i = 0; i < palette.size; ++i, rgb += 3)
                    palette.colours[i].setARGB (0xff, rgb[0], rgb[1], rgb[2]);

                return true;
            }

            // Sub-blocks are a length byte followed by that many bytes, ending at a zero length;
            // the payloads are appended in order.
            bool readSubBlocks (std::vector<Byte>& out)
            {
                for (;;)
                {
                    const Byte* length = take (1);

                    if (length == nullptr)
                        return false;

                    if (*length == 0)
                        return true;

                    const Byte* block = take (*length);

                    if (block == nullptr)
                        return false;

                    out.insert (out.end(), block, block + *length);
                }
            }

            /** Reads a frame; only the first is decoded, later ones are checked for completeness. */
            std::optional<juce::Image> readFrame (int transparentIndex)
            {
                const Byte* descriptor = take (9);

                if (descriptor == nullptr)
                    return std::nullopt;

                // Sides are little-endian 16-bit values; the frame's left and top offsets in the
                // first four bytes are not used.
                const int width  = descriptor[4] | (descriptor[5] << 8);
                const int height = descriptor[6] | (descriptor[7] << 8);
                const bool interlaced = (descriptor[8] & 0x40) != 0;

                Palette localPalette;

                if ((descriptor[8] & 0x80) != 0 && ! readPalette (descriptor[8], localPalette))
                    return std::nullopt;

                const Byte* minimumCodeSize = take (1);
                std::vector<Byte> codes;

                if (minimumCodeSize == nullptr || ! readSubBlocks (codes))
                    return std::nullopt;

                // A later frame returns an empty image only after its data has been consumed, so
                // the walk can go on to the next block.
                if (decodedFirstFrame)
                    return juce::Image();

                decodedFirstFrame = true;
                // A local palette wins over the global one; a frame with neither fails the check
                // below.
                const auto& palette = localPalette.size > 0 ? localPalette : globalPalette;

                // These checks run only for the first frame. A minimum code size of 1 to 8 keeps
                // every single-byte code within a palette index.
                if (! withinLimits ((size_t) width, (size_t) height) || palette.size == 0
                     || *minimumCodeSize < 1 || *minimumCodeSize > 8)
                    return std::nullopt;

                // One palette index per pixel, in the order the data sends them, whether the frame
                // is interlaced or not.
                std::vector<Byte> indices ((size_t) width * (size_t) height);

                if (! decompress (codes, *minimumCodeSize, indices))
                    return std::nullopt;

                // A transparent index past the end of the palette matches no pixel, so it is
                // dropped and the image stays RGB.
                return paint (indices, palette, width, height, interlaced,
                              transparentIndex < palette.size ? transparentIndex : -1);
            }

            /** LZW, as GIF uses it; false unless the codes give every pixel. */
            static bool decompress (const std::vector<Byte>& codes, int minimumCodeSize, std::vector<Byte>& out)
            {
                constexpr int maxCodes = 4096;
                // For example, a minimum code size of 2 gives clear code 4, end code 5, a first
                // new code of 6 and 3-bit codes.
                const int clearCode = 1 << minimumCodeSize;
                const int endCode = clearCode + 1;

                // Each string is stored as the code of the string minus its last byte (prefix),
                // that last byte (suffix), its first byte and its length, so no string is ever
                // copied.
                std::vector<juce::uint16> prefix (maxCodes), length (maxCodes);
                std::vector<Byte> suffix (maxCodes), first (maxCodes);

                for (int i = 0; i < clearCode; ++i)
                {
                    suffix[(size_t) i] = first[(size_t) i] = (Byte) i;
                    length[(size_t) i] = 1;
                }

                // previous = -1 means no string has been read yet, so the next code adds no table
                // entry.
                int codeSize = minimumCodeSize + 1, nextCode = endCode + 1, previous = -1;
                size_t bit = 0, written = 0;
                const size_t totalBits = codes.size() * 8;

                while (written < out.size())
                {
                    // Running out of code bits before every pixel is filled is a failure.
                    if (bit + (size_t) codeSize > totalBits)
                        return false;

                    int code = 0;

                    // Codes are packed least significant bit first, across byte boundaries.
                    for (int i = 0; i < codeSize; ++i, ++bit)
                        code |= ((codes[bit >> 3] >> (bit & 7)) & 1) << i;

                    if (code == clearCode)
                    {
                        codeSize = minimumCodeSize + 1;
                        nextCode = endCode + 1;
                        previous = -1;
                        continue;
                    }

                    // An end code before every pixel is filled means the picture is incomplete.
                    if (code == endCode)
                        return false;

                    if (previous < 0)
                    {
                        if (code >= clearCode)     // after a clear only a single colour may come
                            return false;
                    }
                    else
                    {
                        // A code may name at most the entry about to be added, which happens when
                        // a string is followed by its own first byte; once the table is full, no
                        // such entry exists.
                        if (code > nextCode || (code == nextCode && nextCode >= maxCodes))
                            return false;

                        // Adds the previous string plus the first byte of the current code's
                        // string; when the code is this new entry itself, that byte is the
                        // previous string's first byte.
                        if (nextCode < maxCodes)
                        {
                            const auto n = (size_t) nextCode++;
                            prefix[n] = (juce::uint16) previous;
                            first[n] = first[(size_t) previous];
                            suffix[n] = code < (int) n ? first[(size_t) code] : first[(size_t) previous];
                            length[n] = (juce::uint16) (length[(size_t) previous] + 1);

                            // The code width grows once the next code no longer fits, up to 12
                            // bits: with 3-bit codes, adding entry 7 makes nextCode 8 and the
                            // width 4. A full table adds nothing more until a clear code.
                            if (nextCode == (1 << codeSize) && codeSize < 12)
                                ++codeSize;
                        }
                    }

                    // The code's string, written from its end; a string that
                    // runs past the last pixel is cut there.
                    const size_t stringLength = length[(size_t) code];
                    auto c = (size_t) code;

                    // Following prefix links yields the bytes last to first, so each goes to its
                    // own offset from written.
                    for (size_t i = stringLength; i-- > 0;)
                    {
                        if (written + i < out.size())
                            out[written + i] = suffix[c];

                        c = prefix[c];
                    }

                    // written may pass out.size() on the last string, which ends the loop.
                    written += stringLength;
                    previous = code;
                }

                return true;
            }

            static juce::Image paint (const std::vector<Byte>& indices, const Palette& palette,
                                      int width, int height, bool interlaced, int transparentIndex)
            {
                // Only a frame with a transparent colour gets an alpha channel.
                auto image = makeImage (transparentIndex >= 0, width, height);
                const juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::writeOnly);
                // index moves through the pixels in data order while y follows the pass order, so
                // the k-th row sent lands on its interlaced row.
                const auto* index = indices.data();

                // An interlaced frame sends every 8th row from 0, every 8th
                // from 4, every 4th from 2, then every 2nd from 1.
                static constexpr int passStart[] = { 0, 4, 2, 1 }, passStep[] = { 8, 8, 4, 2 };

                // For example, 10 interlaced rows are filled as 0 and 8, then 4, then 2 and 6,
                // then 1, 3, 5, 7 and 9.
                for (int pass = 0; pass < (interlaced ? 4 : 1); ++pass)
                {
                    const int start = interlaced ? passStart[pass] : 0;
                    const int step = interlaced ? passStep[pass] : 1;

                    for (int y = start; y < height; y += step)
                    {
                        auto* line = bitmap.getLinePointer (y);

                        for (int x = 0; x < width; ++x, ++index)
                        {
                            // A palette may hold fewer than 256 colours, so an index past its end
                            // fails the whole frame.
                            if (*index >= palette.size)
                                return {};

                            auto colour = palette.colours[*index];

                            if (transparentIndex >= 0)
                            {
                                // A transparent pixel is all zero, which is already premultiplied,
                                // and every other colour is opaque, so no premultiply pass is
                                // needed.
                                if (*index == transparentIndex)
                                    colour.setARGB (0, 0, 0, 0);

                                reinterpret_cast<juce::PixelARGB*> (line)[x] = colour;
                            }
                            else
                            {
                                // Only the colour channels are kept; the palette's alpha is
                                // dropped.
                                reinterpret_cast<juce::PixelRGB*> (line)[x].set (colour);
                            }
                        }
                    }
                }

                return image;
            }

            const Byte* data;
            size_t size, position = 0;
            Palette globalPalette;
            bool decodedFirstFrame = false;
        };
    }

    bool startsWith (const Byte* data, size_t size, std::initializer_list<Byte> signature)
    {
        // The size is checked first, so std::equal never reads past a short buffer.
        return size >= signature.size() && std::equal (signature.begin(), signature.end(), data);
    }
}

//==============================================================================
juce::Image CV_ImageDecoder::decode (const void* data, size_t size)
{
    // Null, empty and oversized buffers fail before any reader runs.
    if (data == nullptr || size == 0 || size > maxPictureBytes)
        return {};

    const auto* bytes = static_cast<const Byte*> (data);

    if (startsWith (bytes, size, { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a }))
        return png::decode (bytes, size);

    if (startsWith (bytes, size, { 0xff, 0xd8, 0xff }))
        return jpeg::decode (bytes, size);

    // Only three bytes are matched here; the reader itself checks for the full GIF87a or GIF89a
    // signature.
    if (startsWith (bytes, size, { 'G', 'I', 'F' }))
        return gif::Reader (bytes, size).read();

    return {};
}

juce::Image CV_ImageDecoder::decode (const juce::MemoryBlock& data)
{
    return decode (data.getData(), data.getSize());
}

juce::Image CV_ImageDecoder::decodeFile (const juce::File& file)
{
    juce::FileInputStream stream (file);

    // A file already over the limit is refused before any of it is read.
    if (! stream.openedOk() || stream.getTotalLength() > (juce::int64) maxPictureBytes)
        return {};

    // Read with a limit, in case the file grows while it is read.
    juce::MemoryBlock data;
    // Reading one byte past the limit lets decode() see that the file grew, and refuse it as too
    // large.
    stream.readIntoMemoryBlock (data, (ssize_t) maxPictureBytes + 1);
    return decode (data);
}
