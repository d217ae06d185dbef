#include "AccountAndLicenseManager.h"

#include "CV_Constants.h"
#include "ReplyXml.h"
#include "SecretMask.h"

//==============================================================================
AccountAndLicenseManager::LicenseCheckThread::LicenseCheckThread (ApiManager* apiToUse, KeyStore* keyStoreToUse,
                                                                  int actionToRun, Callback callbackToUse)
    : juce::Thread ("CV CVQ_ Manager - Check License Thread"),
      api (apiToUse),
      keyStore (keyStoreToUse),
      action (actionToRun),
      callback (std::move (callbackToUse))
{
}

AccountAndLicenseManager::LicenseCheckThread::~LicenseCheckThread()
{
    // A running request is never cut short: the thread ends when its request does.
    stopThread (-1);
}

void AccountAndLicenseManager::LicenseCheckThread::setCredentials (const juce::String& newUserName,
                                                                   const juce::String& newPassword)
{
    userName = newUserName;
    password = newPassword;
}

void AccountAndLicenseManager::LicenseCheckThread::setPredecessor (std::unique_ptr<LicenseCheckThread> previous)
{
    predecessor = std::move (previous);
}

void AccountAndLicenseManager::LicenseCheckThread::run()
{
    // However the work ends, its end is told, last.
    const std::unique_ptr<void, std::function<void (void*)>> tellEnd (this, [this] (void*)
    {
        if (onEnded != nullptr)
            onEnded();
    });

    // Every request made on this thread can be cut short from outside,
    // also those of the listeners that work on it.
    const ApiManager::ScopedCancellation scope (cancellation);

    // The previous request ends before this one is sent; this thread, not
    // the one that asked, does the waiting. Its request has been cut short.
    if (predecessor != nullptr)
    {
        predecessor->waitForThreadToExit (-1);
        predecessor.reset();
    }

    // At shut-down no login is sent any more, but a logout that was asked
    // for still forgets the stored login.
    if (threadShouldExit() && action != logOutAction)
        return;

    UserAccountValidityResponse outcome;

    switch (action)
    {
        case logInAction:
            outcome = verifyAccount();
            break;

        case logOutAction:
            outcome.message = keyStore->remove() ? "KeyStore Deleted" : "Failed to delete KeyStore";
            break;

        default:
            return;
    }

    if (callback != nullptr && ! threadShouldExit())
        callback (outcome);
}

AccountAndLicenseManager::UserAccountValidityResponse AccountAndLicenseManager::LicenseCheckThread::verifyAccount() const
{
    const auto reply = api->verifyUserAccount (userName, password);

    UserAccountValidityResponse outcome;
    outcome.status = reply.status;
    outcome.valid = reply.valid;
    outcome.message = reply.message;
    outcome.response = reply.response;

    if (reply.status != ApiManager::ServerStatus::online || ! (reply.valid || reply.message.isEmpty()))
        return outcome;

    // Read once, bounded in depth, by the REST client.
    const auto document = reply.document;

    // An HTML page from a proxy, an empty body or any other text is no
    // answer to a login, whatever the status said.
    if (document == nullptr || ! ReplyXml::hasTag (*document, ServerKeys::root))
    {
        outcome.valid = false;
        outcome.message = ServerMessages::serverError;
        return outcome;
    }

    outcome.email        = ReplyXml::childText (*document, ServerKeys::email).trim();
    outcome.firstname    = ReplyXml::childText (*document, ServerKeys::firstname).trim();
    outcome.lastname     = ReplyXml::childText (*document, ServerKeys::lastname).trim();
    outcome.token        = ReplyXml::childText (*document, ServerKeys::token).trim();
    outcome.profileImage = ReplyXml::childText (*document, ServerKeys::profileImage).trim();
    outcome.accountRead  = true;
    outcome.username     = userName;
    outcome.password     = password;
    return outcome;
}

//==============================================================================
AccountAndLicenseManager::ProbeThread::ProbeThread (ApiManager& apiToUse)
    : juce::Thread ("Quillet Reachability Probe"),
      api (apiToUse)
{
}

AccountAndLicenseManager::ProbeThread::~ProbeThread()
{
    cancellation.cancel();
    stopThread (-1);
}

void AccountAndLicenseManager::ProbeThread::probe()
{
    asked = true;
    notify();
}

void AccountAndLicenseManager::ProbeThread::run()
{
    const ApiManager::ScopedCancellation scope (cancellation);

    while (! threadShouldExit())
    {
        // One asked for while a probe runs gets one of its own, after it: its
        // asker may have heard the report of the one under way already, and
        // waits for the next (Retry does).
        while (asked.exchange (false) && ! threadShouldExit())
            api.checkUrl();

        wait (-1);
    }
}

//==============================================================================
AccountAndLicenseManager::AccountAndLicenseManager (ApiManager* apiManagerToUse, KeyStore* keyStoreToUse)
    : apiManager (apiManagerToUse),
      keyStore (keyStoreToUse),
      probeThread (*apiManagerToUse)
{
    jassert (apiManager != nullptr && keyStore != nullptr);
    probeThread.startThread();
    startTimer (probeTimer, probeInterval);
}

AccountAndLicenseManager::~AccountAndLicenseManager()
{
    // No callback may reach the listeners or this object from here on.
    shuttingDown = true;
    stopTimer (probeTimer);
    stopTimer (loginTimer);
    cancelPendingUpdate();

    std::unique_ptr<LicenseCheckThread> last;

    {
        const juce::ScopedLock sl (workerLock);
        last = std::move (worker);
    }

    // The last worker waits for its predecessors, whose requests were cut
    // short when they were replaced, so joining it joins them all, promptly.
    if (last != nullptr)
    {
        last->cancelRequests();
        last->stopThread (-1);
    }
}

void AccountAndLicenseManager::addListener (Listener* listener)
{
    listeners.add (listener);
}

void AccountAndLicenseManager::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

//==============================================================================
void AccountAndLicenseManager::logIn (const juce::String& userName, const juce::String& password)
{
    if (shuttingDown)
        return;

    apiManager->writeToLog ("Attempt to Log In - " + userName);

    juce::uint64 attempt = 0;

    {
        const juce::ScopedLock sl (stateLock);
        attempt = ++attemptCounter;
    }

    // The password goes with the outcome to the log's mask, also when the
    // outcome itself does not carry it (a refused login).
    auto newWorker = std::make_unique<LicenseCheckThread> (apiManager, keyStore, LicenseCheckThread::logInAction,
                                                           [this, attempt, password] (UserAccountValidityResponse outcome)
                                                           {
                                                               loginFinished (std::move (outcome), attempt, password);
                                                           });
    newWorker->setCredentials (userName, password);

    ++loginsUnderWay;
    newWorker->setOnEnded ([this]
    {
        --loginsUnderWay;

        if (! shuttingDown)
            listeners.call ([] (Listener& l) { l.loginEnded(); });
    });

    {
        // Whatever an earlier attempt still brings is dropped from now on.
        const juce::ScopedLock sl (stateLock);
        pendingAttempt = attempt;
        startTimer (loginTimer, loginTimeout);
    }

    // A worker never started has no work to end.
    if (! replaceWorker (std::move (newWorker)))
        --loginsUnderWay;
}

void AccountAndLicenseManager::logOut()
{
    if (shuttingDown)
        return;

    {
        const juce::ScopedLock sl (stateLock);

        // A login still waiting for its reply is superseded by the logout.
        if (pendingAttempt != 0)
        {
            pendingAttempt = 0;
            stopTimer (loginTimer);
        }
    }

    apiManager->writeToLog ("Attempt to Log Out");

    replaceWorker (std::make_unique<LicenseCheckThread> (apiManager, keyStore, LicenseCheckThread::logOutAction,
                                                         [this] (UserAccountValidityResponse outcome)
                                                         {
                                                             logoutFinished (std::move (outcome));
                                                         }));
}

bool AccountAndLicenseManager::logInFromKeyStore()
{
    listeners.call ([] (Listener& l) { l.readingKeystore(); });

    juce::String userName, password;

    if (const auto stored = keyStore->read())
    {
        userName = stored->getStringAttribute (KeystoreIds::username);
        password = stored->getStringAttribute (KeystoreIds::password);
    }

    if (userName.isEmpty() || password.isEmpty())
    {
        listeners.call ([] (Listener& l) { l.loggedOut(); });
        return false;
    }

    logIn (userName, password);
    return ! shuttingDown;
}

void AccountAndLicenseManager::checkServerConnection()
{
    apiManager->checkUrl();
}

void AccountAndLicenseManager::checkServerConnectionAsync()
{
    if (! shuttingDown)
        probeThread.probe();
}

AccountAndLicenseManager::UserAccountValidityResponse AccountAndLicenseManager::getLastResponse() const
{
    const juce::ScopedLock sl (stateLock);
    return lastResponse;
}

bool AccountAndLicenseManager::isWorkerRunning() const
{
    const juce::ScopedLock sl (workerLock);
    return worker != nullptr && worker->isThreadRunning();
}

void AccountAndLicenseManager::setProbeInterval (int milliseconds)
{
    probeInterval = juce::jmax (1, milliseconds);

    if (! shuttingDown)
        startTimer (probeTimer, probeInterval);
}

void AccountAndLicenseManager::setLoginTimeout (int milliseconds)
{
    loginTimeout = juce::jmax (1, milliseconds);
}

//==============================================================================
bool AccountAndLicenseManager::replaceWorker (std::unique_ptr<LicenseCheckThread> newWorker)
{
    const juce::ScopedLock sl (workerLock);

    if (shuttingDown)
        return false;

    // Whatever the old worker still asks the backend is no longer wanted.
    // The new worker takes over the old one and waits for it on its own
    // thread; that also holds when the old worker is the thread asking.
    if (worker != nullptr)
        worker->cancelRequests();

    newWorker->setPredecessor (std::move (worker));
    worker = std::move (newWorker);
    worker->startThread();
    return true;
}

void AccountAndLicenseManager::loginFinished (UserAccountValidityResponse outcome, juce::uint64 attempt,
                                              const juce::String& sentPassword)
{
    if (shuttingDown)
        return;

    {
        const juce::ScopedLock sl (stateLock);

        // Given up by the time-out, or superseded by a newer request.
        if (pendingAttempt != attempt)
            return;

        pendingAttempt = 0;
        stopTimer (loginTimer);
        lastResponse = outcome;
    }

    if (outcome.status == ApiManager::ServerStatus::offline)
    {
        // Nobody answered, so nobody refused: the stored login stays for the
        // next attempt, and the listeners learn that this one found no backend.
        apiManager->writeToLog ("Failed To Log In");
        apiManager->writeToLog (outcome.response, { sentPassword });
    }
    else
    {
        apiManager->writeToLog ("Log In Ok - Store User Data");
        apiManager->writeToLog (maskToken (outcome.response), { sentPassword, outcome.token });

        if (outcome.accountRead && outcome.valid)
            keyStore->storeUserData (outcome.email, outcome.username, outcome.password);
    }

    listeners.call ([&outcome] (Listener& l) { l.loggedIn (outcome); });
}

void AccountAndLicenseManager::logoutFinished (UserAccountValidityResponse outcome)
{
    if (shuttingDown)
        return;

    apiManager->writeToLog ("Log Out Ok");

    {
        const juce::ScopedLock sl (stateLock);
        lastResponse = outcome;
    }

    listeners.call ([] (Listener& l) { l.loggedOut(); });
}

void AccountAndLicenseManager::loginTimedOut()
{
    {
        const juce::ScopedLock sl (stateLock);
        stopTimer (loginTimer);

        if (pendingAttempt == 0)
            return;

        pendingAttempt = 0;
    }

    {
        // The login given up is the current worker's: its reply is not wanted.
        const juce::ScopedLock sl (workerLock);

        if (worker != nullptr)
            worker->cancelRequests();
    }

    if (! shuttingDown)
        listeners.call ([] (Listener& l) { l.serverTimeout(); });
}

//==============================================================================
void AccountAndLicenseManager::timerCallback (int timerId)
{
    if (timerId == probeTimer)
        triggerAsyncUpdate();
    else if (timerId == loginTimer)
        loginTimedOut();
}

void AccountAndLicenseManager::handleAsyncUpdate()
{
    // Downloads pause the probe only while the backend is there: without it
    // nothing else would find it back while they run.
    if (probeEnabled || backendUnreachable)
        checkServerConnectionAsync();
}

juce::String AccountAndLicenseManager::maskToken (const juce::String& reply)
{
    const auto masked = SecretMask::replaceElementContents ({ reply.toRawUTF8(), reply.getNumBytesAsUTF8() },
                                                            ServerKeys::token.toRawUTF8(), "***");
    return juce::String::fromUTF8 (masked.data(), (int) masked.size());
}
