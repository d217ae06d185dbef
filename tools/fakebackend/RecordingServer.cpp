/*
 * Each socket httplib hands over is registered in a set under the mutex, unless disconnectAll has
 * set the flag. It is then served by one process_request call while its ClientConnection is
 * published thread-locally, and finally removed, shut down and closed. disconnectAll shuts down
 * every registered socket, so that blocked reads and writes on other threads return.
 */
#include "RecordingServer.h"

#include <sys/socket.h>
#include <unistd.h>

namespace fakebackend
{

namespace
{
    // A handler runs on the thread that reads its connection: this is how it finds it.
    thread_local ClientConnection* currentConnection = nullptr;
}

ClientConnection* RecordingServer::getCurrentConnection()
{
    return currentConnection;
}

void RecordingServer::disconnectAll()
{
    const std::lock_guard<std::mutex> guard (lock);
    disconnecting = true;

    for (auto fd : sockets)
        ::shutdown (fd, SHUT_RDWR);
}

void RecordingServer::acceptConnections()
{
    const std::lock_guard<std::mutex> guard (lock);
    disconnecting = false;
}

bool RecordingServer::process_and_close_socket (socket_t sock)
{
    auto accepted = false;

    {
        const std::lock_guard<std::mutex> guard (lock);

        if (! disconnecting)
            accepted = sockets.insert (sock).second;
    }

    auto ok = false;

    if (accepted)
    {
        ClientConnection connection (sock);
        currentConnection = &connection;
        auto closed = false;
        ok = process_request (connection, true, closed, nullptr);
        currentConnection = nullptr;

        const std::lock_guard<std::mutex> guard (lock);
        // Removed before the close, under the lock, so disconnectAll never shuts down a descriptor
        // number the system has already reused.
        sockets.erase (sock);
    }

    ::shutdown (sock, SHUT_RDWR);
    ::close (sock);
    return ok;
}

} // namespace fakebackend
