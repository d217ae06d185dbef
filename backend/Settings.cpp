#include "Settings.h"
#include "CV_Constants.h"
#include "FileModes.h"
#include "PlatformFolders.h"
#include "RegularFileReader.h"
#include "SafeNames.h"
#include "SafeXml.h"
#include "SettingsChanges.h"
#include "TemporaryFileLeftovers.h"
#include "Trash.h"

#include <cstdio>

namespace
{
    // Far above any settings file this program writes.
    constexpr size_t maxSettingsFileBytes = 1024 * 1024;

    // Value trees have no text nodes: drop any text the file holds between
    // elements, so that reading it gives only elements and attributes.
    void removeTextElements (juce::XmlElement& element)
    {
        element.deleteAllTextElements();

        for (auto* child : element.getChildIterator())
            removeTextElements (*child);
    }

    const juce::String pathsTransactionName ("paths");

    /** Where a chain of links ends. A loop is left as it is: reading it
        then fails, and says so.
    */
    juce::File followLinks (juce::File file)
    {
        for (int i = 0; i < 40 && file.isSymbolicLink(); ++i)
            file = file.getLinkedTarget();

        return file;
    }

    /** The settings file's name for the load report, and where it leads
        when it is a link.
    */
    juce::String describe (const juce::File& file, const juce::File& source)
    {
        return file.getFullPathName() + (source != file ? " (a link to " + source.getFullPathName() + ")" : juce::String());
    }
}

//==============================================================================
Settings::Settings (juce::UndoManager* undoManagerToUse)
    : undoManager (undoManagerToUse)
{
    moveReadOnlyCompanyFileToTrash();
    removeLeftoversOfInterruptedSaves();

    // The defaults set here are where the user starts from, not changes of
    // theirs: nothing is recorded, so discarding can never take them away.
    config = loadTree (AppPaths::configFile(), SettingsIds::root, Place::shared);
    const auto configRead = config.isValid();

    if (! configRead)
    {
        config = juce::ValueTree (SettingsIds::root);
        writeDefaultPaths (nullptr);
    }

    const auto configRepaired = repairPathsIn (config);

    commonSettings = loadTree (AppPaths::commonSettingsFile(), SettingsIds::settings, Place::shared);
    const auto commonSettingsRead = commonSettings.isValid();

    if (! commonSettingsRead)
    {
        commonSettings = juce::ValueTree (SettingsIds::settings);
        commonSettings.setProperty (SettingsIds::openGLRender, false, nullptr);
    }

    userSettings = loadTree (AppPaths::userSettingsFile(), SettingsIds::settings, Place::perUser);
    const auto userSettingsRead = userSettings.isValid();

    if (! userSettingsRead)
    {
        userSettings = juce::ValueTree (SettingsIds::settings);
        userSettings.setProperty (SettingsIds::darkMode, false, nullptr);
        userSettings.setProperty (SettingsIds::outlineFocus, false, nullptr);
        userSettings.setProperty (SettingsIds::showWelcomePage, true, nullptr);
        userSettings.setProperty (SettingsIds::excludeFreeProductsFromInstallAll, true, nullptr);
    }

    // Defaults that stand in for a missing file are no change of this copy's
    // either (they are set before Settings listens): when another copy
    // writes the file before this one saves, its values stay.
    configApplied = config.createCopy();

    // The files were read just now, so they are not read again: only a
    // missing one, or one kept aside as damaged, gets its defaults now, and
    // the configuration the nodes it lacked.
    writeAtStart (config, AppPaths::configFile(), Place::shared, ! configRead || configRepaired);
    writeAtStart (commonSettings, AppPaths::commonSettingsFile(), Place::shared, ! commonSettingsRead);
    writeAtStart (userSettings, AppPaths::userSettingsFile(), Place::perUser, ! userSettingsRead);

    refreshApplicationPath();

    for (auto* tree : { &config, &commonSettings, &userSettings })
        tree->addListener (this);
}

Settings::~Settings()
{
    for (auto* tree : { &config, &commonSettings, &userSettings })
        tree->removeListener (this);
}

//==============================================================================
std::vector<Settings::PathDefault> Settings::getPathDefaults()
{
    using platform::PlatformFolders;

    // The order in which a new file lists them. AU and AAX have no folder
    // on this system, so they start empty and are not installed.
    return std::vector<PathDefault> {
        { SettingsIds::resourcesPath,   PlatformFolders::getDefaultResourcesFolder().getFullPathName(),   false },
        { SettingsIds::applicationPath, PlatformFolders::getDefaultApplicationFolder().getFullPathName(), false },
        { SettingsIds::auPath,          juce::String(),                                                 true },
        { SettingsIds::vstPath,         PlatformFolders::getDefaultVstFolder().getFullPathName(),         true },
        { SettingsIds::vst3Path,        PlatformFolders::getDefaultVst3Folder().getFullPathName(),        true },
        { SettingsIds::aaxPath,         juce::String(),                                                 true },
    };
}

void Settings::writeDefaultPaths (juce::UndoManager* undo)
{
    for (auto& d : getPathDefaults())
    {
        auto node = config.getOrCreateChildWithName (d.node, undo);
        node.setProperty (SettingsIds::value, d.folder, undo);

        if (d.hasInstallFlag)
            node.setProperty (SettingsIds::install, d.folder.isNotEmpty(), undo);
    }
}

void Settings::setDefaultPaths()
{
    JUCE_ASSERT_MESSAGE_THREAD

    writeDefaultPaths (&pathsUndoManager);

    // Every default is the user's choice now, also where this copy held it
    // already: another copy may have saved something else in the meantime.
    for (auto& d : getPathDefaults())
    {
        const auto node = config.getChildWithName (d.node);
        pathsSetSinceApply.record (config, node, SettingsIds::value);

        if (d.hasInstallFlag)
            pathsSetSinceApply.record (config, node, SettingsIds::install);
    }
}

bool Settings::needsRepair (const juce::ValueTree& paths, const juce::Identifier& node)
{
    return ! paths.getChildWithName (node).hasProperty (SettingsIds::value);
}

void Settings::repairNode (juce::ValueTree& paths, const PathDefault& pathDefault)
{
    auto node = paths.getOrCreateChildWithName (pathDefault.node, nullptr);
    node.setProperty (SettingsIds::value, pathDefault.folder, nullptr);

    if (pathDefault.hasInstallFlag)
        node.setProperty (SettingsIds::install, pathDefault.folder.isNotEmpty(), nullptr);
}

bool Settings::repairPathsIn (juce::ValueTree& paths)
{
    bool repaired = false;

    for (auto& d : getPathDefaults())
    {
        if (needsRepair (paths, d.node))
        {
            repairNode (paths, d);
            repaired = true;
        }
    }

    return repaired;
}

void Settings::repairPaths()
{
    // A repair is no change of this copy's: it is not recorded, and goes
    // into a file only where the file lacks the node's value too.
    const juce::ScopedValueSetter<bool> quiet (repairing, true);

    for (auto& d : getPathDefaults())
        if (needsRepair (config, d.node))
            repairNode (config, d);
}

//==============================================================================
/* Per-user files may be links that a dotfile manager keeps: what they lead
   to is read, written and kept aside. In the shared folder a link is read
   through to a regular file, but never written through (see writeTree).
   Whatever is read must be a regular file of a sensible size, read without
   waiting, so that nothing planted there can stall the start-up.

   Only a file whose bytes were read and are not settings is damaged, and
   is kept aside here, at a start as at a save. One that is there but
   cannot be read (another user's, a FIFO, a folder, a loop of links) is no
   damage: it is left as it is, and not written over.
*/
Settings::FileRead Settings::readTree (const juce::File& file, const juce::Identifier& rootType, Place place)
{
    using Failure = platform::RegularFileReader::Result::Failure;

    const auto source = place == Place::perUser ? followLinks (file) : file;
    const auto result = platform::RegularFileReader::readFile (source, maxSettingsFileBytes,
                                                               platform::RegularFileReader::Links::follow);
    FileRead read;

    if (result.wasRead())
    {
        auto xml = SafeXml::parse (result.bytes.getData(), result.bytes.getSize());

        if (xml != nullptr && xml->getTagName() == rootType.toString())
        {
            removeTextElements (*xml);
            read.outcome = FileRead::Outcome::read;
            read.tree = juce::ValueTree::fromXml (*xml);
            return read;
        }

        read.outcome = FileRead::Outcome::damaged;
        read.note = keepDamagedFileAside (file, source, &result.bytes);
    }
    else if (result.failure == Failure::tooLarge)
    {
        read.outcome = FileRead::Outcome::damaged;
        read.note = keepDamagedFileAside (file, source, nullptr);
    }
    else if (result.failure != Failure::missing)
    {
        read.outcome = FileRead::Outcome::unreadable;
        read.note = describe (file, source) + " could not be read (" + result.describeFailure() + ")";
    }

    return read;
}

juce::ValueTree Settings::loadTree (const juce::File& file, const juce::Identifier& rootType, Place place)
{
    auto read = readTree (file, rootType, place);

    if (read.outcome == FileRead::Outcome::damaged)
    {
        report (read.note + "; the defaults are used");
    }
    else if (read.outcome == FileRead::Outcome::unreadable)
    {
        filesLeftAlone.add (file);
        report ("Settings: " + read.note + "; it is left as it is, and the defaults are used until the next start");
    }

    return read.tree;
}

/* The defaults are about to be written over a file that could not be read:
   whatever the user had set in it (their install folders) would be lost
   without a word. It is renamed beside itself, where the user or support
   can find it next to the new file (the trash would be emptied with
   everything else, and moving a file across file systems copies it).
   Bytes already kept there are not kept again, whatever brings them back
   at each start. Says what became of the file.
*/
juce::String Settings::keepDamagedFileAside (const juce::File& file, const juce::File& source, const juce::MemoryBlock* bytesRead)
{
    const auto keptName = [&source] (const juce::String& middle)
    {
        return source.getFileNameWithoutExtension() + ".damaged-" + middle + source.getFileExtension();
    };

    if (bytesRead != nullptr)
    {
        for (const auto& kept : source.getParentDirectory().findChildFiles (juce::File::findFiles, false, keptName ("*"),
                                                                            juce::File::FollowSymlinks::no))
        {
            if (platform::RegularFileReader::read (kept, bytesRead->getSize()) == *bytesRead)
                return "Settings: " + describe (file, source) + " could not be read as settings; it was kept as "
                         + kept.getFileName() + " before";
        }
    }

    const auto stamp = juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S");
    const auto kept = source.getSiblingFile (keptName (stamp)).getNonexistentSibling (false);

    // A plain rename: it moves a link as it is.
    return std::rename (source.getFullPathName().toRawUTF8(), kept.getFullPathName().toRawUTF8()) == 0
             ? "Settings: " + describe (file, source) + " could not be read as settings; it was kept as " + kept.getFileName()
             : "Settings: " + describe (file, source) + " could not be read as settings, nor kept aside";
}

void Settings::report (const juce::String& line)
{
    juce::Logger::writeToLog (line);
    loadReport.add (line);
}

void Settings::removeLeftoversOfInterruptedSaves()
{
    // One copy runs per user, so the per-user folder's leftovers are all
    // from the past. Other users' copies save into the shared folder: a
    // temporary file there is left until it is clearly no save under way.
    platform::TemporaryFileLeftovers::removeFor (AppPaths::userSettingsFile());

    for (const auto& file : { AppPaths::commonSettingsFile(), AppPaths::configFile() })
        platform::TemporaryFileLeftovers::removeFor (file, juce::RelativeTime::minutes (1));
}

/* A file is written only when a value this copy set since it last wrote
   the file (the folders and formats: since they were last applied) is not
   what the file holds, and then those values go onto the file as another
   user's copy may have left it meanwhile, read again just before the
   write: values this copy did not set stay as that copy saved them. A
   value set goes in as this copy's tree holds it, even when that is what
   the file held at the start: it is what this copy's user chose and sees.
   A file that is gone, or damaged (kept aside as at a start), gets `whole`,
   which holds no unapplied folder; one that cannot be read is not written
   over.

   The tree keeps the values this copy read at start: taking up the other
   copy's here would change the theme, the renderer or the folders under a
   user who did nothing (the pages' values and the trees' listeners would
   hear of it at an apply, a discard or the exit), and would slip values
   into the steps that discarding takes back. The next start reads them.

   The write stays a rename of a whole new file, so that no copy reads half
   of another's save. No lock is taken around the read and the write: two
   copies that both changed the same file and save it within the same few
   milliseconds could still lose one's changes to the other's, while a lock
   file would have to be writable by every user of the shared folder, so
   that any of them could hold it and stall every other copy's saves.
*/
bool Settings::saveFile (const juce::ValueTree& tree, const SettingsChanges& valuesSet, const juce::ValueTree& whole,
                         const juce::File& file, const juce::Identifier& rootType, Place place)
{
    // Left as it was found for this run: nothing to write.
    if (filesLeftAlone.contains (file))
        return true;

    const auto onDisk = readTree (file, rootType, place);
    auto toWrite = whole.createCopy();

    switch (onDisk.outcome)
    {
        case FileRead::Outcome::unreadable:
            juce::Logger::writeToLog ("Settings: " + onDisk.note + "; it is left as it is, and this copy's changes are not saved");
            return false;

        case FileRead::Outcome::damaged:
            juce::Logger::writeToLog (onDisk.note + "; this copy's settings are written in its place");
            break;

        case FileRead::Outcome::missing:
            break;

        case FileRead::Outcome::read:
        {
            toWrite = onDisk.tree;
            auto changed = valuesSet.copy (tree, toWrite);

            // What another copy wrote is repaired as this copy's own tree is.
            if (rootType == SettingsIds::root)
                changed = repairPathsIn (toWrite) || changed;

            if (! changed)
                return true;

            break;
        }
    }

    return writeTree (toWrite, file, place);
}

void Settings::writeAtStart (const juce::ValueTree& tree, const juce::File& file, Place place, bool needed)
{
    // A file that could not be read is left as it was found.
    if (needed && ! filesLeftAlone.contains (file))
        writeTree (tree, file, place);
}

bool Settings::writeTree (const juce::ValueTree& tree, const juce::File& file, Place place) const
{
    const auto folder = file.getParentDirectory();

    // The per-user folder is made the user's alone when it is made here; the
    // shared folder is for every user to read. An existing folder keeps its
    // mode.
    if (! (place == Place::perUser ? platform::FileModes::createOwnerOnlyFolder (folder)
                                   : platform::FileModes::createFolderReadableByAll (folder)))
    {
        juce::Logger::writeToLog ("Settings: cannot create " + folder.getFullPathName());
        return false;
    }

    // The framework's default text form: declaration, CR LF line ends,
    // attributes wrapped after 60 characters. It is written into a new file
    // beside the target, which is then renamed over it, so that a failed
    // write leaves the old one: a per-user link keeps leading to its target,
    // a link in the shared folder is replaced. The shared files are for
    // every user to read, whatever the umask of the one who saved them.
    const auto target = place == Place::perUser ? followLinks (file) : file;
    const auto xml = tree.createXml();
    const auto text = xml != nullptr ? xml->toString() : juce::String();
    const juce::TemporaryFile temporary (target);

    if (xml != nullptr
         && platform::FileModes::writeNewFile (temporary.getFile(), text.toRawUTF8(), text.getNumBytesAsUTF8(), place == Place::shared)
         && temporary.overwriteTargetFileWithTemporary())
        return true;

    juce::Logger::writeToLog ("Settings: cannot write " + target.getFullPathName());
    return false;
}

bool Settings::save()
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto othersWritten = saveUserAndCommonSettings();

    // The folders and formats go into the file only when they are applied.
    const auto configWritten = saveConfig (SettingsChanges(), configApplied);

    return othersWritten && configWritten;
}

bool Settings::saveUserAndCommonSettings()
{
    const auto userWritten = saveFile (userSettings, userValuesSet, userSettings, AppPaths::userSettingsFile(),
                                       SettingsIds::settings, Place::perUser);
    const auto commonWritten = saveFile (commonSettings, commonValuesSet, commonSettings, AppPaths::commonSettingsFile(),
                                         SettingsIds::settings, Place::shared);

    // Values set while a file could not be written stay noted for the next save.
    if (userWritten)
        userValuesSet.clear();

    if (commonWritten)
        commonValuesSet.clear();

    return userWritten && commonWritten;
}

bool Settings::saveConfig (const SettingsChanges& pathsToWrite, const juce::ValueTree& wholeConfig)
{
    repairPaths();
    return saveFile (config, pathsToWrite, wholeConfig, AppPaths::configFile(), SettingsIds::root, Place::shared);
}

void Settings::moveReadOnlyCompanyFileToTrash()
{
    // A read-only file where the shared company folder belongs would stop
    // every shared file from being written. A folder there is left alone.
    const auto companyFolder = AppPaths::commonCompanyFolder();

    if (companyFolder == juce::File() || ! companyFolder.exists() || companyFolder.isDirectory()
         || ! platform::FileModes::isReadOnly (companyFolder))
        return;

    if (! platform::Trash::moveToTrash (companyFolder))
        juce::Logger::writeToLog ("Settings: cannot move the read-only file " + companyFolder.getFullPathName() + " to the trash");
}

//==============================================================================
void Settings::applyChanges()
{
    JUCE_ASSERT_MESSAGE_THREAD

    // The other two files are saved as by save(): whether they could be
    // written says nothing of the folders.
    saveUserAndCommonSettings();

    // Changes that did not reach the configuration file are not final: they
    // keep their undo steps, so that the user can try again or take them
    // back, and no file holds them. A configuration file left as it was
    // found cannot take them in this run.
    if (! saveConfig (pathsSetSinceApply, config) || filesLeftAlone.contains (AppPaths::configFile()))
    {
        listeners.call ([] (Listener& l) { l.settingsApplyFailed(); });
        return;
    }

    configApplied = config.createCopy();
    pathsSetSinceApply.clear();
    pathsUndoManager.clearUndoHistory();
    unappliedChanges = false;
    listeners.call ([] (Listener& l) { l.settingsApplied(); });
}

/* Nothing unapplied ever goes into a file, so there is nothing to put back
   there: a discard writes nothing. A save after each step would write a
   tree half taken back, with a value being cancelled in it, and put the
   last step over what another user's copy saved meanwhile. The listeners
   hear each step all the same.
*/
void Settings::discardChanges()
{
    JUCE_ASSERT_MESSAGE_THREAD

    // Ends: every step takes one transaction off the history, and nothing
    // that the steps themselves do is recorded.
    while (pathsUndoManager.canUndo())
    {
        if (! pathsUndoManager.undo())
            break;

        unappliedChanges = false;
        listeners.call ([] (Listener& l) { l.settingsApplied(); });
    }

    // What the steps took back, and defaults the user set over equal values
    // (which left no step), are no longer the user's to write.
    pathsSetSinceApply.clear();
}

//==============================================================================
void Settings::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (isWithin (tree, userSettings))
    {
        userValuesSet.record (userSettings, tree, property);
        return;
    }

    if (isWithin (tree, commonSettings))
    {
        commonValuesSet.record (commonSettings, tree, property);
        return;
    }

    refreshApplicationPath();

    if (repairing)
        return;

    pathsSetSinceApply.record (config, tree, property);

    // Each change is a step of its own for discarding.
    pathsUndoManager.beginNewTransaction (pathsTransactionName);
    unappliedChanges = true;
    listeners.call ([] (Listener& l) { l.settingsChanged(); });
}

bool Settings::isWithin (const juce::ValueTree& node, const juce::ValueTree& root)
{
    return node == root || node.isAChildOf (root);
}

void Settings::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&)
{
    refreshApplicationPath();
}

void Settings::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int)
{
    refreshApplicationPath();
}

void Settings::refreshApplicationPath()
{
    const auto text = config.getChildWithName (SettingsIds::applicationPath)
                            .getProperty (SettingsIds::value).toString();

    const juce::ScopedLock sl (applicationPathLock);
    applicationPath = text;
}

juce::File Settings::getProductFolder (const juce::String& productFolderName) const
{
    juce::String folderText;

    {
        const juce::ScopedLock sl (applicationPathLock);
        folderText = applicationPath;
    }

    // An empty or relative setting would put products under "/" or the
    // working folder: no product folder then.
    if (! juce::File::isAbsolutePath (folderText))
        return {};

    return platform::SafeNames::childOf (juce::File (folderText).getChildFile (AppPaths::companyName),
                                         productFolderName);
}

//==============================================================================
void Settings::addListener (Listener* listener)      { listeners.add (listener); }
void Settings::removeListener (Listener* listener)   { listeners.remove (listener); }

juce::Value Settings::getDarkModeValue()            { return userSettings.getPropertyAsValue (SettingsIds::darkMode, undoManager); }
juce::Value Settings::getOutlineFocusValue()        { return userSettings.getPropertyAsValue (SettingsIds::outlineFocus, undoManager); }
juce::Value Settings::getShowWelcomePageValue()     { return userSettings.getPropertyAsValue (SettingsIds::showWelcomePage, undoManager); }
juce::Value Settings::getOpenGLRenderValue()        { return commonSettings.getPropertyAsValue (SettingsIds::openGLRender, undoManager); }

juce::Value Settings::getExcludeFreeProductsFromInstallAllValue()
{
    return userSettings.getPropertyAsValue (SettingsIds::excludeFreeProductsFromInstallAll, undoManager);
}

juce::Value Settings::getPathValue (const juce::Identifier& node, const juce::Identifier& property)
{
    // A missing node is created empty and unrecorded: only what the user then
    // sets through the value is a change.
    return config.getOrCreateChildWithName (node, nullptr).getPropertyAsValue (property, &pathsUndoManager);
}

juce::Value Settings::getApplicationPathValue()   { return getPathValue (SettingsIds::applicationPath, SettingsIds::value); }
juce::Value Settings::getResourcesPathValue()     { return getPathValue (SettingsIds::resourcesPath, SettingsIds::value); }
juce::Value Settings::getVSTPathValue()           { return getPathValue (SettingsIds::vstPath, SettingsIds::value); }
juce::Value Settings::getVSTInstallValue()        { return getPathValue (SettingsIds::vstPath, SettingsIds::install); }
juce::Value Settings::getVST3PathValue()          { return getPathValue (SettingsIds::vst3Path, SettingsIds::value); }
juce::Value Settings::getVST3InstallValue()       { return getPathValue (SettingsIds::vst3Path, SettingsIds::install); }
juce::Value Settings::getAAXPathValue()           { return getPathValue (SettingsIds::aaxPath, SettingsIds::value); }
juce::Value Settings::getAAXInstallValue()        { return getPathValue (SettingsIds::aaxPath, SettingsIds::install); }
juce::Value Settings::getAUPathValue()            { return getPathValue (SettingsIds::auPath, SettingsIds::value); }
juce::Value Settings::getAUInstallValue()         { return getPathValue (SettingsIds::auPath, SettingsIds::install); }
