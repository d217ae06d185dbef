/*
    Tells the user, in a message box, and the request log when a link or a
    folder could not be opened: no opener (xdg-open) is installed, or it
    ended with an error. Every link and folder the program opens goes
    through the platform layer, which tells this one handler of such a
    failure, wherever the opening was asked for: the login page's links,
    the account picture, the General page, a product row's Open, its links
    and its upgrade button.

    The box says in words what the opener's status means (no program set
    to open web links, say), and offers a retry only where one can help;
    the request log keeps the status itself. Its messages wait their turn
    like the others (see CV_MessageBoxQueue): the same failure again, from
    a burst of clicks while a slow opener fails, is told once.

    The composition root owns one for the whole run. It is built and
    destroyed on the message thread; the failures it hears of come on any
    thread and are posted to the message thread, where it may already be
    gone.
*/
#pragma once

#include "ApiManager.h"
#include "CV_MessageBoxQueue.h"
#include "ProcessLauncher.h"

class CVQ_OpenFailureReporter
{
public:
    /** The presenter, the themes and the REST client must outlive it. */
    CVQ_OpenFailureReporter (CV_CalloutPresenter& presenter, CV_GraphicThemes& themes, ApiManager& apiManager);
    ~CVQ_OpenFailureReporter();

    /** The message box's text for a failure: what went wrong and what the
        user can do, without the opener's status number where that has a
        documented meaning.
    */
    static juce::String getMessage (const platform::ProcessLauncher::OpenFailure& failure);

    /** The request log's line for a failure. */
    static juce::String getLogLine (const platform::ProcessLauncher::OpenFailure& failure);

    /** The messages not shown yet. Message thread. */
    int getNumWaiting() const noexcept                  { return messageBoxes.getNumWaiting(); }

private:
    /** Message thread. */
    void report (const platform::ProcessLauncher::OpenFailure& failure);

    ApiManager& apiManager;
    CV_MessageBoxQueue messageBoxes;

    JUCE_DECLARE_WEAK_REFERENCEABLE (CVQ_OpenFailureReporter)
    JUCE_DECLARE_NON_COPYABLE (CVQ_OpenFailureReporter)
};
