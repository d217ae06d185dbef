/*
    The pictures the application's pages show: pictures from the network
    through the images cache, the account placeholder picture, and the
    maker's logo in the variant that suits the current theme.
*/
#pragma once

#include "CV_GraphicThemes.h"

/** The cached picture of that base name. A picture not cached (or cached but
    unreadable) is read from the http or https address at once (4 s to
    connect), stored in the cache and returned; a null image when it cannot
    be read or decoded.
    Blocks the calling thread while it reads.
*/
juce::Image getImageFromCacheOrUrl (CV_GraphicThemes& themes, const juce::String& name,
                                    const juce::URL& url, const juce::String& extension);

/** The avatar service's default account picture, through the cache. */
juce::Image getAccountPlaceholderImage (CV_GraphicThemes& themes);

/** The logo with light marks under the "Dark" theme; with dark marks under
    any other theme or none.
*/
juce::Image getLogoImage (CV_GraphicThemes& themes);
