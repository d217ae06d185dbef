/*
 * Finds and deletes the temporary files that the framework's interrupted saves leave beside a
 * target. isLeftoverName matches a name against the target's own prefix and extension, and
 * removeFor walks only the target's folder, keeps regular files old enough by their change time,
 * and deletes them once the walk is over.
 */
#include "TemporaryFileLeftovers.h"

#include <sys/stat.h>

namespace platform
{

bool TemporaryFileLeftovers::isLeftoverName (const juce::String& fileName, const juce::File& target)
{
    // <name>_temp<random hex>[<number> or _<number>]<extension>, the whole
    // perhaps hidden behind a dot.
    const auto prefix = target.getFileNameWithoutExtension() + "_temp";
    const auto extension = target.getFileExtension();
    const auto name = fileName.startsWithChar ('.') ? fileName.substring (1) : fileName;

    if (name.length() <= prefix.length() + extension.length()
         || ! name.startsWith (prefix) || ! name.endsWith (extension))
        return false;

    const auto middle = name.substring (prefix.length(), name.length() - extension.length());
    // For Settings.xml, Settings_temp1a2b3c_2.xml gives middle 1a2b3c_2, random 1a2b3c and number
    // _2, and matches; a number written straight after the hex is taken into random, since digits
    // are hex too.
    const auto random = middle.initialSectionContainingOnly ("0123456789abcdef");
    const auto number = middle.substring (random.length());

    return random.isNotEmpty()
        && (number.isEmpty() || (number.length() > 1 && number.startsWithChar ('_') && number.substring (1).containsOnly ("0123456789")));
}

int TemporaryFileLeftovers::removeFor (const juce::File& target, juce::RelativeTime minimumAge)
{
    const auto folder = target.getParentDirectory();
    // In whole seconds, to compare with st_mtime; a minimumAge of zero lets every file changed up
    // to this second go.
    const auto changedBefore = (juce::Time::getCurrentTime() - minimumAge).toMilliseconds() / 1000;
    int removed = 0;

    if (target == juce::File() || ! folder.isDirectory())
        return 0;

    juce::Array<juce::File> leftovers;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles,
                                                            juce::File::FollowSymlinks::no))
    {
        const auto file = entry.getFile();
        struct stat info {};

        if (isLeftoverName (file.getFileName(), target)
             && ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode)
             && (juce::int64) info.st_mtime <= changedBefore)
            leftovers.add (file);
    }

    for (const auto& file : leftovers)
        if (file.deleteFile())
            ++removed;

    return removed;
}

} // namespace platform
