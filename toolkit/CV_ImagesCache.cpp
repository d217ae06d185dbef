#include "CV_ImagesCache.h"

#include "SafeNames.h"

#include <optional>

namespace
{
    juce::int64 systemClock()
    {
        return juce::Time::currentTimeMillis();
    }

    /** The stamp's time, read the framework's way (leading blanks, an optional
        minus sign, the leading digits); nothing when it would not fit.
    */
    std::optional<juce::int64> parseStamp (const juce::String& line)
    {
        auto text = line.trimStart();
        const bool negative = text.startsWithChar ('-');

        if (negative)
            text = text.substring (1);

        const auto digits = text.initialSectionContainingOnly ("0123456789");

        if (digits.length() > 18)
            return std::nullopt;

        const auto value = digits.getLargeIntValue();
        return negative ? -value : value;
    }

    juce::String withExtension (const juce::String& fileName, const juce::String& extension)
    {
        const auto bare = extension.trimCharactersAtStart (".");
        return bare.isEmpty() ? fileName : fileName + "." + bare;
    }

    bool isWebAddress (const juce::URL& url)
    {
        const auto scheme = url.getScheme().toLowerCase();
        return (scheme == "http" || scheme == "https") && url.getDomain().isNotEmpty();
    }
}

//==============================================================================
CV_ImagesCache::CV_ImagesCache() : clock (systemClock) {}

CV_ImagesCache::~CV_ImagesCache() = default;

void CV_ImagesCache::setClock (Clock newClock)
{
    clock = newClock != nullptr ? std::move (newClock) : Clock (systemClock);
}

void CV_ImagesCache::setFolder (const juce::File& newFolder)
{
    folder = newFolder;
    prepareFolder (true);
}

void CV_ImagesCache::clear()
{
    wipe();
}

void CV_ImagesCache::prepareFolder (bool mayWipe)
{
    if (folder.getFullPathName().isEmpty())
        return;

    if (! folder.isDirectory())
        folder.createDirectory();

    const auto validity = getValidityFile();

    if (! validity.existsAsFile())
    {
        validity.create();
        validity.replaceWithText (juce::String (clock()), false, false, "\n");
        return;
    }

    if (mayWipe && isExpired())
        wipe();
}

bool CV_ImagesCache::isExpired() const
{
    const auto lines = juce::StringArray::fromLines (getValidityFile().loadFileAsString());

    if (lines.isEmpty())
        return true;

    const auto stored = parseStamp (lines[0]);
    juce::int64 difference = 0;

    if (! stored.has_value() || __builtin_sub_overflow (clock(), *stored, &difference))
        return true;

    const auto ageDays = std::abs ((double) difference * 0.001 / 86400.0);
    return ageDays > maximumAgeDays;
}

void CV_ImagesCache::wipe()
{
    if (folder.getFullPathName().isEmpty())
        return;

    // A folder that cannot be deleted is kept as it is, stamp and all: trying
    // again would fail the same way.
    if (folder.exists() && ! folder.deleteRecursively())
    {
        juce::Logger::writeToLog ("The images cache could not be emptied: " + folder.getFullPathName());
        return;
    }

    prepareFolder (false);
}

//==============================================================================
juce::String CV_ImagesCache::toFileName (const juce::String& name)
{
    juce::String result;

    for (auto c : name)
        result << ((c < 32 || c == 127 || juce::String ("\"*/:<>?\\|").containsChar (c)) ? juce::juce_wchar ('_') : c);

    return platform::SafeNames::isSafeComponent (result) ? result : juce::String();
}

juce::File CV_ImagesCache::getTargetFile (const juce::String& name, const juce::String& extension) const
{
    const auto fileName = toFileName (name);

    if (fileName.isEmpty() || folder.getFullPathName().isEmpty())
        return {};

    return platform::SafeNames::childOf (folder, withExtension (fileName, extension));
}

void CV_ImagesCache::download (const juce::String& name, const juce::String& extension, const juce::URL& url)
{
    if (! folder.isDirectory() || ! isWebAddress (url))
        return;

    const auto target = getTargetFile (name, extension);

    if (target != juce::File())
        downloader.addDownload (url, target);
}

bool CV_ImagesCache::store (const juce::String& name, const juce::String& extension, const juce::MemoryBlock& data)
{
    const auto target = getTargetFile (name, extension);

    if (target == juce::File() || ! folder.isDirectory())
        return false;

    // Written beside the target and moved over it, so that a reader never
    // sees half a picture.
    juce::TemporaryFile temporary (target);

    return temporary.getFile().replaceWithData (data.getData(), data.getSize())
        && temporary.overwriteTargetFileWithTemporary();
}

juce::File CV_ImagesCache::findFile (const juce::String& baseName, const juce::String& fileName) const
{
    if (! folder.isDirectory())
        return {};

    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles,
                                                            juce::File::FollowSymlinks::no))
    {
        const auto file = entry.getFile();

        if (fileName.isNotEmpty() ? file.getFileName() == fileName
                                  : file.getFileNameWithoutExtension() == baseName)
        {
            // A link that leads out of the folder is not the cache's.
            if (platform::SafeNames::isInside (folder, file))
                return file;
        }
    }

    return {};
}

juce::Image CV_ImagesCache::getImage (const juce::String& name, const juce::String& extension) const
{
    const auto baseName = toFileName (name);

    if (baseName.isEmpty())
        return {};

    auto file = juce::File();

    if (extension.trimCharactersAtStart (".").isNotEmpty())
        file = findFile (baseName, withExtension (baseName, extension));

    if (file == juce::File())
        file = findFile (baseName, {});

    return file == juce::File() ? juce::Image() : juce::ImageFileFormat::loadFrom (file);
}

bool CV_ImagesCache::contains (const juce::String& name) const
{
    const auto baseName = toFileName (name);
    return baseName.isNotEmpty() && findFile (baseName, {}) != juce::File();
}
