/*
    Installs one large archive from the fake backend on loopback, from the
    link request to the installer's start, side by side in one run with
    curl piped into bsdtar (a download that unpacks as it arrives) and with
    curl alone writing to /dev/null (the download's floor); also the peak
    memory of each. Run it through run-installer-bench.sh, which builds it
    in Release.

        installer_bench [--sizes 256,1024] [--kinds stored,deflated,text] [--runs 3] [--work <folder>]

    Each size is what the archive holds, in MiB: for "stored" and
    "deflated", incompressible sample data (stored as it is, or deflated),
    for "text", text that deflates to about a quarter. The work folder
    (default: a new one beside the current folder) holds the archive and
    every unpacked tree, so all sides write to the same disk; each archive
    is deleted once measured.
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
#include <malloc.h>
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
        bool ok = false;
    };

    std::vector<std::string> toWords (const juce::StringArray& args)
    {
        std::vector<std::string> words;

        for (auto& a : args)
            words.push_back (a.toStdString());

        return words;
    }

    std::vector<char*> toArgv (std::vector<std::string>& words)
    {
        std::vector<char*> argv;

        for (auto& w : words)
            argv.push_back (w.data());

        argv.push_back (nullptr);
        return argv;
    }

    /** Runs programs joined by pipes, each with an argument vector, never
        through a shell, and waits for all of them. Each one's peak memory
        comes from GNU time, which forks it from a small process of its own:
        a child spawned from here would count this process's pages too.
    */
    ChildResult runPipeline (const std::vector<juce::StringArray>& programs)
    {
        const juce::File timeProgram ("/usr/bin/time");
        std::vector<juce::File> peakFiles;
        std::vector<pid_t> pids;
        ChildResult result;
        result.ok = true;
        int previousRead = -1;
        const auto start = Clock::now();

        for (size_t i = 0; i < programs.size(); ++i)
        {
            juce::StringArray args;
            peakFiles.push_back (juce::File::createTempFile ("peak"));

            if (timeProgram.existsAsFile())
                args = { timeProgram.getFullPathName(), "-f", "%M", "-o", peakFiles.back().getFullPathName() };

            args.addArray (programs[i]);
            auto words = toWords (args);
            auto argv = toArgv (words);

            int pipeFds[2] = { -1, -1 };
            const bool last = i + 1 == programs.size();

            if (! last && ::pipe2 (pipeFds, O_CLOEXEC) != 0)
                return {};

            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init (&actions);

            if (previousRead >= 0)
                posix_spawn_file_actions_adddup2 (&actions, previousRead, 0);

            if (! last)
                posix_spawn_file_actions_adddup2 (&actions, pipeFds[1], 1);

            pid_t pid = 0;

            if (posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0)
                pids.push_back (pid);
            else
                result.ok = false;

            posix_spawn_file_actions_destroy (&actions);

            if (previousRead >= 0)
                ::close (previousRead);

            if (! last)
            {
                ::close (pipeFds[1]);
                previousRead = pipeFds[0];
            }
        }

        for (auto pid : pids)
        {
            int status = 0;
            rusage usage {};
            wait4 (pid, &status, 0, &usage);
            result.ok = result.ok && WIFEXITED (status) && WEXITSTATUS (status) == 0;
        }

        result.seconds = secondsSince (start);

        for (auto& f : peakFiles)
        {
            result.peakKiB = std::max (result.peakKiB, (long) f.loadFileAsString().trim().getLargeIntValue());
            f.deleteFile();
        }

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

    // An archive holding `mib` MiB in files of 16 MiB, and the installer
    // script first: incompressible samples stored or deflated, or text.
    Archive makeArchive (const juce::File& folder, const juce::String& kind, int mib, const juce::File& startedMarker)
    {
        auto payload = folder.getChildFile ("payload");
        payload.deleteRecursively();
        payload.createDirectory();
        juce::Random random (1234);

        Archive archive;
        juce::ZipFile::Builder builder;

        auto script = payload.getChildFile ("install.sh");
        script.replaceWithText ("#!/bin/sh\n: > '" + startedMarker.getFullPathName() + "'\n", false, false, "\n");
        builder.addFile (script, 0, "install.sh");

        constexpr juce::int64 fileBytes = 16 << 20;
        const int files = juce::jmax (1, mib / 16);
        const int level = kind == "stored" ? 0 : kind == "deflated" ? 1 : 6;

        for (int i = 0; i < files; ++i)
        {
            auto data = payload.getChildFile ((kind == "text" ? "Presets/presets" : "Samples/sample") + juce::String (i) + ".dat");
            data.getParentDirectory().createDirectory();

            if (kind == "text")
                writeText (data, fileBytes, random);
            else
                writeRandom (data, fileBytes, random);

            archive.payloadBytes += data.getSize();
            builder.addFile (data, level, data.getRelativePathFrom (payload).replaceCharacter ('\\', '/'));
        }

        archive.entries = files + 1;
        archive.file = folder.getChildFile ("bench-" + kind + "-" + juce::String (mib) + ".zip");
        archive.file.deleteFile();

        {
            juce::FileOutputStream out (archive.file);
            builder.writeToStream (out, nullptr);
        }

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
            std::this_thread::sleep_for (std::chrono::microseconds (200));

        result.seconds = secondsSince (start);
        result.ok = startedMarker.exists();
        result.peakKiB = canResetPeak ? readStatusKiB ("VmHWM") : -1;
        return result;
    }

    juce::String mib (double bytes)      { return juce::String (bytes / (1 << 20), 1) + " MiB"; }
    juce::String seconds (double s)      { return juce::String (s, 2) + " s"; }
}

int main (int argc, char** argv)
{
    // Large blocks always mapped, and given back when freed: otherwise the C
    // library keeps the first install's buffers, and every later install's
    // peak growth would be measured from a floor that already holds them.
    mallopt (M_MMAP_THRESHOLD, 128 * 1024);

    const bench::Options options (argc, argv);

    juce::StringArray sizes, kinds;
    sizes.addTokens (options.get ("--sizes", "256,1024"), ",", {});
    kinds.addTokens (options.get ("--kinds", "stored,deflated,text"), ",", {});
    const int runs = juce::jmax (1, options.getInt ("--runs", 3));
    auto work = juce::File::getCurrentWorkingDirectory().getChildFile (options.get ("--work", "installer-bench-work"));
    work.deleteRecursively();
    work.createDirectory();

    // The program's folders all lie inside the work folder.
    bench::useHomeInside (work);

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
    std::printf ("| archive | holds | entries | Quillet: link to installer start | curl \\| bsdtar | curl -o /dev/null "
                 "| Quillet / curl \\| bsdtar | Quillet / curl alone | Quillet peak RSS growth | bsdtar peak RSS |\n");
    std::printf ("|---|---|---|---|---|---|---|---|---|---|\n");

    int productId = 1;

    for (auto& sizeText : sizes)
    {
        for (auto& kind : kinds)
        {
            const auto archive = makeArchive (work, kind, sizeText.getIntValue(), marker);
            const auto served = "archives/" + archive.file.getFileName();
            const auto url = backend.getFileUrl (served);
            backend.addFile (served, archive.file);
            backend.setDownloadLink (productId, { url, archive.file.getFileName(), "install.sh" });

            std::vector<double> ours, piped, floor;
            long ourPeak = 0, tarPeak = 0;
            const auto unpacked = work.getChildFile ("bsdtar");

            for (int run = 0; run < runs; ++run)
            {
                const auto q = runQuillet (backend, token, productId, marker);
                if (! q.ok) { std::fprintf (stderr, "the installer did not start\n"); return 1; }
                ours.push_back (q.seconds);
                ourPeak = std::max (ourPeak, q.peakKiB - q.baseKiB);
                AppPaths::tempFolder().deleteRecursively();

                unpacked.deleteRecursively();
                unpacked.createDirectory();
                const auto p = runPipeline ({ { "curl", "-s", "-f", url }, { "bsdtar", "-x", "-f", "-", "-C", unpacked.getFullPathName() } });
                unpacked.deleteRecursively();

                const auto c = runPipeline ({ { "curl", "-s", "-f", "-o", "/dev/null", url } });
                if (! p.ok || ! c.ok) { std::fprintf (stderr, "curl or bsdtar failed\n"); return 1; }
                piped.push_back (p.seconds);
                floor.push_back (c.seconds);
                tarPeak = std::max (tarPeak, p.peakKiB);
            }

            const auto q = bench::median (ours), p = bench::median (piped), c = bench::median (floor);
            std::printf ("| %s %s | %s | %d | %s | %s | %s | %.2f× | %.2f× | %s | %s |\n",
                         mib ((double) archive.file.getSize()).toRawUTF8(), kind.toRawUTF8(), mib ((double) archive.payloadBytes).toRawUTF8(),
                         archive.entries, seconds (q).toRawUTF8(), seconds (p).toRawUTF8(), seconds (c).toRawUTF8(),
                         q / p, q / c, ("+" + mib (ourPeak * 1024.0)).toRawUTF8(), mib (tarPeak * 1024.0).toRawUTF8());
            std::fflush (stdout);

            backend.removeFile (served);
            archive.file.deleteFile();
            ++productId;
        }
    }

    std::printf ("\nMedians of %d runs each, the three alternating within each run. Quillet: from the link request to the "
                 "installer's first line, unpacking while it downloads, every entry's CRC-32 checked. Its peak RSS growth is "
                 "measured in-process (VmHWM after resetting it) and includes the fake backend serving the archive.\n", runs);

    work.deleteRecursively();
    juce::MessageManager::deleteInstance();
    juce::DeletedAtShutdown::deleteAll();
    return 0;
}
