#include "CV_ImageHelpers.h"

#include "CV_BinaryData.h"
#include "CV_Constants.h"

namespace
{
    constexpr int connectionTimeoutMs = 4000;

    bool isWebAddress (const juce::URL& url)
    {
        const auto scheme = url.getScheme().toLowerCase();
        return (scheme == "http" || scheme == "https") && url.getDomain().isNotEmpty();
    }

    /** The whole body of a 2xx reply; empty for anything else. */
    juce::MemoryBlock readPicture (const juce::URL& url)
    {
        int status = 0;
        auto stream = url.createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                                                 .withConnectionTimeoutMs (connectionTimeoutMs)
                                                 .withStatusCode (&status));
        juce::MemoryBlock data;

        if (stream == nullptr || status < 200 || status > 299)
            return data;

        stream->readIntoMemoryBlock (data);
        return data;
    }
}

juce::Image getImageFromCacheOrUrl (CV_GraphicThemes& themes, const juce::String& name,
                                    const juce::URL& url, const juce::String& extension)
{
    auto& cache = themes.imagesCache;

    // A cached file that does not decode (cut short, or still being written
    // by a queued download) is fetched again instead of showing nothing until
    // the cache expires.
    if (cache.contains (name))
        if (auto cached = cache.getImage (name, {}); cached.isValid())
            return cached;

    if (! isWebAddress (url))
        return {};

    const auto data = readPicture (url);

    if (data.isEmpty())
        return {};

    auto image = juce::ImageFileFormat::loadFrom (data.getData(), data.getSize());

    // Only a picture that decodes is kept; anything else would count as
    // cached and never be fetched again.
    if (image.isValid())
        cache.store (name, extension, data);

    return image;
}

juce::Image getAccountPlaceholderImage (CV_GraphicThemes& themes)
{
    return getImageFromCacheOrUrl (themes, AccountPlaceholder::imageName, AccountPlaceholder::imageUrl(), "png");
}

juce::Image getLogoImage (CV_GraphicThemes& themes)
{
    if (themes.getCurrentThemeName() == ThemeIds::dark)
        return juce::ImageFileFormat::loadFrom (CV_BinaryData::LogoLightMarks_png, (size_t) CV_BinaryData::LogoLightMarks_pngSize);

    return juce::ImageFileFormat::loadFrom (CV_BinaryData::LogoDarkMarks_png, (size_t) CV_BinaryData::LogoDarkMarks_pngSize);
}
