/*
    What the header's tests share: the header and its controller as the
    program builds them (a Manager against an in-process fake backend with
    its demo catalogue, the theme registry with the application's
    look-and-feel, a call-out presenter over a window on the desktop, and a
    navigation that records what it is asked), a mouse that clicks through
    the window's peer, a recording "xdg-open", and picture helpers.
*/
#pragma once

#include "AppTestPictures.h"
#include "CVQ_AccountInfo.h"
#include "CVQ_Header.h"
#include "CVQ_HeaderController.h"
#include "CVQ_LookAndFeel.h"
#include "CV_CalloutPresenter.h"
#include "FakeBackend.h"
#include "IsolatedFolders.h"
#include "MessagePump.h"
#include "RecordingNavigation.h"

namespace headertest
{

using apptest::RecordingNavigation;

/** Records the Manager's actionRequested calls. */
class ActionRecorder : public Manager::Listener
{
public:
    void actionRequested (juce::StringArray action) override   { actions.add (action.joinIntoString ("|")); }

    juce::StringArray actions;
};

/** A window on the desktop with the header across its top, under the look-and-feel. */
class HeaderWindow : public juce::Component
{
public:
    HeaderWindow (CVQ_Header& header, CV_GraphicThemes& themes, juce::LookAndFeel& lookAndFeel, int width, int height);
    ~HeaderWindow() override;

    void paint (juce::Graphics&) override;

    /** A press and a release at the component's centre (or the given point of
        its own), through the window's peer, as a user's click.
    */
    void click (juce::Component& component, std::optional<juce::Point<int>> position = {});

private:
    CV_GraphicThemes& themes;
};

//==============================================================================
/** The header and its controller over the demo backend, not yet logged in.
    The placeholder picture is in the images cache unless a test takes it out.
*/
class HeaderTest : public testsupport::IsolatedFolders
{
protected:
    void SetUp() override;
    void TearDown() override;

    /** Logs in and waits until the header shows the user and the login's
        catalogue work is over.
    */
    void logIn (const juce::String& userName, const juce::String& password);

    /** Adds an account to the backend; its picture, when named, is served as
        "pictures/<picture>.png" in the colour.
    */
    void addAccount (const juce::String& userName, const juce::String& firstName, const juce::String& lastName,
                     const juce::String& picture = {}, juce::Colour colour = {});

    /** Clicks the account button and returns the account call-out shown, or nullptr. */
    CVQ_AccountInfo* openAccountCallout();

    /** The colour in the middle of the picture a button shows. */
    static juce::Colour centreColourOf (const juce::Image& image);

    bool workerRunning() const     { return manager->getAccountAndLicenseManager().isWorkerRunning(); }

    /** The demo account's picture is this wide; the placeholder is 200 px. */
    static constexpr int demoPictureSize = 128;
    static constexpr juce::uint32 placeholderColour = 0xff808080;
    static const juce::String portalUrl;

    std::unique_ptr<fakebackend::FakeBackend> backend;
    std::unique_ptr<Manager> manager;
    std::unique_ptr<CV_GraphicThemes> themes;
    std::unique_ptr<CVQ_LookAndFeel> lookAndFeel;
    std::unique_ptr<CVQ_Header> header;
    std::unique_ptr<HeaderWindow> window;
    std::unique_ptr<CV_CalloutPresenter> presenter;
    RecordingNavigation navigation;
    ActionRecorder actions;
    std::unique_ptr<CVQ_HeaderController> controller;
    juce::File xdgOpenRecord;
};

//==============================================================================
using apptest::makePng;
using apptest::near;
using apptest::writeScreenshot;

} // namespace headertest
