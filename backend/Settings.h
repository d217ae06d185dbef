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
    program runs: a save writes a file only when this copy changed something
    in it since it last read or wrote it, and then puts just those changes
    onto the file as it stands at that moment, read again. What this copy
    did not change stays as the file holds it; this copy's trees keep the
    values read at start (see saveFile()).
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

        /** Applying failed: the files could not be saved. The changes stay
            unapplied, so that the user can try again or discard them.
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

    /** Saves this copy's changes into the three files, all but those left
        as they were found (see getLoadReport()): a file is written only
        when this copy changed something in it, or when it is missing or
        damaged. A file that cannot be read or written is logged. Returns
        true when every file that had to be written was written.
    */
    bool save();

    /** Saves, and makes the folder and format changes final once the files
        hold them; when they cannot be saved (or the configuration file is
        left as it was found), the listeners hear settingsApplyFailed and the
        changes stay as they are.
    */
    void applyChanges();

    /** Takes back the folder and format changes since construction or the
        last apply, newest first, saving and telling the listeners after
        each step. Does nothing when there is nothing to take back.
    */
    void discardChanges();

    /** Sets every folder and format node to its default, as an unapplied change. */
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
    bool saveFile (const juce::ValueTree& tree, juce::ValueTree& known, const juce::File& file,
                   const juce::Identifier& rootType, Place place);
    void writeAtStart (const juce::ValueTree& tree, const juce::File& file, Place place, bool needed);
    bool writeTree (const juce::ValueTree& tree, const juce::File& file, Place place) const;

    void writeDefaultPaths (juce::UndoManager* undo);
    void repairPaths();
    juce::Value getPathValue (const juce::Identifier& node, const juce::Identifier& property);
    void refreshApplicationPath();

    juce::ValueTree config;
    juce::UndoManager pathsUndoManager;
    juce::ValueTree userSettings;
    juce::ValueTree commonSettings;
    juce::UndoManager* undoManager = nullptr;
    juce::ListenerList<Listener> listeners;
    std::atomic<bool> unappliedChanges { false };

    // Each tree as this copy last read its file or wrote into it (copies,
    // which nobody listens to): what the tree changed since is what a save
    // puts onto the file.
    juce::ValueTree configKnown, userSettingsKnown, commonSettingsKnown;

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
