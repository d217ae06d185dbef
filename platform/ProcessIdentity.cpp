#include "ProcessIdentity.h"
#include "RegularFileReader.h"

#include <atomic>
#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

namespace platform
{

namespace
{
    enum class Read { ok, missing, failed };

    /** Reads a small file of /proc whole; missing when it is not there, as
        for a process that has ended (one that ends while its file is read
        says ESRCH).
    */
    Read readProcFile (const char* path, std::string& text)
    {
        const auto result = RegularFileReader::readFile (juce::File (path), 4096, RegularFileReader::Links::refuse);

        if (! result.wasRead())
            return result.failure == RegularFileReader::Result::Failure::missing || result.error == ESRCH ? Read::missing
                                                                                                           : Read::failed;

        text.assign (static_cast<const char*> (result.bytes.getData()), result.bytes.getSize());
        return Read::ok;
    }

    bool isDecimal (const std::string& word)
    {
        // 19 digits at most: every such number fits in 64 bits.
        if (word.empty() || word.size() > 19 || (word.size() > 1 && word[0] == '0'))
            return false;

        for (auto c : word)
            if (c < '0' || c > '9')
                return false;

        return true;
    }

    bool isBootId (const juce::String& text)
    {
        // 8-4-4-4-12 lower-case hex digits, as the kernel writes it.
        if (text.length() != 36)
            return false;

        for (int i = 0; i < 36; ++i)
        {
            const auto c = text[i];
            const auto dash = i == 8 || i == 13 || i == 18 || i == 23;

            if (dash ? c != '-' : ! ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
                return false;
        }

        return true;
    }

    /** The id of this start of the machine; empty when it cannot be read. It
        stays what it is for as long as this process runs, so it is read
        once, when first it can be: a look that lacks descriptors later
        still knows it, and fails, if at all, at the process's own file.
    */
    juce::String readBootId()
    {
        static std::mutex lock;
        static juce::String known;              // written once, under the lock, before isKnown is set
        static std::atomic<bool> isKnown { false };

        if (isKnown.load (std::memory_order_acquire))
            return known;

        const std::lock_guard<std::mutex> l (lock);

        if (isKnown.load (std::memory_order_acquire))
            return known;

        std::string text;

        if (readProcFile ("/proc/sys/kernel/random/boot_id", text) != Read::ok)
            return {};

        const auto id = juce::String (text).trim();

        if (! isBootId (id))
            return {};

        known = id;
        isKnown.store (true, std::memory_order_release);
        return known;
    }

    struct Stat
    {
        char state = 0;
        unsigned long long startTime = 0;
    };

    /** What /proc/<id>/stat says of the process's state and start time. The
        name in parentheses (field 2) may hold blanks and parentheses of its
        own: the fields are counted from the last ')'.
    */
    Read readStat (pid_t processId, Stat& stat)
    {
        const auto path = "/proc/" + std::to_string (processId) + "/stat";
        std::string text;

        if (const auto read = readProcFile (path.c_str(), text); read != Read::ok)
            return read;

        const auto nameEnd = text.rfind (')');

        if (nameEnd == std::string::npos)
            return Read::failed;

        // Field 3 (the state) is the first after the name, field 22 (the
        // start time) the twentieth.
        std::vector<std::string> fields;
        size_t at = nameEnd + 1;

        while (fields.size() < 20 && at < text.size())
        {
            while (at < text.size() && text[at] == ' ')
                ++at;

            const auto end = text.find_first_of (" \n", at);
            fields.push_back (text.substr (at, end == std::string::npos ? std::string::npos : end - at));
            at = end == std::string::npos ? text.size() : end;
        }

        if (fields.size() < 20 || fields[0].size() != 1 || ! isDecimal (fields[19]))
            return Read::failed;

        stat.state = fields[0][0];
        stat.startTime = std::stoull (fields[19]);
        return Read::ok;
    }
}

std::optional<ProcessIdentity> ProcessIdentity::of (pid_t processId)
{
    Stat stat;
    const auto bootId = readBootId();

    if (processId <= 0 || bootId.isEmpty() || readStat (processId, stat) != Read::ok)
        return std::nullopt;

    return ProcessIdentity (processId, stat.startTime, bootId);
}

ProcessIdentity::Liveness ProcessIdentity::getLiveness() const
{
    const auto currentBoot = readBootId();

    if (currentBoot.isEmpty())
        return Liveness::unknown;

    // Ids and start times count again from each start of the machine.
    if (currentBoot != bootId)
        return Liveness::ended;

    Stat stat;

    switch (readStat (processId, stat))
    {
        case Read::missing:     return Liveness::ended;
        case Read::failed:      return Liveness::unknown;
        case Read::ok:          break;
    }

    // A zombie ('Z', or 'X' on its way out) has ended: only its parent's
    // wait is still to come.
    if (stat.startTime != startTime || stat.state == 'Z' || stat.state == 'X')
        return Liveness::ended;

    return Liveness::running;
}

juce::String ProcessIdentity::toText() const
{
    return juce::String ((juce::int64) processId) + " " + juce::String ((juce::uint64) startTime) + " " + bootId;
}

std::optional<ProcessIdentity> ProcessIdentity::fromText (const juce::String& text)
{
    const auto words = juce::StringArray::fromTokens (text, " ", {});

    if (words.size() != 3)
        return std::nullopt;

    const auto id = words[0].toStdString();
    const auto start = words[1].toStdString();

    if (! isDecimal (id) || id.size() > 9 || ! isDecimal (start) || ! isBootId (words[2]))
        return std::nullopt;

    const ProcessIdentity read ((pid_t) std::stol (id), std::stoull (start), words[2]);

    // Only the text that it writes: no blank more or less.
    if (read.processId <= 0 || read.toText() != text)
        return std::nullopt;

    return read;
}

bool ProcessIdentity::operator== (const ProcessIdentity& other) const noexcept
{
    return processId == other.processId && startTime == other.startTime && bootId == other.bootId;
}

} // namespace platform
