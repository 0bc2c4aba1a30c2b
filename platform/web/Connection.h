#pragma once
// One accepted connection of the listener, in Beast's shape: it reads a request, hands it to the
// handler, writes the answer, and reads the next one while the connection is kept alive.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>

class RequestHandler;
class Connection;

// The connections of one worker, so that a shut-down can reach them. A connection enters from its
// worker's thread and may leave from another (its last owner can be an event answered elsewhere).
struct LiveConnections {
    std::mutex mutex;
    std::unordered_map<Connection*, std::weak_ptr<Connection>> all;
    std::atomic<bool> draining{false};
};

// Serves a connection accepted on `io`'s thread until it closes.
void serveConnection(boost::asio::ip::tcp::socket socket, boost::asio::io_context& io, RequestHandler& handler,
                     LiveConnections& live);
// The server is shutting down (`live.draining` is set): an idle connection closes now; one in the
// middle of an exchange finishes it, and its answer says the connection closes. On `live`'s thread.
void drainConnections(LiveConnections& live);
