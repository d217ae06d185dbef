#include "CVQ_OpenFailureReporter.h"

using OpenFailure = platform::ProcessLauncher::OpenFailure;

namespace
{
    juce::String describeTarget (const OpenFailure& failure)
    {
        return (failure.kind == OpenFailure::Kind::folder ? "The folder " : "The link ") + failure.target;
    }
}

CVQ_OpenFailureReporter::CVQ_OpenFailureReporter (CV_CalloutPresenter& presenter, CV_GraphicThemes& themes, ApiManager& api)
    : apiManager (api), messageBoxes (presenter, themes)
{
    JUCE_ASSERT_MESSAGE_THREAD

    // Made here, on the message thread: the threads that report only copy it.
    juce::WeakReference<CVQ_OpenFailureReporter> self (this);

    // Called on the thread that asked to open, or on the one that reaped the
    // opener; the report goes to the message thread either way, so that the
    // box comes after the click that asked for it has returned.
    platform::ProcessLauncher::setOpenFailureHandler ([self] (const OpenFailure& failure)
    {
        juce::MessageManager::callAsync ([self, failure]
        {
            if (auto* reporter = self.get())
                reporter->report (failure);
        });
    });
}

CVQ_OpenFailureReporter::~CVQ_OpenFailureReporter()
{
    JUCE_ASSERT_MESSAGE_THREAD
    platform::ProcessLauncher::setOpenFailureHandler ({});
}

juce::String CVQ_OpenFailureReporter::getMessage (const OpenFailure& failure)
{
    const juce::String support ("If the problem persists, contact the Corvane support.");
    const auto target = describeTarget (failure);

    if (failure.openerMissing)
        return target + " could not be opened: no program to open it was found.\n"
                        "Please install xdg-utils, which brings " + failure.opener + ", and retry. " + support;

    if (failure.exitStatus >= 0)
        return target + " could not be opened: " + failure.opener + " ended with an error (status "
                 + juce::String (failure.exitStatus) + ").\nPlease retry. " + support;

    return target + " could not be opened: " + failure.opener + " could not be started (" + failure.reason + ").\n"
                    "Please retry. " + support;
}

juce::String CVQ_OpenFailureReporter::getLogLine (const OpenFailure& failure)
{
    const auto what = juce::String (failure.kind == OpenFailure::Kind::folder ? "Folder" : "Link")
                        + " Not Opened: " + failure.target + " - " + failure.opener;

    if (failure.openerMissing)
        return what + " Not Found";

    if (failure.exitStatus >= 0)
        return what + " Ended With Status " + juce::String (failure.exitStatus);

    return what + " Not Started (" + failure.reason + ")";
}

void CVQ_OpenFailureReporter::report (const OpenFailure& failure)
{
    JUCE_ASSERT_MESSAGE_THREAD
    apiManager.writeToLog (getLogLine (failure));
    messageBoxes.show ("Ops..", getMessage (failure), "Ok");
}
