#include "CVQ_OpenFailureReporter.h"

using OpenFailure = platform::ProcessLauncher::OpenFailure;

namespace
{
    // The exit statuses xdg-open documents. A user can do nothing with the
    // number, so each is told as what it means; others keep their number.
    enum OpenerStatus
    {
        requestRefused = 1,     // its command line was not understood
        targetMissing = 2,      // what it was handed does not exist
        noProgramSet = 3,       // no tool was found to open that kind of target
        actionFailed = 4        // the program it handed the target to failed
    };

    juce::String describeTarget (const OpenFailure& failure)
    {
        return (failure.kind == OpenFailure::Kind::folder ? "The folder " : "The link ") + failure.target;
    }

    /** What is missing when no program is set: which kind of target it opens,
        the program the user chooses for it, and the word for the target.
    */
    struct HandlerKind
    {
        const char* targets;
        const char* program;
        const char* target;
    };

    HandlerKind describeHandler (const OpenFailure& failure)
    {
        if (failure.kind == OpenFailure::Kind::folder)
            return { "folders", "file manager", "folder" };

        if (failure.target.startsWithIgnoreCase ("mailto:"))
            return { "e-mail links", "e-mail program", "link" };

        return { "web links", "web browser", "link" };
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

    switch (failure.exitStatus)
    {
        case requestRefused:
            // The same request again is refused again.
            return target + " could not be opened: the program that opens links and folders (" + failure.opener
                     + ") did not accept the request.\nPlease contact the Corvane support.";

        case targetMissing:
            return target + " could not be opened: "
                     + (failure.kind == OpenFailure::Kind::folder ? "it does not exist any more." : "what it points to does not exist.")
                     + "\n" + support;

        case noProgramSet:
        {
            // Nothing changes until the user has chosen a program.
            const auto handler = describeHandler (failure);
            return target + " could not be opened: no program is set to open " + handler.targets + " on this computer.\n"
                            "Please choose a default " + handler.program + " in your desktop's settings, then open the "
                            + handler.target + " again.";
        }

        case actionFailed:
            return target + " could not be opened: the program set to open it reported a failure.\nPlease retry. " + support;

        default:
            break;
    }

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
