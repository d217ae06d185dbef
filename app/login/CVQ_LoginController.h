/*
    Ties the login form to the account manager and to page navigation: it
    gives the form its title and its two portal links, turns a press of the
    Login button into a login request, and turns the account manager's
    answers into page changes: the splash page while the remembered login
    is read, the main view after an accepted login, the login page with the
    reason after a refused login, a login that reached no backend (which
    the offline page covers until the backend is back) or a time-out, and
    the login page without a reason after a logout or when no login is
    remembered. An accepted login clears the password from the form, so
    that it does not wait there for the next person after a logout, and
    leaves the user name it was made with there, typed or remembered.

    The account manager calls the listener methods on its worker threads (and
    serverTimeout on the message thread); each of them only posts its action
    to the message thread, which alone touches the view. A posted action
    finds nothing to do once the controller is gone.
*/
#pragma once

#include "AccountAndLicenseManager.h"
#include "CV_LoginView.h"
#include "CV_NavigationInstructions.h"
#include "CV_PageFrame.h"

class CVQ_LoginController : public juce::ReferenceCountedObject,
                            private AccountAndLicenseManager::Listener
{
public:
    /** The text shown when no login reply came in time. */
    static constexpr const char* serverTimeoutMessage = "Server Timeout";

    /** Message thread; starts listening to the account manager. */
    CVQ_LoginController (CV_LoginView& loginView, CV_NavigationInstructions& navigation,
                         AccountAndLicenseManager& accountManager, CV_PageFrame& pageFrame);
    ~CVQ_LoginController() override;

    /** The Login button's action: shows the spinner and sends the user name
        and password exactly as typed. Message thread.
    */
    void logInFromView();

private:
    // AccountAndLicenseManager::Listener: on the login or logout worker, on the
    // thread that started the automatic login, or (serverTimeout) on the
    // message thread. Each one posts its action.
    void loggedIn (const AccountAndLicenseManager::UserAccountValidityResponse& response) override;
    void loggedOut() override;
    void readingKeystore() override;
    void serverTimeout() override;

    void showLoginResult (const AccountAndLicenseManager::UserAccountValidityResponse& response);
    void showLoginPageWithMessage (const juce::String& message);

    /** Runs the action on the message thread later, unless this controller is gone by then. */
    void post (std::function<void (CVQ_LoginController&)> action);

    CV_LoginView& loginView;
    CV_NavigationInstructions& navigation;
    AccountAndLicenseManager& accountManager;
    CV_PageFrame& pageFrame;

    // Set on the message thread before the first listener call can arrive;
    // worker threads only copy it.
    juce::WeakReference<CVQ_LoginController> self;

    JUCE_DECLARE_WEAK_REFERENCEABLE (CVQ_LoginController)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CVQ_LoginController)
};
