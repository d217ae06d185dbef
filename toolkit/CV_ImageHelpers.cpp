/*
 * Fetches the pictures the pages show. getImageFromCacheOrUrl asks the images cache first. On a
 * miss, the message thread only queues a download, and a worker thread reads the address at once
 * through readPicture and passes the bytes to the cache's store, which decodes and keeps them. The
 * placeholder functions send a fixed name and address down the same paths, and the logo is picked
 * from embedded resources by theme.
 */
#include "CV_ImageHelpers.h"

#include "CV_BinaryData.h"
#include "CV_Constants.h"
#include "CV_ImageDecoder.h"

namespace
{
    constexpr int connectionTimeoutMs = 4000;

    /** The whole body of a complete 2xx reply within the picture size limit;
        empty for anything else.
    */
    juce::MemoryBlock readPicture (const juce::URL& url)
    {
        int status = 0;
        auto stream = url.createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                                                 .withConnectionTimeoutMs (connectionTimeoutMs)
                                                 .withStatusCode (&status));
        constexpr auto limit = (juce::int64) CV_ImageDecoder::maxPictureBytes;

        // getTotalLength gives a negative value when the length is unknown, so such a reply passes
        // here and is judged by what is actually read.
        if (stream == nullptr || status < 200 || status > 299 || stream->getTotalLength() > limit)
            return {};

        juce::MemoryBlock data;
        // Reading one byte past the limit makes an oversized body show itself by its size: a body
        // of limit + 1 bytes or more fails the check below.
        stream->readIntoMemoryBlock (data, (ssize_t) limit + 1);

        const auto announced = stream->getTotalLength();

        // A body shorter or longer than the announced length means the transfer was cut short or
        // is inconsistent, so nothing partial reaches the decoder.
        if ((juce::int64) data.getSize() > limit || (announced >= 0 && (juce::int64) data.getSize() != announced))
            return {};

        return data;
    }

    juce::Image getCached (CV_ImagesCache& cache, const juce::String& name)
    {
        // A cached file that does not decode (cut short by an earlier run) is
        // fetched again instead of showing nothing until the cache expires.
        return cache.contains (name) ? cache.getImage (name, {}) : juce::Image();
    }
}

juce::Image getImageFromCacheOrUrl (CV_GraphicThemes& themes, const juce::String& name,
                                    const juce::URL& url, const juce::String& extension)
{
    auto& cache = themes.imagesCache;

    if (auto cached = getCached (cache, name); cached.isValid())
        return cached;

    // The message thread must never wait on the network, so it only queues the download and
    // returns a null image at once.
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        cache.download (name, extension, url);
        return {};
    }

    // Off the message thread, addresses the cache would not fetch are refused before any
    // connection is made.
    if (! CV_ImagesCache::isFetchable (url))
        return {};

    const auto data = readPicture (url);
    // store returns a null image when the bytes do not decode, so a reply that arrives whole but
    // is not a picture still gives null.
    return data.isEmpty() ? juce::Image() : cache.store (name, extension, data);
}

juce::Image getImageFromCacheOrUrl (CV_GraphicThemes& themes, const juce::String& name,
                                    const juce::URL& url, const juce::String& extension,
                                    juce::Component& owner, std::function<void (const juce::Image&)> onArrival)
{
    // The cache's queue and its waiters for callbacks are used only from the message thread.
    JUCE_ASSERT_MESSAGE_THREAD

    auto& cache = themes.imagesCache;

    if (auto cached = getCached (cache, name); cached.isValid())
        return cached;

    cache.download (name, extension, url, owner, std::move (onArrival));
    return {};
}

juce::Image getAccountPlaceholderImage (CV_GraphicThemes& themes)
{
    return getImageFromCacheOrUrl (themes, AccountPlaceholder::imageName, AccountPlaceholder::imageUrl(), "png");
}

juce::Image getAccountPlaceholderImage (CV_GraphicThemes& themes, juce::Component& owner,
                                        std::function<void (const juce::Image&)> onArrival)
{
    return getImageFromCacheOrUrl (themes, AccountPlaceholder::imageName, AccountPlaceholder::imageUrl(), "png",
                                   owner, std::move (onArrival));
}

bool logoHasLightMarks (CV_GraphicThemes& themes)
{
    // Only an exact match with ThemeIds::dark gives light marks; any other name, empty included,
    // gives dark ones.
    return themes.getCurrentThemeName() == ThemeIds::dark;
}

juce::Image getLogoImage (CV_GraphicThemes& themes)
{
    // The program's own pictures: the framework's loader is fine for them.
    if (logoHasLightMarks (themes))
        return juce::ImageFileFormat::loadFrom (CV_BinaryData::LogoLightMarks_png, (size_t) CV_BinaryData::LogoLightMarks_pngSize);

    return juce::ImageFileFormat::loadFrom (CV_BinaryData::LogoDarkMarks_png, (size_t) CV_BinaryData::LogoDarkMarks_pngSize);
}
