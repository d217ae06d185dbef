#include "ManagerTestSupport.h"

#include "CV_Constants.h"

#include <string>

using namespace managertest;
using fakebackend::Fault;
using testsupport::pumpUntil;

namespace
{
    // Entities of a document type that expand ten times a level, a billion
    // times in all.
    std::string billionLaughs()
    {
        std::string s ("<!DOCTYPE peltanotification [<!ENTITY l0 \"ha\">");

        for (int i = 1; i < 10; ++i)
        {
            s += "<!ENTITY l" + std::to_string (i) + " \"";

            for (int j = 0; j < 10; ++j)
                s += "&l" + std::to_string (i - 1) + ";";

            s += "\">";
        }

        return s + "]>";
    }

    // A parser that recursed once per level would overflow its stack on the
    // first, and one that expanded entities would never come back from the
    // last. Each is refused whole, its good part with it.
    struct HostileReply
    {
        const char* name;
        int levels;             // elements nested under the root after the good part
        const char* tail;       // and then this, inside the root
        std::string prologue;   // and this before the root

        juce::String after (const juce::String& goodPart) const
        {
            std::string s (prologue + "<peltanotification>" + goodPart.toStdString());

            for (int i = 0; i < levels; ++i)  s += "<a>";
            for (int i = 0; i < levels; ++i)  s += "</a>";

            s += std::string (tail) + "</peltanotification>";
            return juce::String::fromUTF8 (s.data(), (int) s.size());
        }
    };

    const HostileReply hostileReplies[] =
    {
        { "100 000 levels",                       100000, "",      {} },
        { "one level over the bound",             256,    "",      {} },
        { "entities a billion long",              0,      "&l9;",  billionLaughs() },
    };

    // A refused login's reply goes into the request log whole; the first
    // case is smaller there, so that writing it stays quick in the
    // sanitizer builds.
    const HostileReply hostileLoginReplies[] =
    {
        { "30 000 levels",                        30000,  "",      {} },
        { "one level over the bound",             256,    "",      {} },
        { "entities a billion long",              0,      "&l9;",  billionLaughs() },
    };
}

TEST_F (ManagerTest, ALoginReplyTooDeepOrEndlessToReadIsAServerError)
{
    createManager();

    auto& accounts = manager->getAccountAndLicenseManager();
    int logins = 0;

    for (const auto& reply : hostileLoginReplies)
    {
        SCOPED_TRACE (reply.name);
        backend->setFault ("installer/token", Fault::reply (200, reply.after ("<status>1</status><token>t</token>")));

        accounts.logIn (userName, password);
        ++logins;

        ASSERT_TRUE (pumpUntil ([&] { return backend->countRequests ("installer/token") == logins
                                              && ! accounts.isWorkerRunning(); }, 60000));
        EXPECT_EQ (accounts.getLastResponse().message, ServerMessages::serverError);
        EXPECT_FALSE (accounts.getLastResponse().accountRead);
        EXPECT_EQ (manager->getUserInfo(), nullptr);
        EXPECT_EQ (backend->countRequests ("installer/families"), 0);
    }
}

TEST_F (ManagerTest, AVersionReplyTooDeepOrEndlessToReadOffersNoUpdate)
{
    backend->addFile ("setup.sh", juce::MemoryBlock ("#!/bin/sh\n", 10));
    createManager();
    logInAndWait();

    for (const auto& reply : hostileReplies)
    {
        SCOPED_TRACE (reply.name);
        backend->setFault ("installer/version",
                           Fault::reply (200, reply.after ("<version>9.0.0</version><build>1</build><filename>{{FILES}}setup.sh</filename>")));

        EXPECT_FALSE (manager->checkApplicationVersion().available);
    }
}

TEST_F (ManagerTest, ADownloadLinkTooDeepOrEndlessToReadIsAnInvalidDownload)
{
    backend->addInstallerArchive (1, demoInstaller ("QLPN", "Alpha", "1.2.3", 45));
    backend->setProductsReply (productsReply ({ { 1, "QLPN", "Alpha", "1.2.3", 45 } }));
    createManager();
    logInAndWait();

    auto* alpha = findProduct ("Alpha");
    ASSERT_NE (alpha, nullptr);
    int invalid = 0;

    for (const auto& reply : hostileReplies)
    {
        SCOPED_TRACE (reply.name);
        backend->setFault ("installer/download",
                           Fault::reply (200, reply.after ("<status>1</status><file>{{FILES}}archives/a.zip</file>"
                                                           "<filename>a.zip</filename><executable>install.sh</executable>")));

        manager->downloadAndInstallProduct (alpha);
        ASSERT_TRUE (pumpUntil ([&] { return installerRecorder.count ("invalid:Alpha") > invalid; }, 60000))
            << installerRecorder.getEvents().joinIntoString (", ");
        ++invalid;
        EXPECT_EQ (installerRecorder.countStartingWith ("started:"), 0);
    }
}

// A product list nested a million deep, 7 MB, as it was met.
TEST_F (ManagerTest, AProductListTooDeepToReadLeavesTheCatalogueEmpty)
{
    const HostileReply deepList { "a million levels", 1000000, "</products>", {} };
    backend->setProductsReply (deepList.after ("<status>1</status><products>"));
    createManager();
    logInAndWait();

    EXPECT_TRUE (manager->getProducts().isEmpty());
    EXPECT_TRUE (manager->getApiManager().getLogFile().loadFileAsString().contains ("Catalogue Refresh Failed"));
}

// The settings are read before the request log exists; what was done about
// a damaged file is written there once it does.
TEST_F (ManagerTest, ADamagedConfigurationIsKeptAsideAndTheRequestLogSaysSo)
{
    const auto config = AppPaths::configFile();
    const juce::String cutShort ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<CorvaneQuillet>\n  <VST_path value=\"/my/plug-ins\" ins");
    ASSERT_TRUE (config.getParentDirectory().createDirectory());
    ASSERT_TRUE (config.replaceWithText (cutShort, false, false, "\n"));

    createManager();

    const auto kept = config.getParentDirectory().findChildFiles (juce::File::findFiles, false, "CV_Config.damaged-*.xml");
    ASSERT_EQ (kept.size(), 1);
    EXPECT_EQ (kept[0].loadFileAsString(), cutShort);
    EXPECT_TRUE (config.loadFileAsString().contains ("<CorvaneQuillet>"));

    const auto log = manager->getApiManager().getLogFile().loadFileAsString();
    EXPECT_TRUE (log.contains (config.getFullPathName())) << log;
    EXPECT_TRUE (log.contains (kept[0].getFileName())) << log;
}
