/*
    The pictures the application's pages show: pictures from the network
    through the images cache, the account placeholder picture, and the
    maker's logo in the variant that suits the current theme.

    On the message thread nothing here reads the network: a picture that is
    not cached is queued for download and arrives later, through the
    callback for the views that pass one.
*/
#pragma once

#include "CV_GraphicThemes.h"

/** The cached picture of that base name. When it is not cached (or cached
    but unreadable), on the message thread: queues its download from the
    http or https address into the cache and returns a null image at once.
    On any other thread: reads it at once (4 s to connect), keeps it in the
    cache and returns it, blocking the thread meanwhile; a null image when it
    cannot be read or decoded.
*/
juce::Image getImageFromCacheOrUrl (CV_GraphicThemes& themes, const juce::String& name,
                                    const juce::URL& url, const juce::String& extension);

/** The cached picture of that base name, at once, without calling onArrival.
    Otherwise a null image, and the download from the http or https address
    is queued (once, however many views ask); when the picture has arrived
    onArrival is called with it on the message thread, unless owner has been
    deleted by then. A picture that cannot be fetched or decoded never
    arrives. Message thread only.
*/
juce::Image getImageFromCacheOrUrl (CV_GraphicThemes& themes, const juce::String& name,
                                    const juce::URL& url, const juce::String& extension,
                                    juce::Component& owner, std::function<void (const juce::Image&)> onArrival);

/** The avatar service's default account picture, through the cache. */
juce::Image getAccountPlaceholderImage (CV_GraphicThemes& themes);

/** The same, with a callback for when it arrives, as for getImageFromCacheOrUrl. */
juce::Image getAccountPlaceholderImage (CV_GraphicThemes& themes, juce::Component& owner,
                                        std::function<void (const juce::Image&)> onArrival);

/** Whether the logo takes light marks: under the "Dark" theme it does, under
    any other theme or none it takes dark ones.
*/
bool logoHasLightMarks (CV_GraphicThemes& themes);

/** The logo's picture in the marks that suit the current theme. */
juce::Image getLogoImage (CV_GraphicThemes& themes);
