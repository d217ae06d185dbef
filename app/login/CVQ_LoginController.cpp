#include "CVQ_LoginController.h"

#include "CV_Constants.h"
#include "CV_Fonts.h"

CVQ_LoginController::CVQ_LoginController (CV_LoginView& view, CV_NavigationInstructions& nav,
                                          AccountAndLicenseManager& accounts, CV_PageFrame& frame)
    : loginView (view), navigation (nav), accountManager (accounts), pageFrame (frame)
{
    JUCE_ASSERT_MESSAGE_THREAD
    self = this;

    loginView.setTitle ({ CV_FormattedText::TextInfo (AppInfo::name, juce::Colour (0xff000000),
                                                      CV_Fonts::getFont (23.0f, CV_Fonts::regular)) });
    loginView.refresh();

    loginView.loginButton.onClick = [this] { logInFromView(); };

    const auto portal = WebLinks::customerPortalUrl();
    loginView.forgotPasswordLink.setURL (juce::URL (portal + WebLinks::recoverPath));
    loginView.createAccountLink.setURL (juce::URL (portal + WebLinks::registerPath));

    accountManager.addListener (this);
}

CVQ_LoginController::~CVQ_LoginController()
{
    // Waits for a call of ours in progress on a worker, so none comes later.
    accountManager.removeListener (this);
    loginView.loginButton.onClick = nullptr;
}

void CVQ_LoginController::logInFromView()
{
    JUCE_ASSERT_MESSAGE_THREAD
    loginView.setBusy (true);
    accountManager.logIn (loginView.usernameEditor.getText(), loginView.passwordEditor.getText());
}

//==============================================================================
void CVQ_LoginController::loggedIn (const AccountAndLicenseManager::UserAccountValidityResponse& response)
{
    post ([copy = response] (CVQ_LoginController& c) { c.showLoginResult (copy); });
}

void CVQ_LoginController::loggedOut()
{
    post ([] (CVQ_LoginController& c)
    {
        c.pageFrame.hideSidePanel();
        c.navigation.navigate ("Login", {});

        // The form starts afresh: a reason left from before, such as a login
        // that found the backend away, no longer holds.
        c.loginView.setErrorMessage ({});
    });
}

void CVQ_LoginController::readingKeystore()
{
    post ([] (CVQ_LoginController& c) { c.navigation.navigate ("Splash Screen", {}); });
}

void CVQ_LoginController::serverTimeout()
{
    post ([] (CVQ_LoginController& c) { c.showLoginPageWithMessage (serverTimeoutMessage); });
}

//==============================================================================
void CVQ_LoginController::showLoginResult (const AccountAndLicenseManager::UserAccountValidityResponse& response)
{
    // Only an accepted login has a user and a catalogue to show; a refusal
    // that carries no text of its own still needs a reason on the form.
    if (response.accountRead && response.valid)
    {
        // The password has done its work: kept in the form, it would log
        // the next person at the machine back in after a logout. The user
        // name stays for the next login, also when it came from the
        // remembered login rather than from the form. clear() also forgets
        // the undo steps.
        loginView.passwordEditor.clear();

        if (loginView.usernameEditor.getText() != response.username)
            loginView.usernameEditor.setText (response.username, false);

        loginView.showError = false;
        loginView.busy = false;
        loginView.refresh();
        navigation.navigate ("Main View", {});
        return;
    }

    showLoginPageWithMessage (response.message.isNotEmpty() ? response.message
                                                            : juce::String (ServerMessages::serverError));
}

void CVQ_LoginController::showLoginPageWithMessage (const juce::String& message)
{
    navigation.navigate ("Login", {});
    loginView.setErrorMessage (message);
}

void CVQ_LoginController::post (std::function<void (CVQ_LoginController&)> action)
{
    juce::MessageManager::callAsync ([weak = self, action = std::move (action)]
    {
        if (auto* controller = weak.get())
            action (*controller);
    });
}
