#include "Settings.h"
#include "CV_Constants.h"
#include "FileModes.h"
#include "PlatformFolders.h"
#include "RegularFileReader.h"
#include "SafeNames.h"
#include "SafeXml.h"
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
}

//==============================================================================
Settings::Settings (juce::UndoManager* undoManagerToUse)
    : undoManager (undoManagerToUse)
{
    moveReadOnlyCompanyFileToTrash();
    removeLeftoversOfInterruptedSaves();

    // The defaults set here are where the user starts from, not changes of
    // theirs: nothing is recorded, so discarding can never take them away.
    config = loadTree (AppPaths::configFile(), SettingsIds::root);

    if (! config.isValid())
    {
        config = juce::ValueTree (SettingsIds::root);
        writeDefaultPaths (nullptr);
    }

    commonSettings = loadTree (AppPaths::commonSettingsFile(), SettingsIds::settings);

    if (! commonSettings.isValid())
    {
        commonSettings = juce::ValueTree (SettingsIds::settings);
        commonSettings.setProperty (SettingsIds::openGLRender, false, nullptr);
    }

    userSettings = loadTree (AppPaths::userSettingsFile(), SettingsIds::settings);

    if (! userSettings.isValid())
    {
        userSettings = juce::ValueTree (SettingsIds::settings);
        userSettings.setProperty (SettingsIds::darkMode, false, nullptr);
        userSettings.setProperty (SettingsIds::outlineFocus, false, nullptr);
        userSettings.setProperty (SettingsIds::showWelcomePage, true, nullptr);
        userSettings.setProperty (SettingsIds::excludeFreeProductsFromInstallAll, true, nullptr);
    }

    save();
    refreshApplicationPath();
    config.addListener (this);
}

Settings::~Settings()
{
    config.removeListener (this);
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
    writeDefaultPaths (&pathsUndoManager);
}

void Settings::repairPaths()
{
    const juce::ScopedValueSetter<bool> quiet (repairing, true);

    for (auto& d : getPathDefaults())
    {
        auto node = config.getChildWithName (d.node);

        if (node.isValid() && node.hasProperty (SettingsIds::value))
            continue;

        node = config.getOrCreateChildWithName (d.node, nullptr);
        node.setProperty (SettingsIds::value, d.folder, nullptr);

        if (d.hasInstallFlag)
            node.setProperty (SettingsIds::install, d.folder.isNotEmpty(), nullptr);
    }
}

//==============================================================================
juce::ValueTree Settings::loadTree (const juce::File& file, const juce::Identifier& rootType)
{
    // The shared files lie in a folder that every user may write to: only a
    // plain file of a sensible size is read, so that nothing planted there
    // can stall the start-up.
    const auto bytes = platform::RegularFileReader::read (file, maxSettingsFileBytes);

    if (bytes.has_value())
    {
        auto xml = SafeXml::parse (bytes->getData(), bytes->getSize());

        if (xml != nullptr && xml->getTagName() == rootType.toString())
        {
            removeTextElements (*xml);
            return juce::ValueTree::fromXml (*xml);
        }
    }

    keepDamagedFileAside (file);
    return {};
}

/* The defaults are about to be written over a file that could not be read:
   whatever the user had set in it (their install folders) would be lost
   without a word. It is renamed beside itself, where the user or support
   can find it next to the new file (the trash would be emptied with
   everything else, and moving a file across file systems copies it). A
   folder in the file's place is left alone: nothing is written over it.
*/
void Settings::keepDamagedFileAside (const juce::File& file)
{
    if ((! file.exists() && ! file.isSymbolicLink()) || file.isDirectory())
        return;

    const auto stamp = juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S");
    const auto kept = file.getSiblingFile (file.getFileNameWithoutExtension() + ".damaged-" + stamp + file.getFileExtension())
                          .getNonexistentSibling (false);

    // A plain rename: it moves a link or a special file as it is.
    const auto line = std::rename (file.getFullPathName().toRawUTF8(), kept.getFullPathName().toRawUTF8()) == 0
                        ? "Settings: " + file.getFullPathName() + " could not be read as settings; it was kept as "
                            + kept.getFileName() + " and the defaults are used"
                        : "Settings: " + file.getFullPathName() + " could not be read as settings, nor kept aside; the defaults are used";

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

bool Settings::writeTree (const juce::ValueTree& tree, const juce::File& file, bool inOwnerOnlyFolder)
{
    const auto folder = file.getParentDirectory();

    // The per-user folder is made the user's alone when it is made here; the
    // shared folder is for every user. An existing folder keeps its mode.
    if (inOwnerOnlyFolder && ! platform::FileModes::createOwnerOnlyFolder (folder))
    {
        juce::Logger::writeToLog ("Settings: cannot create " + folder.getFullPathName());
        return false;
    }

    if (! folder.isDirectory())
    {
        const auto result = folder.createDirectory();

        if (result.failed())
        {
            juce::Logger::writeToLog ("Settings: cannot create " + folder.getFullPathName() + ": " + result.getErrorMessage());
            return false;
        }
    }

    const auto xml = tree.createXml();

    // The framework's default text form: declaration, CR LF line ends,
    // attributes wrapped after 60 characters. The file is written beside the
    // target and then moved over it, so a failed write leaves the old one.
    if (xml != nullptr && xml->writeTo (file))
        return true;

    juce::Logger::writeToLog ("Settings: cannot write " + file.getFullPathName());
    return false;
}

bool Settings::save()
{
    const auto userWritten = writeTree (userSettings, AppPaths::userSettingsFile(), true);
    const auto commonWritten = writeTree (commonSettings, AppPaths::commonSettingsFile(), false);

    repairPaths();
    const auto configWritten = writeTree (config, AppPaths::configFile(), false);

    return userWritten && commonWritten && configWritten;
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
    // Changes that did not reach the files are not final: they keep their
    // undo steps, so that the user can try again or take them back.
    if (! save())
    {
        listeners.call ([] (Listener& l) { l.settingsApplyFailed(); });
        return;
    }

    pathsUndoManager.clearUndoHistory();
    unappliedChanges = false;
    listeners.call ([] (Listener& l) { l.settingsApplied(); });
}

void Settings::discardChanges()
{
    // Ends: every step takes one transaction off the history, and nothing
    // that the steps themselves do (the saves and their repairs) is recorded.
    while (pathsUndoManager.canUndo())
    {
        if (! pathsUndoManager.undo())
            break;

        save();
        unappliedChanges = false;
        listeners.call ([] (Listener& l) { l.settingsApplied(); });
    }
}

//==============================================================================
void Settings::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&)
{
    refreshApplicationPath();

    if (repairing)
        return;

    // Each change is a step of its own for discarding.
    pathsUndoManager.beginNewTransaction (pathsTransactionName);
    unappliedChanges = true;
    listeners.call ([] (Listener& l) { l.settingsChanged(); });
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
