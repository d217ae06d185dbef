/*
    A stand-in for the maker's backend: a real HTTP server on 127.0.0.1 that
    speaks the backend protocol under "/api/" and serves plain files under
    "/files/", so that the program's network code runs for real in tests.

    It answers the login ("installer/token"), the catalogue lists
    ("installer/families", "installer/products", "installer/freeproducts"),
    the download link ("installer/download"), the program's version
    ("installer/version") and the reachability probe. Like the real service
    it checks the "Api-Key" header and, on everything but the login and the
    probe, the "Authorization" token.

    Every request is recorded with its header lines in wire order, and each
    path can be given a fault (see Fault). All setters may be called while
    the server runs, from any thread. The server starts in the constructor
    and stops in the destructor, which returns promptly even while a slow
    reply is still trickling out. stop() and start() take the service down
    and bring it back on the same port in between, as an outage does.

    In reply texts, "{{FILES}}" stands for getFilesUrl() and "{{ROOT}}" for
    getRootUrl(), so that fixtures work on whatever port the server got.

    Replies: every "/api/" reply but the probe's is a <peltanotification>
    envelope. A wrong API key or token gets HTTP 401 with status 0 and an
    error; a wrong user name or password gets HTTP 200 with status 0 and
    ServerMessages::invalidCredentials; an accepted login gets status 1,
    token, email, firstname, lastname and profileImage. An unknown product
    id gets 404, an unknown path 404, a wrong method 405.
*/
#pragma once

#include "DemoProducts.h"
#include "Fault.h"
#include "RecordedRequest.h"

#include <juce_core/juce_core.h>
#include <memory>
#include <optional>
#include <vector>

namespace fakebackend
{

class FakeBackend
{
public:
    struct Account
    {
        juce::String username;
        juce::String email;          // the login accepts the user name or the e-mail
        juce::String password;
        juce::String token;          // sent back by the login, expected in "Authorization" later
        juce::String firstname;
        juce::String lastname;
        juce::String profileImage;
    };

    struct DownloadLink
    {
        juce::String file;           // the archive's address
        juce::String filename;       // the file name the client saves it under
        juce::String executable;     // the installer's path inside the archive
    };

    struct AppVersion
    {
        juce::String version = "1.0.11";
        juce::String build = "1";
        juce::String file;           // the installer's address, sent as "filename"
    };

    /** Starts listening on 127.0.0.1; port 0 takes any free port. Check isRunning().
        A port that another server listens on is refused, one that a stopped
        server has just left is taken.
    */
    explicit FakeBackend (int port = 0);
    ~FakeBackend();

    /** As when the service's process ends: every connection is closed at
        once, whether its answer has begun or not, and the port is closed,
        so that new connections are refused. Returns when no request is
        being handled any more. Everything else (accounts, catalogue, files,
        faults, recorded requests) is kept. Call from any thread but the
        server's own.
    */
    void stop();

    /** Listens again on the same port after stop(); true when it does (the
        port may have been taken meanwhile). Call from any thread.
    */
    bool start();

    bool isRunning() const;

    /** The port it listens on, kept while it is stopped. */
    int getPort() const;

    /** "http://127.0.0.1:PORT/api/", the value for QUILLET_BACKEND_URL. */
    juce::String getBaseUrl() const;

    /** "http://127.0.0.1:PORT/files/", under which files are served. */
    juce::String getFilesUrl() const;

    /** "http://127.0.0.1:PORT/". */
    juce::String getRootUrl() const;

    /** The full address of a served file. */
    juce::String getFileUrl (const juce::String& name) const;

    //==============================================================================
    /** The key the "Api-Key" header must carry. Unless set, the key that the
        program's settings give when the backend is built (QUILLET_API_KEY, else
        the built-in one).
    */
    void setApiKey (const juce::String& key);
    juce::String getApiKey() const;

    /** Turns the API-key and token checks off or on (on by default). */
    void setChecksAccess (bool shouldCheck);

    void addAccount (const Account& account);
    void clearAccounts();

    /** Off by default: every login of an account answers its fixed token,
        which is always accepted. When on, every login accepted answers a
        new token, the account's token + "-" + a count ("tok-1", "tok-2"),
        and from then on only the latest one is accepted for the account;
        an older one, its fixed token included, gets the 401 of a wrong
        token. The token is made when the login is accepted, even when a
        fault then changes or cuts the reply. Turned off, the fixed tokens
        count again.
    */
    void setNewTokenAtEachLogin (bool shouldMakeNewTokens);

    /** The token the account (named by its user name or e-mail) is accepted
        with now: its latest, or its fixed token; empty for no such account.
    */
    juce::String getCurrentToken (const juce::String& username) const;

    //==============================================================================
    /** Reply bodies of the three list requests, as the backend sends them. */
    void setFamiliesReply (const juce::String& xml);
    void setProductsReply (const juce::String& xml);
    void setFreeProductsReply (const juce::String& xml);

    /** The link reply for a product id; unknown ids get a 404 with an error. */
    void setDownloadLink (int productId, const DownloadLink& link);
    void clearDownloadLinks();

    void setAppVersion (const AppVersion& version);

    /** Serves a demo installer archive for the product and sets its download link. */
    void addInstallerArchive (int productId, const DemoProducts::Installer& installer);

    //==============================================================================
    /** Files are named by their path below "/files/" ("archives/a.zip").

        Every file is sent with "Accept-Ranges: bytes", a strong "ETag" and
        "Last-Modified", and in part (206) when a single range of it is asked
        for, unless "If-Range" names another version (then whole, with 200).
        A file in memory has an ETag made from its bytes, and was modified
        when those bytes were first added under its name.
    */
    void addFile (const juce::String& name, const juce::MemoryBlock& data);

    /** A file on disk, streamed in pieces when asked for, never held in
        memory. Its ETag is made from its size and modification time.
    */
    void addFile (const juce::String& name, const juce::File& file);

    void removeFile (const juce::String& name);

    /** Serves every file inside the folder as well (after the files added one by one). */
    void setFilesFolder (const juce::File& folder);

    /** Loads accounts.xml, families.xml, products.xml, freeproducts.xml and
        version.xml from the folder (each optional), and for every product in
        the two product lists makes a demo installer archive, a download link
        and a picture. Returns false with a reason when a file is unreadable.
    */
    bool loadFixtures (const juce::File& folder, juce::String* error = nullptr);

    /** The fixtures that come with the fake backend. */
    static juce::File getDefaultFixturesFolder();

    //==============================================================================
    /** Sets a fault on a path: "installer/token" (below "/api/"), or an absolute
        path such as "/files/archives/a.zip". Replaces any fault on that path.
    */
    void setFault (const juce::String& path, const Fault& fault);
    void clearFault (const juce::String& path);
    void clearFaults();

    /** Lets the requests that a hold keeps waiting on the path be answered,
        and takes the hold off the path's fault (the rest of it stays), so
        that no later request is held.
    */
    void release (const juce::String& path);

    /** The requests to the path that a hold keeps waiting now: neither
        released nor given up by their client.
    */
    int countHeld (const juce::String& path) const;

    //==============================================================================
    std::vector<RecordedRequest> getRequests() const;

    /** The requests to one path, named as for setFault. */
    std::vector<RecordedRequest> getRequests (const juce::String& path) const;
    int countRequests (const juce::String& path) const;

    /** Waits until the path has had at least `count` requests; returns the
        count-th one, or nothing when the time ran out.
    */
    std::optional<RecordedRequest> waitForRequest (const juce::String& path, int timeoutMs, int count = 1) const;

    void clearRequests();

    /** Appends every request, as readable text, to the file. */
    void setRecordFile (const juce::File& file);

    /** The absolute path a fault or request path stands for: "installer/token" -> "/api/installer/token". */
    static juce::String normalisePath (const juce::String& path);

private:
    struct Impl;
    std::unique_ptr<Impl> impl;

    JUCE_DECLARE_NON_COPYABLE (FakeBackend)
};

} // namespace fakebackend
