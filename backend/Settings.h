/*
    The user's and the machine's preferences, kept in three XML files:

    - the per-user "Settings.xml" (theme, focus outline, welcome page, free
      products in install all),
    - the shared "CV_CommonSettings.xml" (OpenGL rendering),
    - the shared "CV_Config.xml" (one node per plug-in format or folder kind,
      with its folder and, for the formats, whether to install it).

    The files are read into value trees at construction and written back by
    save(). Other users' copies save into the shared files too, and the
    per-user file may be changed by hand or by a dotfile manager while the
    program runs: a save puts onto each file, as it stands at that moment,
    read again, just the values this copy set since it last wrote them, as
    this copy holds them, and writes the file only when that changes it.
    Folders and formats go into the file only when they are applied; a
    discard writes nothing. What this copy did not set stays as the file
    holds it; this copy's trees keep the values read at start (see
    saveFile()).
    A file whose bytes were read but are no settings (damaged, cut short,
    oversized, not XML) is kept aside under a name of its own before the
    defaults take its place; a file that is there but cannot be read at all
    is left as it is, and the defaults stand in for it until the next start.
    getLoadReport() says which. Files that saves cut short by a crash left
    beside them are removed. Pages bind their widgets to the juce::Values
    handed out here.
    Folder and format changes are held as unapplied changes, recorded in an
    undo manager of Settings' own, until applyChanges() makes them final or
    discardChanges() takes them back; listeners hear of both.

    Everything runs on the message thread except getProductFolder(), which
    the catalogue refresh calls from its worker: it reads a copy of the
    application folder kept under a lock.
*/
#pragma once

#include "SettingsChanges.h"

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <vector>

class Settings : public juce::ValueTree::Listener
{
public:
    /** Told on the message thread, synchronously, the last added first. */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** A folder or format setting changed (also by an undo step). */
        virtual void settingsChanged() {}

        /** Changes were applied, or one step of them was discarded. */
        virtual void settingsApplied() {}

        /** Applying failed: the configuration file could not be written. The
            changes stay unapplied, so that the user can try again or discard
            them.
        */
        virtual void settingsApplyFailed() {}
    };

    /** Loads the three files, replacing what is missing or unreadable with
        defaults, and writes a file that is missing or was kept aside as
        damaged, and the configuration when nodes it lacked were filled in;
        a file read whole is not written. Changes to the per-user and shared
        settings made through the values are recorded in the given undo
        manager (which may be null); Settings never undoes it.
    */
    explicit Settings (juce::UndoManager* undoManager);
    ~Settings() override;

    /** Saves the values this copy set into the three files, all but those
        left as they were found (see getLoadReport()): a file is written only
        when a value set is not what it holds, or when it is missing or
        damaged. Unapplied folders and formats are not saved. A file that
        cannot be read or written is logged. Returns true when every file
        that had to be written was written.
    */
    bool save();

    /** Saves, with every folder and format value set since the last apply
        as this copy holds it now, and makes those changes final once the
        configuration file holds them; when it cannot be written (or is left
        as it was found), the listeners hear settingsApplyFailed and the
        changes stay as they are.
    */
    void applyChanges();

    /** Takes back the folder and format changes since construction or the
        last apply, newest first, telling the listeners after each step.
        Writes nothing: no file ever held them. Does nothing when there is
        nothing to take back.
    */
    void discardChanges();

    /** Sets every folder and format node to its default, as an unapplied
        change; the next apply writes every default, also those that were
        already held here.
    */
    void setDefaultPaths();

    bool hasUnappliedChanges() const noexcept       { return unappliedChanges.load(); }

    /** What loading the files did that the user may need to find out about,
        a line each: damaged files kept aside, files that could not be read
        and why. Settings is built before the request log exists, so its
        owner writes these there.
    */
    const juce::StringArray& getLoadReport() const noexcept     { return loadReport; }

    /** The product's folder: the application folder, then "Corvane", then
        the name. The name comes from outside (a version file), so it must
        be one safe path component; otherwise, or when no application folder
        is set, the result is an empty File. Safe to call from any thread.
    */
    juce::File getProductFolder (const juce::String& productFolderName) const;

    juce::ValueTree& getUserSettings() noexcept     { return userSettings; }
    juce::ValueTree& getCommonSettings() noexcept   { return commonSettings; }

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    //==============================================================================
    juce::Value getDarkModeValue();
    juce::Value getOutlineFocusValue();
    juce::Value getShowWelcomePageValue();
    juce::Value getExcludeFreeProductsFromInstallAllValue();
    juce::Value getOpenGLRenderValue();

    juce::Value getApplicationPathValue();
    juce::Value getResourcesPathValue();
    juce::Value getVSTPathValue();
    juce::Value getVSTInstallValue();
    juce::Value getVST3PathValue();
    juce::Value getVST3InstallValue();
    juce::Value getAAXPathValue();
    juce::Value getAAXInstallValue();
    juce::Value getAUPathValue();
    juce::Value getAUInstallValue();

    //==============================================================================
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;

private:
    struct PathDefault
    {
        juce::Identifier node;
        juce::String folder;
        bool hasInstallFlag;
    };

    enum class Place { perUser, shared };

    /** What reading a settings file gave. */
    struct FileRead
    {
        enum class Outcome { read, missing, damaged, unreadable };

        Outcome outcome = Outcome::missing;
        juce::ValueTree tree;   // when read
        juce::String note;      // damaged: where it was kept; unreadable: why
    };

    static std::vector<PathDefault> getPathDefaults();
    static void moveReadOnlyCompanyFileToTrash();
    static void removeLeftoversOfInterruptedSaves();
    static bool needsRepair (const juce::ValueTree& paths, const juce::Identifier& node);
    static void repairNode (juce::ValueTree& paths, const PathDefault& pathDefault);
    static bool repairPathsIn (juce::ValueTree& paths);

    FileRead readTree (const juce::File& file, const juce::Identifier& rootType, Place place);
    juce::ValueTree loadTree (const juce::File& file, const juce::Identifier& rootType, Place place);
    juce::String keepDamagedFileAside (const juce::File& file, const juce::File& source, const juce::MemoryBlock* bytesRead);
    void report (const juce::String& line);
    bool saveUserAndCommonSettings();
    bool saveConfig (const SettingsChanges& pathsToWrite, const juce::ValueTree& wholeConfig);
    bool saveFile (const juce::ValueTree& tree, const SettingsChanges& valuesSet, const juce::ValueTree& whole,
                   const juce::File& file, const juce::Identifier& rootType, Place place);
    void writeAtStart (const juce::ValueTree& tree, const juce::File& file, Place place, bool needed);
    bool writeTree (const juce::ValueTree& tree, const juce::File& file, Place place) const;

    void writeDefaultPaths (juce::UndoManager* undo);
    void repairPaths();
    juce::Value getPathValue (const juce::Identifier& node, const juce::Identifier& property);
    void refreshApplicationPath();
    static bool isWithin (const juce::ValueTree& node, const juce::ValueTree& root);

    juce::ValueTree config;
    juce::UndoManager pathsUndoManager;
    juce::ValueTree userSettings;
    juce::ValueTree commonSettings;
    juce::UndoManager* undoManager = nullptr;
    juce::ListenerList<Listener> listeners;
    std::atomic<bool> unappliedChanges { false };

    // What a save puts onto the files: the values this copy set since it
    // last wrote them, the folders and formats since they were last applied.
    SettingsChanges userValuesSet, commonValuesSet, pathsSetSinceApply;

    // The folders and formats as last applied (or read at the start, a copy
    // nobody listens to): what a save writes where the configuration file
    // is gone or damaged, since an unapplied value never goes into a file.
    juce::ValueTree configApplied;

    // Set while Settings repairs config itself, so that the repair is
    // neither recorded nor taken for a user's change.
    bool repairing = false;

    mutable juce::CriticalSection applicationPathLock;
    juce::String applicationPath;

    juce::StringArray loadReport;

    // Files that were there but could not be read at construction: never
    // written over in this run.
    juce::Array<juce::File> filesLeftAlone;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Settings)
};
