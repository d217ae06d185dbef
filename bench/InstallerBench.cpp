/*
    Installs archives from the fake backend on loopback, from the link
    request to the installer's start, side by side in one run with curl
    piped into bsdtar (a download that unpacks as it arrives) and with curl
    alone writing to /dev/null (the download's floor); also the peak memory
    of each. Run it through run-installer-bench.sh, which builds it in
    Release.

        installer_bench [--sizes 256,1024] [--kinds stored,deflated,text,files]
                        [--files 5000] [--file-kib 16] [--ranges yes,no] [--deep 10]
                        [--runs 7] [--hostile] [--work <folder>]

    Each size is what the archive holds, in MiB, for the kinds "stored" and
    "deflated" (incompressible sample data, stored as it is or deflated) and
    "text" (text that deflates to about a quarter), in files of 16 MiB. The
    kind "files" is --files stored files of --file-kib KiB each, in folders
    of 100, whatever the sizes. Every archive starts with the installer
    script.

    For each archive, every round runs, one after the other: Quillet with
    each of --ranges ("yes": the server answers range requests; "no": it
    sends the whole archive, which is then unpacked from its file), Quillet
    with its folders --deep levels further down (when given), curl | bsdtar
    and curl -o /dev/null. The figures are the medians over the rounds.

    --hostile measures instead how long an archive with an entry named
    "a/a/.../b" (32 767 components) takes to be refused, and how long a
    download of an archive with four such entries takes to end when it is
    cancelled while its entries are checked.

    The work folder (default: a new one beside the current folder) holds the
    archive and every unpacked tree, so all sides write to the same disk;
    each archive is deleted once measured.
*/
#include "ApiManager.h"
#include "BenchSupport.h"
#include "CV_Constants.h"
#include "FakeBackend.h"
#include "Product.h"
#include "ProductsInstallerManager.h"

#include <algorithm>
#include <atomic>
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
#include <zlib.h>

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

    void fillRandom (juce::HeapBlock<juce::int64>& block, int count, juce::Random& random)
    {
        for (int i = 0; i < count; ++i)
            block[i] = random.nextInt64();
    }

    void writeRandom (const juce::File& file, juce::int64 bytes, juce::Random& random)
    {
        juce::FileOutputStream out (file);
        out.setPosition (0);
        out.truncate();
        juce::HeapBlock<juce::int64> block (1 << 17);

        for (juce::int64 written = 0; written < bytes;)
        {
            fillRandom (block, 1 << 17, random);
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

    juce::String installerText (const juce::File& startedMarker)
    {
        return "#!/bin/sh\n: > '" + startedMarker.getFullPathName() + "'\n";
    }

    struct Archive
    {
        juce::File file;
        juce::int64 payloadBytes = 0;
        int entries = 0;
        juce::String kind;
    };

    // An archive holding `mib` MiB in files of 16 MiB, and the installer
    // script first: incompressible samples stored or deflated, or text.
    Archive makeLargeFileArchive (const juce::File& folder, const juce::String& kind, int mib, const juce::File& startedMarker)
    {
        auto payload = folder.getChildFile ("payload");
        payload.deleteRecursively();
        payload.createDirectory();
        juce::Random random (1234);

        Archive archive;
        archive.kind = kind;
        juce::ZipFile::Builder builder;

        auto script = payload.getChildFile ("install.sh");
        script.replaceWithText (installerText (startedMarker), false, false, "\n");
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

    //==============================================================================
    /* Writes a ZIP archive of stored entries straight to a file, one entry at
       a time, with the Unix modes recorded: no copy of the data is held, so
       that the archive's making leaves nothing in this process's memory.
    */
    class StoredZipWriter
    {
    public:
        explicit StoredZipWriter (const juce::File& file) : out (file)
        {
            out.setPosition (0);
            out.truncate();
        }

        void add (const juce::String& name, const void* data, size_t size, juce::uint32 mode = 0100644)
        {
            const auto crc = (juce::uint32) crc32_z (0, static_cast<const Bytef*> (data), size);
            const auto offset = (juce::uint32) out.getPosition();
            const auto utf8 = name.toStdString();

            header (out, 0x04034b50, false, crc, (juce::uint32) size, utf8);
            out.write (data, size);
            header (directory, 0x02014b50, true, crc, (juce::uint32) size, utf8, mode, offset);
            ++count;
        }

        bool close()
        {
            const auto start = (juce::uint32) out.getPosition();
            out << directory.getMemoryBlock();
            out.writeInt (0x06054b50);
            out.writeShort (0);
            out.writeShort (0);
            out.writeShort ((short) count);
            out.writeShort ((short) count);
            out.writeInt ((int) directory.getDataSize());
            out.writeInt ((int) start);
            out.writeShort (0);
            out.flush();
            return out.getStatus().wasOk();
        }

    private:
        static void header (juce::OutputStream& target, juce::uint32 signature, bool central, juce::uint32 crc,
                            juce::uint32 size, const std::string& name, juce::uint32 mode = 0, juce::uint32 offset = 0)
        {
            target.writeInt ((int) signature);

            if (central)
                target.writeShort ((short) ((3 << 8) | 20));    // made on Unix: the mode counts

            target.writeShort (20);
            target.writeShort ((short) (1 << 11));              // UTF-8 names
            target.writeShort (0);                              // stored
            target.writeShort (0);
            target.writeShort (0x21);
            target.writeInt ((int) crc);
            target.writeInt ((int) size);
            target.writeInt ((int) size);
            target.writeShort ((short) name.size());
            target.writeShort (0);

            if (central)
            {
                target.writeShort (0);
                target.writeShort (0);
                target.writeShort (0);
                target.writeInt ((int) (mode << 16));
                target.writeInt ((int) offset);
            }

            target.write (name.data(), name.size());
        }

        juce::FileOutputStream out;
        juce::MemoryOutputStream directory;
        int count = 0;
    };

    // The installer script, then `files` stored files of `kib` KiB of
    // incompressible data, in folders of 100: a sample library.
    Archive makeSmallFileArchive (const juce::File& folder, int files, int kib, const juce::File& startedMarker)
    {
        Archive archive;
        archive.kind = "files";
        archive.file = folder.getChildFile ("bench-files-" + juce::String (files) + ".zip");
        archive.file.deleteFile();

        StoredZipWriter zip (archive.file);
        const auto script = installerText (startedMarker);
        zip.add ("install.sh", script.toRawUTF8(), script.getNumBytesAsUTF8(), 0100755);

        const int words = kib * 1024 / 8;
        juce::HeapBlock<juce::int64> block ((size_t) words);
        juce::Random random (1234);

        for (int i = 0; i < files; ++i)
        {
            fillRandom (block, words, random);
            zip.add ("Samples/Group" + juce::String (i / 100).paddedLeft ('0', 3) + "/sample" + juce::String (i).paddedLeft ('0', 5) + ".wav",
                     block, (size_t) words * 8);
            archive.payloadBytes += words * 8;
        }

        zip.close();
        archive.entries = files + 1;
        return archive;
    }

    // The installer script, then `count` entries named a/a/.../a/bN with
    // 32 767 components each: the longest name a ZIP archive can hold.
    Archive makeHostileArchive (const juce::File& folder, int count, const juce::File& startedMarker)
    {
        Archive archive;
        archive.kind = "hostile";
        archive.file = folder.getChildFile ("bench-hostile-" + juce::String (count) + ".zip");
        archive.file.deleteFile();

        StoredZipWriter zip (archive.file);
        const auto script = installerText (startedMarker);
        zip.add ("install.sh", script.toRawUTF8(), script.getNumBytesAsUTF8(), 0100755);

        for (int i = 0; i < count; ++i)
            zip.add (juce::String::repeatedString ("a/", 32766) + "b" + juce::String (i), "x", 1);

        zip.close();
        archive.entries = count + 1;
        return archive;
    }

    //==============================================================================
    /** Records when the install ends without an installer, and when the
        download has started. Called on the download threads.
    */
    struct EndListener : public ProductsInstallerManager::Listener
    {
        void downloadStarted (Product*) override           { started = true; }
        void installationFinished (Product*) override      { finished = true; }
        void downloadCancelled (Product*) override         { cancelled = true; }

        std::atomic<bool> started { false }, finished { false }, cancelled { false };
    };

    Product::Ptr benchProduct (int productId)
    {
        juce::XmlElement item ("item");
        item.createNewChildElement ("id")->addTextElement (juce::String (productId));
        item.createNewChildElement ("ProductName")->addTextElement ("Bench");
        item.createNewChildElement ("ProductCode")->addTextElement ("QLBN");
        return new Product (&item, false);
    }

    struct QuilletResult
    {
        double seconds = 0;
        long peakKiB = 0, baseKiB = 0;
        bool ok = false;
    };

    QuilletResult runQuillet (const juce::String& token, int productId, const juce::File& startedMarker)
    {
        auto product = benchProduct (productId);

        startedMarker.deleteFile();
        AppPaths::tempFolder().deleteRecursively();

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

        // The unpacked folder goes once the installer has ended: not timed,
        // but over before the next side starts. (Code from before that
        // change leaves it, to be deleted by the caller.)
        const auto ended = Clock::now();

        while (AppPaths::tempFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories) > 0 && secondsSince (ended) < 5)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));

        return result;
    }

    // Deletes what a side wrote and lets the disk write back what is still
    // pending, so that the next side does not pay for it: writing a large
    // tree just after deleting another can take ten times as long.
    void deleteAndSettle (const juce::File& folder)
    {
        folder.deleteRecursively();
        ::sync();
    }

    juce::String mib (double bytes)      { return juce::String (bytes / (1 << 20), 1) + " MiB"; }
    juce::String seconds (double s)      { return juce::String (s, 3) + " s"; }

    //==============================================================================
    /** One way of running Quillet on each archive. */
    struct Variant
    {
        juce::String name;
        bool ranges = true;
        juce::File home;      // the work folder that holds the program's folders
    };

    struct Bench
    {
        fakebackend::FakeBackend& backend;
        juce::String token;
        juce::File work, marker;
        int runs = 7;

        bool measure (const Archive& archive, const std::vector<Variant>& variants, int productId)
        {
            const auto served = "archives/" + archive.file.getFileName();
            const auto url = backend.getFileUrl (served);
            backend.addFile (served, archive.file);
            backend.setDownloadLink (productId, { url, archive.file.getFileName(), "install.sh" });

            std::vector<std::vector<double>> ours (variants.size());
            std::vector<long> ourPeaks (variants.size());
            std::vector<double> piped, floor;
            long tarPeak = 0;
            const auto unpacked = work.getChildFile ("bsdtar");

            for (int run = 0; run < runs; ++run)
            {
                for (size_t v = 0; v < variants.size(); ++v)
                {
                    bench::useHomeInside (variants[v].home);

                    if (variants[v].ranges)
                        backend.clearFault ("/files/" + served);
                    else
                        backend.setFault ("/files/" + served, fakebackend::Fault::noRangeSupport());

                    const auto q = runQuillet (token, productId, marker);
                    if (! q.ok) { std::fprintf (stderr, "the installer did not start\n"); return false; }
                    ours[v].push_back (q.seconds);
                    ourPeaks[v] = std::max (ourPeaks[v], q.peakKiB - q.baseKiB);
                    deleteAndSettle (AppPaths::tempFolder());
                }

                unpacked.createDirectory();
                const auto p = runPipeline ({ { "curl", "-s", "-f", url }, { "bsdtar", "-x", "-f", "-", "-C", unpacked.getFullPathName() } });
                deleteAndSettle (unpacked);

                const auto c = runPipeline ({ { "curl", "-s", "-f", "-o", "/dev/null", url } });
                if (! p.ok || ! c.ok) { std::fprintf (stderr, "curl or bsdtar failed\n"); return false; }
                piped.push_back (p.seconds);
                floor.push_back (c.seconds);
                tarPeak = std::max (tarPeak, p.peakKiB);
            }

            const auto p = bench::median (piped), c = bench::median (floor);

            for (size_t v = 0; v < variants.size(); ++v)
            {
                const auto q = bench::median (ours[v]);
                std::printf ("| %s %s | %s | %d | %s | %s | %s | %s | %.2f× | %.2f× | %s | %s |\n",
                             mib ((double) archive.file.getSize()).toRawUTF8(), archive.kind.toRawUTF8(),
                             mib ((double) archive.payloadBytes).toRawUTF8(), archive.entries, variants[v].name.toRawUTF8(),
                             seconds (q).toRawUTF8(), seconds (p).toRawUTF8(), seconds (c).toRawUTF8(),
                             q / p, q / c, ("+" + mib (ourPeaks[v] * 1024.0)).toRawUTF8(), mib (tarPeak * 1024.0).toRawUTF8());
            }

            std::fflush (stdout);
            backend.removeFile (served);
            backend.clearFault ("/files/" + served);
            return true;
        }

        void serve (const Archive& archive, int productId)
        {
            const auto served = "archives/" + archive.file.getFileName();
            backend.addFile (served, archive.file);
            backend.setDownloadLink (productId, { backend.getFileUrl (served), archive.file.getFileName(), "install.sh" });
        }

        // From the request to the install's end without an installer.
        double timeRefusal (int productId)
        {
            auto product = benchProduct (productId);
            ApiManager api;
            ProductsInstallerManager manager (&api);
            EndListener listener;
            manager.addListener (&listener);

            const auto start = Clock::now();
            manager.downloadAndInstallProduct (product.get(), token);

            while (! listener.finished && secondsSince (start) < 600)
                std::this_thread::sleep_for (std::chrono::microseconds (200));

            const auto taken = listener.finished ? secondsSince (start) : -1.0;
            manager.removeListener (&listener);
            return taken;
        }

        // Cancels the download once its last 512 KiB have come, while its
        // entries are checked (0.3 s after it has started: on loopback the
        // end arrives within milliseconds), then destroys the manager, as
        // quitting does: from the cancellation to the end of the destruction,
        // which waits for the thread.
        double timeCancel (int productId)
        {
            auto product = benchProduct (productId);
            auto api = std::make_unique<ApiManager>();
            auto manager = std::make_unique<ProductsInstallerManager> (api.get());
            EndListener listener;
            manager->addListener (&listener);
            manager->downloadAndInstallProduct (product.get(), token);

            const auto begun = Clock::now();

            while (! listener.started && secondsSince (begun) < 60)
                std::this_thread::sleep_for (std::chrono::microseconds (100));

            std::this_thread::sleep_for (std::chrono::milliseconds (300));
            const auto start = Clock::now();
            manager->cancelDownload (product.get());
            manager->removeListener (&listener);
            manager.reset();
            return secondsSince (start);
        }

        void measureHostile (int productId)
        {
            bench::useHomeInside (work);
            const auto one = makeHostileArchive (work, 1, marker);
            serve (one, productId);

            std::vector<double> refusals;

            for (int run = 0; run < runs; ++run)
                refusals.push_back (timeRefusal (productId));

            const auto four = makeHostileArchive (work, 4, marker);
            serve (four, productId + 1);
            std::vector<double> cancels;

            for (int run = 0; run < runs; ++run)
                cancels.push_back (timeCancel (productId + 1));

            std::printf ("| case | median | slowest |\n|---|---|---|\n");
            std::printf ("| one entry of 32 767 components: link request to the install's end | %.3f s | %.3f s |\n",
                         bench::median (refusals), *std::max_element (refusals.begin(), refusals.end()));
            std::printf ("| four such entries, cancelled while checked: cancellation to the thread's end | %.3f s | %.3f s |\n",
                         bench::median (cancels), *std::max_element (cancels.begin(), cancels.end()));
            std::printf ("\n%d runs each; the installer never started: %s\n", runs, marker.exists() ? "no, it did" : "yes");
            one.file.deleteFile();
            four.file.deleteFile();
        }
    };
}

int main (int argc, char** argv)
{
    // Large blocks always mapped, and given back when freed: otherwise the C
    // library keeps the first install's buffers, and every later install's
    // peak growth would be measured from a floor that already holds them.
    mallopt (M_MMAP_THRESHOLD, 128 * 1024);

    const bench::Options options (argc, argv);
    bool hostile = false;

    for (int i = 1; i < argc; ++i)
        hostile = hostile || juce::String (argv[i]) == "--hostile";

    juce::StringArray sizes, kinds, ranges;
    sizes.addTokens (options.get ("--sizes", "256,1024"), ",", {});
    kinds.addTokens (options.get ("--kinds", "stored,deflated,text,files"), ",", {});
    ranges.addTokens (options.get ("--ranges", "yes,no"), ",", {});
    const int files = juce::jmax (1, options.getInt ("--files", 5000));
    const int fileKiB = juce::jmax (1, options.getInt ("--file-kib", 16));
    const int deep = juce::jmax (0, options.getInt ("--deep", 0));
    auto work = juce::File::getCurrentWorkingDirectory().getChildFile (options.get ("--work", "installer-bench-work"));
    work.deleteRecursively();
    work.createDirectory();

    // The program's folders all lie inside the work folder.
    bench::useHomeInside (work);

    juce::MessageManager::getInstance();

    fakebackend::FakeBackend backend;
    if (! backend.isRunning()) { std::fprintf (stderr, "the fake backend did not start\n"); return 1; }
    ::setenv ("QUILLET_BACKEND_URL", backend.getBaseUrl().toRawUTF8(), 1);

    Bench runner { backend, "bench-token", work, work.getChildFile ("installer-started") };
    runner.runs = juce::jmax (1, options.getInt ("--runs", 7));

    fakebackend::FakeBackend::Account account;
    account.username = "bench";
    account.password = "bench";
    account.token = runner.token;
    backend.addAccount (account);

    if (hostile)
    {
        runner.measureHostile (1);
        work.deleteRecursively();
        juce::MessageManager::deleteInstance();
        juce::DeletedAtShutdown::deleteAll();
        return 0;
    }

    std::vector<Variant> variants;

    for (auto& r : ranges)
        variants.push_back ({ r == "no" ? "whole archive (no Range)" : "Range requests", r != "no", work });

    if (deep > 0)
    {
        auto deepWork = work;

        for (int level = 1; level <= deep; ++level)
            deepWork = deepWork.getChildFile ("level" + juce::String (level));

        variants.push_back ({ "Range requests, folders " + juce::String (deep) + " levels deeper", true, deepWork });
    }

    std::printf ("| archive | holds | entries | Quillet | Quillet: link to installer start | curl \\| bsdtar | curl -o /dev/null "
                 "| Quillet / curl \\| bsdtar | Quillet / curl alone | Quillet peak RSS growth | bsdtar peak RSS |\n");
    std::printf ("|---|---|---|---|---|---|---|---|---|---|---|\n");

    int productId = 1;

    for (auto& kind : kinds)
    {
        const auto kindSizes = kind == "files" ? juce::StringArray ("0") : sizes;

        for (auto& sizeText : kindSizes)
        {
            bench::useHomeInside (work);
            const auto archive = kind == "files" ? makeSmallFileArchive (work, files, fileKiB, runner.marker)
                                                 : makeLargeFileArchive (work, kind, sizeText.getIntValue(), runner.marker);

            if (! runner.measure (archive, variants, productId++))
                return 1;

            archive.file.deleteFile();
        }
    }

    std::printf ("\nMedians of %d rounds, the sides taking turns within each round. Quillet: from the link request to the "
                 "installer's first line, every entry's CRC-32 checked. Its peak RSS growth is measured in-process (VmHWM "
                 "after resetting it) and includes the fake backend serving the archive.\n", runner.runs);

    work.deleteRecursively();
    juce::MessageManager::deleteInstance();
    juce::DeletedAtShutdown::deleteAll();
    return 0;
}
