/*
    Installs one large archive from the fake backend on loopback, from the
    link request to the installer's start, and does the same work with
    curl followed by unzip, side by side in one run; also the peak memory of
    each. Run it through run-installer-bench.sh, which builds it in Release.

        installer_bench [--sizes 64,256] [--runs 3] [--work <folder>]

    The work folder (default: a new one beside the current folder) holds the
    archive, both downloads and both unpacked trees, so both sides write to
    the same disk.
*/
#include "ApiManager.h"
#include "BenchSupport.h"
#include "CV_Constants.h"
#include "FakeBackend.h"
#include "Product.h"
#include "ProductsInstallerManager.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace
{
    using Clock = std::chrono::steady_clock;

    double secondsSince (Clock::time_point start)
    {
        return std::chrono::duration<double> (Clock::now() - start).count();
    }

    struct ChildResult
    {
        double seconds = 0;
        long peakKiB = 0;
        int exitCode = -1;
    };

    // Runs a program with an argument vector and waits. Its peak memory comes
    // from GNU time, which forks it from a small process of its own: a child
    // spawned from here would count this process's pages too.
    ChildResult runChild (const juce::StringArray& programArgs)
    {
        const juce::File timeProgram ("/usr/bin/time");
        const auto peakFile = juce::File::createTempFile ("peak");
        juce::StringArray args;

        if (timeProgram.existsAsFile())
            args = { timeProgram.getFullPathName(), "-f", "%M", "-o", peakFile.getFullPathName() };

        args.addArray (programArgs);

        std::vector<std::string> words;
        for (auto& a : args) words.push_back (a.toStdString());
        std::vector<char*> argv;
        for (auto& w : words) argv.push_back (w.data());
        argv.push_back (nullptr);

        ChildResult result;
        const auto start = Clock::now();
        pid_t pid = 0;

        if (posix_spawnp (&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
            return result;

        int status = 0;
        rusage usage {};
        wait4 (pid, &status, 0, &usage);
        result.seconds = secondsSince (start);
        result.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
        result.peakKiB = timeProgram.existsAsFile() ? peakFile.loadFileAsString().trim().getLargeIntValue() : usage.ru_maxrss;
        peakFile.deleteFile();
        return result;
    }

    long readStatusKiB (const char* field)
    {
        juce::StringArray lines;
        lines.addLines (juce::File ("/proc/self/status").loadFileAsString());

        for (auto& line : lines)
            if (line.startsWith (field))
                return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();

        return -1;
    }

    // Lets the next VmHWM reading show the peak from now on (Linux 4.0+).
    bool resetPeakMemory()
    {
        const int fd = ::open ("/proc/self/clear_refs", O_WRONLY);
        const bool ok = fd >= 0 && ::write (fd, "5", 1) == 1;

        if (fd >= 0)
            ::close (fd);

        return ok;
    }

    void writeRandom (const juce::File& file, juce::int64 bytes, juce::Random& random)
    {
        juce::FileOutputStream out (file);
        out.setPosition (0);
        out.truncate();
        juce::HeapBlock<juce::int64> block (1 << 17);

        for (juce::int64 written = 0; written < bytes;)
        {
            for (int i = 0; i < (1 << 17); ++i)
                block[i] = random.nextInt64();

            const auto n = (size_t) juce::jmin<juce::int64> (bytes - written, 8 << 17);
            out.write (block, n);
            written += (juce::int64) n;
        }
    }

    void writeText (const juce::File& file, juce::int64 bytes, juce::Random& random)
    {
        juce::FileOutputStream out (file);
        out.setPosition (0);
        out.truncate();
        juce::String line;

        for (juce::int64 written = 0; written < bytes; written += line.length())
        {
            line = "sample " + juce::String (random.nextInt (100000)) + " gain " + juce::String (random.nextInt (1000)) + " pan "
                    + juce::String (random.nextInt (200) - 100) + " loop " + juce::String (random.nextInt (4096)) + "\n";
            out << line;
        }
    }

    struct Archive
    {
        juce::File file;
        juce::int64 payloadBytes = 0;
        int entries = 0;
    };

    // About `mib` MiB of archive: mostly incompressible sample data, some
    // text that deflates, and the installer script.
    Archive makeArchive (const juce::File& folder, int mib, const juce::File& startedMarker)
    {
        auto payload = folder.getChildFile ("payload-" + juce::String (mib));
        payload.deleteRecursively();
        payload.getChildFile ("Samples").createDirectory();
        juce::Random random (1234);

        Archive archive;
        const juce::int64 mibBytes = 1 << 20;
        const auto randomBytes = (juce::int64) mib * mibBytes * 905 / 1000;
        const int randomFiles = juce::jmax (1, mib / 16);

        for (int i = 0; i < randomFiles; ++i)
        {
            writeRandom (payload.getChildFile ("Samples/sample" + juce::String (i) + ".raw"), randomBytes / randomFiles, random);
            archive.payloadBytes += randomBytes / randomFiles;
        }

        const auto textBytes = (juce::int64) mib * mibBytes * 36 / 100;
        writeText (payload.getChildFile ("presets.txt"), textBytes, random);
        archive.payloadBytes += textBytes;

        auto script = payload.getChildFile ("install.sh");
        script.replaceWithText ("#!/bin/sh\n: > '" + startedMarker.getFullPathName() + "'\n", false, false, "\n");
        archive.entries = randomFiles + 3;

        archive.file = folder.getChildFile ("bench-" + juce::String (mib) + ".zip");
        archive.file.deleteFile();
        const auto previous = juce::File::getCurrentWorkingDirectory();
        payload.setAsCurrentWorkingDirectory();
        runChild ({ "zip", "-q", "-r", "-6", archive.file.getFullPathName(), "." });
        previous.setAsCurrentWorkingDirectory();
        payload.deleteRecursively();
        return archive;
    }

    struct QuilletResult
    {
        double seconds = 0;
        long peakKiB = 0, baseKiB = 0;
        bool ok = false;
    };

    QuilletResult runQuillet (fakebackend::FakeBackend& backend, const juce::String& token, int productId, const juce::File& startedMarker)
    {
        juce::XmlElement item ("item");
        item.createNewChildElement ("id")->addTextElement (juce::String (productId));
        item.createNewChildElement ("ProductName")->addTextElement ("Bench");
        item.createNewChildElement ("ProductCode")->addTextElement ("QLBN");
        Product::Ptr product (new Product (&item, false));

        startedMarker.deleteFile();
        AppPaths::tempFolder().deleteRecursively();
        backend.clearRequests();

        QuilletResult result;
        ApiManager api;
        ProductsInstallerManager manager (&api);

        result.baseKiB = readStatusKiB ("VmRSS");
        const bool canResetPeak = resetPeakMemory();
        const auto start = Clock::now();
        manager.downloadAndInstallProduct (product.get(), token);

        while (! startedMarker.exists() && secondsSince (start) < 600)
            std::this_thread::sleep_for (std::chrono::microseconds (500));

        result.seconds = secondsSince (start);
        result.ok = startedMarker.exists();
        result.peakKiB = canResetPeak ? readStatusKiB ("VmHWM") : -1;
        return result;
    }
}

int main (int argc, char** argv)
{
    const bench::Options options (argc, argv);

    juce::StringArray sizes;
    sizes.addTokens (options.get ("--sizes", "64,256"), ",", {});
    const int runs = juce::jmax (1, options.getInt ("--runs", 3));
    auto work = juce::File::getCurrentWorkingDirectory().getChildFile (options.get ("--work", "installer-bench-work"));
    work.deleteRecursively();
    work.createDirectory();

    // The program's folders all lie inside the work folder.
    const auto home = work.getChildFile ("home");
    home.getChildFile ("shared").createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::setenv ("QUILLET_SHARED_DIR", home.getChildFile ("shared").getFullPathName().toRawUTF8(), 1);
    ::unsetenv ("XDG_DATA_HOME");
    ::unsetenv ("XDG_CONFIG_HOME");

    juce::MessageManager::getInstance();

    fakebackend::FakeBackend backend;
    if (! backend.isRunning()) { std::fprintf (stderr, "the fake backend did not start\n"); return 1; }
    ::setenv ("QUILLET_BACKEND_URL", backend.getBaseUrl().toRawUTF8(), 1);

    const juce::String token ("bench-token");
    fakebackend::FakeBackend::Account account;
    account.username = "bench";
    account.password = "bench";
    account.token = token;
    backend.addAccount (account);

    const auto marker = work.getChildFile ("installer-started");
    std::printf ("| archive | entries | unpacked | Quillet: link to installer start | curl -o | unzip -q | curl + unzip | Quillet peak RSS (growth) | curl peak RSS | unzip peak RSS |\n");
    std::printf ("|---|---|---|---|---|---|---|---|---|---|\n");

    int productId = 1;

    for (auto& sizeText : sizes)
    {
        const int mib = sizeText.getIntValue();
        const auto archive = makeArchive (work, mib, marker);
        const auto served = "archives/" + archive.file.getFileName();
        backend.addFile (served, archive.file);
        backend.setDownloadLink (productId, { backend.getFileUrl (served), archive.file.getFileName(), "install.sh" });

        std::vector<double> ours, curlTimes, unzipTimes, both;
        long ourPeak = 0, ourBase = 0, curlPeak = 0, unzipPeak = 0;

        for (int run = 0; run < runs; ++run)
        {
            const auto q = runQuillet (backend, token, productId, marker);
            if (! q.ok) { std::fprintf (stderr, "the installer did not start\n"); return 1; }
            ours.push_back (q.seconds);
            ourPeak = std::max (ourPeak, q.peakKiB - q.baseKiB);
            ourBase = q.baseKiB;
            AppPaths::tempFolder().deleteRecursively();

            auto curlFolder = work.getChildFile ("curl");
            curlFolder.deleteRecursively();
            curlFolder.createDirectory();
            const auto downloaded = curlFolder.getChildFile (archive.file.getFileName());
            const auto c = runChild ({ "curl", "-s", "-f", "-o", downloaded.getFullPathName(), backend.getFileUrl (served) });
            const auto u = runChild ({ "unzip", "-q", downloaded.getFullPathName(), "-d", curlFolder.getChildFile ("out").getFullPathName() });
            if (c.exitCode != 0 || u.exitCode != 0) { std::fprintf (stderr, "curl or unzip failed\n"); return 1; }
            curlTimes.push_back (c.seconds);
            unzipTimes.push_back (u.seconds);
            both.push_back (c.seconds + u.seconds);
            curlPeak = std::max (curlPeak, c.peakKiB);
            unzipPeak = std::max (unzipPeak, u.peakKiB);
            curlFolder.deleteRecursively();
        }

        std::printf ("| %.1f MiB | %d | %.1f MiB | %.2f s | %.2f s | %.2f s | %.2f s | %.1f MiB (+%.1f MiB over %.1f MiB) | %.1f MiB | %.1f MiB |\n",
                     (double) archive.file.getSize() / (1 << 20), archive.entries, (double) archive.payloadBytes / (1 << 20),
                     bench::median (ours), bench::median (curlTimes), bench::median (unzipTimes), bench::median (both),
                     (double) (ourBase + ourPeak) / 1024, (double) ourPeak / 1024, (double) ourBase / 1024,
                     (double) curlPeak / 1024, (double) unzipPeak / 1024);
        std::fflush (stdout);

        backend.removeFile (served);
        archive.file.deleteFile();
        ++productId;
    }

    std::printf ("\nMedians of %d runs each, alternating; the installer path includes the link request, the download "
                 "through libcurl, written piece by piece on the installer's thread, the unpacking with every entry's CRC-32 checked, and the start "
                 "of the installer. Peak RSS growth of the installer path is measured in-process (VmHWM after resetting it), "
                 "and includes the fake backend serving the archive in the same process.\n", runs);

    work.deleteRecursively();
    juce::MessageManager::deleteInstance();
    juce::DeletedAtShutdown::deleteAll();
    return 0;
}
