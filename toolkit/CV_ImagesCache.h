/*
    Keeps downloaded pictures (product and account pictures) in one folder on
    disk, so that each is fetched from the network once and then read from
    disk. The whole folder is thrown away when it is older than 7 days.

    Pictures are addressed by a base name chosen by the caller, which may come
    from outside (a user name, a product id): it is turned into one legal file
    name, stored as name + "." + extension, and never leads out of the folder.
    Message thread only; the downloads run on the downloader's threads.
*/
#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include "CV_DownloaderManager.h"

class CV_ImagesCache
{
public:
    /** Milliseconds since 1970, as the system clock gives them. */
    using Clock = std::function<juce::int64()>;

    /** A cache older than this (by its stamp, either way) is thrown away. */
    static constexpr double maximumAgeDays = 7.0;

    CV_ImagesCache();
    ~CV_ImagesCache();

    /** Uses the folder, creating it when needed. A new folder is stamped
        with the time; a folder whose stamp is empty, unreadable or more than
        7 days away from now is wiped, once, and stamped anew.
    */
    void setFolder (const juce::File& folder);

    /** Deletes the folder with everything in it and sets it up afresh. */
    void clear();

    /** Queues a download of an http or https address into the folder. Does
        nothing when the folder is missing or the name cannot be a file name.
    */
    void download (const juce::String& name, const juce::String& extension, const juce::URL& url);

    /** Writes a picture's bytes into the folder; false when that failed. */
    bool store (const juce::String& name, const juce::String& extension, const juce::MemoryBlock& data);

    /** The cached picture of that base name, preferring the given extension;
        a null image when there is none or it does not decode.
    */
    juce::Image getImage (const juce::String& name, const juce::String& extension) const;

    /** True when a file of that base name lies anywhere under the folder. */
    bool contains (const juce::String& name) const;

    const juce::File& getFolder() const noexcept      { return folder; }

    /** The file a download or store() of that name would write; an empty File
        when the name cannot be made one legal file name.
    */
    juce::File getTargetFile (const juce::String& name, const juce::String& extension) const;

    /** Replaces the clock that stamps and ages the folder. */
    void setClock (Clock newClock);

    /** The file that holds the folder's creation time. */
    juce::File getValidityFile() const                { return folder.getChildFile ("validity.txt"); }

    /** Turns a name from outside into one legal path component: characters no
        file system takes become "_"; empty when even that is not safe.
    */
    static juce::String toFileName (const juce::String& name);

private:
    void prepareFolder (bool mayWipe);
    bool isExpired() const;
    void wipe();
    juce::File findFile (const juce::String& baseName, const juce::String& fileName) const;

    juce::File folder;
    CV_DownloaderManager downloader;
    Clock clock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CV_ImagesCache)
};
