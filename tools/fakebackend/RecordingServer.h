/*
    httplib's server with its connection handling replaced: one request per
    connection, read through a ClientConnection that the request's handler
    can reach, and every open connection cut loose when the server stops,
    so that stopping never waits for a slow client. The same server can
    listen again after it has stopped.
*/
#pragma once

#include "ClientConnection.h"

#include <mutex>
#include <set>

namespace fakebackend
{

class RecordingServer final : public httplib::Server
{
public:
    RecordingServer() = default;

    /** The connection whose request the calling thread is handling, or nullptr. */
    static ClientConnection* getCurrentConnection();

    /** Shuts every open connection down and refuses new ones; call before stop(). */
    void disconnectAll();

    /** Undoes disconnectAll(); call before listening again. */
    void acceptConnections();

private:
    bool process_and_close_socket (socket_t sock) override;

    std::mutex lock;
    std::set<int> sockets;
    bool disconnecting = false;
};

} // namespace fakebackend
