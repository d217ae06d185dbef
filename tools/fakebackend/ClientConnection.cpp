/*
 * Wraps one accepted client socket as an httplib stream. Reads go through a 4096-byte buffer, and
 * each byte read is also appended to a head string until the blank line that ends the request head
 * shows up or 64 KiB have gathered. When the complete head has no body header, the next read
 * reports end of stream. Every read that needs the socket, and every write, first waits on poll
 * for up to five seconds. After drop, which also shuts the socket both ways, reads and writes fail
 * with -1.
 */
#include "ClientConnection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

namespace fakebackend
{

namespace
{
    constexpr int socketTimeoutMs = 5000;
    constexpr size_t maxHeadBytes = 64 * 1024;

    // Only IPv4 addresses are described: for any other family, or a failed call, ip is left as it
    // was and port stays -1.
    void describe (int fd, bool remote, std::string& ip, int& port)
    {
        sockaddr_storage address {};
        socklen_t length = sizeof (address);
        port = -1;

        const auto result = remote ? ::getpeername (fd, reinterpret_cast<sockaddr*> (&address), &length)
                                   : ::getsockname (fd, reinterpret_cast<sockaddr*> (&address), &length);

        if (result != 0 || address.ss_family != AF_INET)
            return;

        const auto& v4 = reinterpret_cast<const sockaddr_in&> (address);
        char text[INET_ADDRSTRLEN] {};
        ::inet_ntop (AF_INET, &v4.sin_addr, text, sizeof (text));
        ip = text;
        port = ntohs (v4.sin_port);
    }
}

ClientConnection::ClientConnection (int socketToUse) : fd (socketToUse) {}

// Bytes still in the buffer count as readable without polling.
bool ClientConnection::is_readable() const   { return position < available || waitFor (POLLIN); }
bool ClientConnection::is_writable() const   { return ! dropped && waitFor (POLLOUT); }

ssize_t ClientConnection::read (char* destination, size_t size)
{
    if (dropped)
        return -1;

    // After a head that announces no body, each later read returns 0 as the end of the stream.
    if (endsWithHead)
        return 0;

    if (position == available)
    {
        if (! waitFor (POLLIN))
            return -1;

        // recv returns 0 on an orderly close and a negative value on error, both passed back
        // unchanged.
        const auto received = ::recv (fd, buffer, sizeof (buffer), 0);

        if (received <= 0)
            return received;

        position = 0;
        available = (size_t) received;
    }

    // With 4096 bytes buffered, a read of 100 copies 100 and leaves the position at 100.
    const auto count = std::min (size, available - position);
    std::memcpy (destination, buffer + position, count);
    rememberHead (buffer + position, count);
    position += count;
    return (ssize_t) count;
}

ssize_t ClientConnection::write (const char* source, size_t size)
{
    if (dropped || ! waitFor (POLLOUT))
        return -1;

    // MSG_NOSIGNAL makes a write to a closed peer return an error instead of raising SIGPIPE.
    return ::send (fd, source, size, MSG_NOSIGNAL);
}

void ClientConnection::get_remote_ip_and_port (std::string& ip, int& port) const  { describe (fd, true, ip, port); }
void ClientConnection::get_local_ip_and_port (std::string& ip, int& port) const   { describe (fd, false, ip, port); }

void ClientConnection::drop()
{
    dropped = true;
    ::shutdown (fd, SHUT_RDWR);
}

std::string ClientConnection::getHead() const
{
    // The blank line is left out; until it arrives, all remembered text is returned.
    const auto end = head.find ("\r\n\r\n");
    return end == std::string::npos ? head : head.substr (0, end);
}

bool ClientConnection::waitFor (short events) const
{
    pollfd entry { fd, events, 0 };
    // A hang-up or an error also counts as ready, so that the next recv or send reports it; a
    // timeout gives false.
    return ::poll (&entry, 1, socketTimeoutMs) > 0 && (entry.revents & (events | POLLHUP | POLLERR)) != 0;
}

void ClientConnection::rememberHead (const char* data, size_t size)
{
    if (headComplete)
        return;

    // The search starts 3 bytes before the old end, so a terminator split across reads is found,
    // as when one read ends in "\r\n\r" and the next begins with "\n".
    const auto searchFrom = head.size() >= 3 ? head.size() - 3 : 0;
    head.append (data, size);
    const auto end = head.find ("\r\n\r\n", searchFrom);
    // Past 64 KiB remembering stops; endsWithHead stays false, so any body is read as usual.
    headComplete = end != std::string::npos || head.size() > maxHeadBytes;
    endsWithHead = end != std::string::npos && ! announcesBody (head.substr (0, end));
}

bool ClientConnection::announcesBody (const std::string& completeHead)
{
    const auto isNamed = [] (std::string_view line, std::string_view name)
    {
        // The name must be followed at once by a colon, in any letter case: "Content-Length: 5"
        // matches, while "Content-Length : 5" does not.
        return line.size() > name.size() && line[name.size()] == ':'
            && std::equal (name.begin(), name.end(), line.begin(),
                           [] (char a, char b) { return std::tolower ((unsigned char) a) == std::tolower ((unsigned char) b); });
    };

    const std::string_view text (completeHead);

    // Lines start after the first CRLF, which skips the request line.
    for (auto start = text.find ("\r\n"); start != std::string_view::npos;)
    {
        start += 2;
        const auto end = text.find ("\r\n", start);
        const auto line = text.substr (start, end == std::string_view::npos ? std::string_view::npos : end - start);

        if (isNamed (line, "content-length") || isNamed (line, "transfer-encoding"))
            return true;

        // When the last line has no CRLF after it, end is npos and the loop ends.
        start = end;
    }

    return false;
}

} // namespace fakebackend
