/*
    The connection to one client of the fake backend.

    httplib's own socket stream keeps no copy of what it reads, and its
    parsed headers are sorted by name: this stream remembers the request
    head as it came, so that the order of the header lines on the wire can
    be checked. It can also drop the connection without an answer.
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

    int fd;
    char buffer[4096];
    size_t position = 0, available = 0;
    std::string head;
    bool headComplete = false;
    std::atomic<bool> dropped { false };
};

} // namespace fakebackend
