/*
    The connection to one client of the fake backend.

    httplib's own socket stream keeps no copy of what it reads, and its
    parsed headers are sorted by name: this stream remembers the request
    head as it came, so that the order of the header lines on the wire can
    be checked. It can also drop the connection without an answer.

    A request whose head announces no body, neither by its length nor in
    chunks, has none (RFC 9112, 6.3): the stream ends after such a head.
    httplib would otherwise read a body until the client closes, so that a
    POST without one ("curl -X POST") waited for the read timeout and was
    answered 400.
*/
#pragma once

#include <httplib.h>

#include <atomic>
#include <string>

namespace fakebackend
{

class ClientConnection final : public httplib::Stream
{
public:
    explicit ClientConnection (int socketToUse);

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read (char* destination, size_t size) override;
    ssize_t write (const char* source, size_t size) override;
    void get_remote_ip_and_port (std::string& ip, int& port) const override;
    void get_local_ip_and_port (std::string& ip, int& port) const override;
    socket_t socket() const override   { return fd; }

    /** Ends the connection at once, with nothing sent. */
    void drop();

    /** The request line and the header lines, as they came. */
    std::string getHead() const;

private:
    bool waitFor (short events) const;
    void rememberHead (const char* data, size_t size);
    static bool announcesBody (const std::string& completeHead);

    int fd;
    char buffer[4096];
    size_t position = 0, available = 0;
    std::string head;
    bool headComplete = false;
    bool endsWithHead = false;
    std::atomic<bool> dropped { false };
};

} // namespace fakebackend
