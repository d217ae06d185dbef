/*
    What bounds a download that the program writes to disk whole: how long
    its host may stay silent once connected, and how much of the disk the
    file may take.

    A file may take the free space of its folder's disk less a margin, the
    same margin an unpacking leaves (see ArchiveUnpacker): a download whose
    announced length is larger is refused, and one whose body grows past it
    is stopped, so that a host sending without end never fills the disk.

    Tests give a shorter silence, or a free-space figure of their own, rather
    than waiting a minute or filling a disk.
*/
#pragma once

#include <juce_core/juce_core.h>
#include <functional>

#include "WebTransfer.h"

struct DownloadLimits
{
    /** Once connected, the longest wait for the next byte; a host that
        still sends, however slowly, is waited for.
    */
    int maxSilenceMs = platform::WebTransfer::defaultMaxSilenceMs;

    /** The bytes free on the disk that holds the folder, or -1 when the disk
        cannot be asked; empty: the disk's own figure. The download's
        unpacking asks it too.
    */
    std::function<juce::int64 (const juce::File& folder)> freeSpace;

    /** The bytes free on the disk that holds the folder now, by freeSpace
        when it is set, or -1 when not known.
    */
    juce::int64 getFreeSpaceIn (const juce::File& folder) const;

    /** The largest file that may be written into the folder now, or -1 when
        the free space is not known (the writes then find a full disk
        themselves).
    */
    juce::int64 getLargestFileIn (const juce::File& folder) const;

    /** Why a download refused for the disk's room does not fit in the folder,
        in the words an unpacking uses (see ArchiveUnpacker): how large it is,
        or that it went on past the largest file when its announced length
        (-1 when none) was not over it, and what is kept free, and why.
    */
    juce::String describeMissingRoom (const juce::File& folder, juce::int64 announcedLength, juce::int64 largestFile) const;

    /** The disk's own figure of free bytes for the folder, or -1. */
    static juce::int64 getFreeSpaceOnDisk (const juce::File& folder);
};
