/*
    quillet-fakebackend: the fake backend as a program of its own, for
    running Quillet against it by hand or from end-to-end tests.

    It prints its base address (the value for QUILLET_BACKEND_URL) and runs
    until it gets SIGINT or SIGTERM.
*/
#include "FakeBackend.h"

#include <juce_events/juce_events.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <pthread.h>

namespace
{
    // Printed after every error message by fail, as well as for --help.
    constexpr auto usage =
        "usage: quillet-fakebackend [options]\n"
        "  --port N                 listen on 127.0.0.1:N (default 0: any free port)\n"
        "  --port-file FILE         write the port chosen into FILE\n"
        "  --fixtures DIR           catalogue and accounts to serve (default: the demo fixtures)\n"
        "  --no-fixtures            start with an empty catalogue and no accounts\n"
        "  --files DIR              also serve the files in DIR under /files/\n"
        "  --record FILE            append every request received to FILE\n"
        "  --api-key KEY            the API key to expect (default: the program's own)\n"
        "  --no-access-checks       accept any API key and token\n"
        "  --fault PATH:STATUS[:BODY]  answer PATH with that status (and body)\n"
        "  --delay PATH:MS          wait MS milliseconds before answering PATH\n"
        "  --trickle PATH:MS[:RATE] send the reply to PATH slowly, over MS milliseconds\n"
        "                           (at RATE bytes a second when given)\n"
        "  --empty PATH[:STATUS]    answer PATH with an empty body and Content-Length: 0\n"
        "  --drop PATH              close connections to PATH without an answer\n"
        "  --redirect PATH:STATUS:URL  answer PATH with that 3xx status and Location: URL\n"
        "\n"
        "PATH is below /api/ (installer/token) or absolute (/files/archives/a.zip).\n"
        "While running, POST /fake/fault (path, kind=reply|empty|drop, status, body,\n"
        "delay, trickle, rate, chunked, ranges=0, times, location, size, cut), POST /fake/clear-faults,\n"
        "GET /fake/requests and POST /fake/clear-requests change and inspect it.\n";

    int fail (const juce::String& message)
    {
        std::cerr << message << "\n\n" << usage;
        // Exit status 2 marks a usage or start-up error; a normal stop returns 0.
        return 2;
    }

    /** Splits "PATH:VALUE[:REST]" at its first two colons. */
    juce::StringArray splitFaultArgument (const juce::String& text)
    {
        // Later colons stay in the third part: "installer/token:500:<a>x:y</a>" gives
        // "installer/token", "500" and "<a>x:y</a>". Text without a colon gives one part.
        juce::StringArray parts;
        parts.add (text.upToFirstOccurrenceOf (":", false, false));

        if (text.containsChar (':'))
        {
            const auto rest = text.fromFirstOccurrenceOf (":", false, false);
            parts.add (rest.upToFirstOccurrenceOf (":", false, false));

            if (rest.containsChar (':'))
                parts.add (rest.fromFirstOccurrenceOf (":", false, false));
        }

        return parts;
    }
}

int main (int argc, char* argv[])
{
    // Signals are taken by sigwait below; every thread started from here on
    // inherits the blocked mask, so none of them is interrupted.
    sigset_t signals;
    sigemptyset (&signals);
    sigaddset (&signals, SIGINT);
    sigaddset (&signals, SIGTERM);
    // While these signals are blocked, a SIGINT or SIGTERM that arrives before sigwait stays
    // pending and is then taken by it, instead of ending the process.
    pthread_sigmask (SIG_BLOCK, &signals, nullptr);

    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    // 0 asks the system for any free port.
    auto port = 0;
    juce::File portFile, recordFile, filesFolder;
    auto fixtures = fakebackend::FakeBackend::getDefaultFixturesFolder();
    auto useFixtures = true;
    auto checkAccess = true;
    juce::String apiKey;
    // Faults are only collected here; they are applied after the backend is listening, in
    // command-line order.
    std::vector<std::pair<juce::String, fakebackend::Fault>> faults;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& option = args[i];
        // These options consume the next argument; the flags in the list below take none.
        const auto takesValue = juce::StringArray { "--port", "--port-file", "--fixtures", "--files", "--record", "--api-key",
                                                    "--fault", "--delay", "--trickle", "--empty", "--drop", "--redirect" }.contains (option);

        if (! takesValue && ! juce::StringArray { "--no-fixtures", "--no-access-checks", "--help", "-h" }.contains (option))
            return fail ("Unknown option: " + option);

        if (takesValue && i + 1 >= args.size())
            return fail ("Missing value for " + option);

        // Taking the value advances i, so a value starting with "--" is never read as an option.
        const auto value = takesValue ? args[++i] : juce::String();
        // The value is split for every option, but only the fault options use the parts.
        const auto parts = splitFaultArgument (value);
        const auto cwd = juce::File::getCurrentWorkingDirectory();

        // Each fault value must match its pattern, otherwise the final branch fails with "Bad
        // value". --delay and a two-part --trickle need exactly PATH:MS. A three-part --trickle
        // needs a positive RATE, which is passed before MS to trickleAt. --redirect needs all
        // three parts. --drop takes the whole value as the path, colons and all.
        if (option == "--help" || option == "-h")                { std::cout << usage; return 0; }
        else if (option == "--port")                             port = value.getIntValue();
        else if (option == "--port-file")                        portFile = cwd.getChildFile (value);
        else if (option == "--fixtures")                         fixtures = cwd.getChildFile (value);
        else if (option == "--no-fixtures")                      useFixtures = false;
        else if (option == "--files")                            filesFolder = cwd.getChildFile (value);
        else if (option == "--record")                           recordFile = cwd.getChildFile (value);
        else if (option == "--api-key")                          apiKey = value;
        else if (option == "--no-access-checks")                 checkAccess = false;
        else if (option == "--fault" && parts.size() >= 2)
        {
            // A body makes it a full reply with the default XML content type; "--fault p:503" only
            // changes the status and keeps the normal body.
            auto fault = parts.size() > 2 ? fakebackend::Fault::reply (parts[1].getIntValue(), parts[2])
                                          : fakebackend::Fault::httpStatus (parts[1].getIntValue());
            faults.emplace_back (parts[0], fault);
        }
        else if (option == "--delay" && parts.size() == 2)       faults.emplace_back (parts[0], fakebackend::Fault::delay (parts[1].getIntValue()));
        else if (option == "--trickle" && parts.size() == 2)     faults.emplace_back (parts[0], fakebackend::Fault::trickle (parts[1].getIntValue()));
        else if (option == "--trickle" && parts.size() == 3 && parts[2].getIntValue() > 0)
            faults.emplace_back (parts[0], fakebackend::Fault::trickleAt (parts[2].getIntValue(), parts[1].getIntValue()));
        else if (option == "--empty")                            faults.emplace_back (parts[0], fakebackend::Fault::emptyReply (parts.size() > 1 ? parts[1].getIntValue() : 200));
        else if (option == "--redirect" && parts.size() == 3)    faults.emplace_back (parts[0], fakebackend::Fault::redirect (parts[1].getIntValue(), parts[2]));
        else if (option == "--drop")                             faults.emplace_back (value, fakebackend::Fault::drop());
        else                                                     return fail ("Bad value for " + option + ": " + value);
    }

    // The framework's shared objects (the pictures use its typeface cache)
    // are set up and torn down in order.
    const juce::ScopedJuceInitialiser_GUI framework;
    // Created after the framework object, so it is destroyed before that object when main returns.
    fakebackend::FakeBackend backend (port);

    if (! backend.isRunning())
        return fail ("Cannot listen on 127.0.0.1:" + juce::String (port));

    juce::String error;

    // With --no-fixtures the catalogue stays empty and the fixtures folder is never read.
    if (useFixtures && ! backend.loadFixtures (fixtures, &error))
        return fail (error);

    // Each setting is passed on only when given, so otherwise the backend keeps its own default.
    if (apiKey.isNotEmpty())         backend.setApiKey (apiKey);
    if (filesFolder != juce::File()) backend.setFilesFolder (filesFolder);
    if (recordFile != juce::File())  backend.setRecordFile (recordFile);

    backend.setChecksAccess (checkAccess);

    for (const auto& [path, fault] : faults)
        backend.setFault (path, fault);

    // Written only after the server is listening and configured, so a script that waits for this
    // file can connect at once. A failed write ends the program with status 2.
    if (portFile != juce::File() && ! portFile.replaceWithText (juce::String (backend.getPort()) + "\n", false, false, "\n"))
        return fail ("Cannot write " + portFile.getFullPathName());

    std::cout << "Fake backend listening on " << backend.getBaseUrl() << "\n"
              << "Files served under " << backend.getFilesUrl() << "\n"
              << "Press Ctrl+C to stop." << std::endl;

    int received = 0;
    // Blocks until SIGINT or SIGTERM arrives. Returning then destroys the backend and the
    // framework in reverse order of construction.
    sigwait (&signals, &received);
    std::cout << "Stopping." << std::endl;
    return 0;
}
