#include "platform/web/HttpServer.h"

#include "platform/Limits.h"
#include "platform/web/Connection.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>

#include <condition_variable>
#include <mutex>

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

struct HttpServer::Worker {
    // Before the io_context: the connections that its handlers still hold when a drain is cut
    // short die with it, and each leaves this table as it goes.
    LiveConnections live;
    asio::io_context io{1};
    tcp::acceptor acceptor{io};
    asio::steady_timer acceptPause{io};
    RequestHandler* handler = nullptr;

    std::mutex doneMutex;
    std::condition_variable doneWake;
    bool done = false;

    void accept() {
        acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
            if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
            if (outOfDescriptors(ec)) return pauseAccepting();
            if (!ec) {
                socket.set_option(tcp::no_delay(true), ec);
                serveConnection(std::move(socket), io, *handler, live);
            }
            accept();
        });
    }

    static bool outOfDescriptors(beast::error_code ec) {
        return ec == asio::error::no_descriptors || ec == beast::error_code(ENFILE, beast::system_category()) ||
               ec == asio::error::no_buffer_space || ec == asio::error::no_memory;
    }

    // The refused connection stays in the backlog and keeps the acceptor readable: trying again
    // at once would spin. It is taken after the pause, once a descriptor is free again.
    void pauseAccepting() {
        acceptPause.expires_after(limits::acceptPause);
        acceptPause.async_wait([this](beast::error_code ec) {
            if (!ec && acceptor.is_open()) accept();
        });
    }

    void drain() {
        live.draining = true;
        asio::post(io, [this] {
            beast::error_code ignored;
            acceptor.close(ignored);
            acceptPause.cancel();
            drainConnections(live);
        });
    }
};

HttpServer::HttpServer(unsigned threads) {
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < threads; ++i) workers_.push_back(std::make_unique<Worker>());
}

HttpServer::~HttpServer() { stop(); }

std::string HttpServer::open(std::uint16_t port) {
    tcp::endpoint ep(asio::ip::address_v4::any(), port);
    beast::error_code ec;
    // A probe without SO_REUSEPORT: another process on the port makes it fail, where the shared
    // acceptors below would silently join that process's group.
    {
        tcp::acceptor probe(workers_[0]->io);
        probe.open(ep.protocol(), ec);
        if (!ec) probe.set_option(asio::socket_base::reuse_address(true), ec);
        if (!ec) probe.bind(ep, ec);
        if (ec) return ec.message();
    }
    for (auto& w : workers_) {
        w->acceptor.open(ep.protocol(), ec);
        if (!ec) w->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
        if (!ec) {
            int one = 1;
            if (::setsockopt(w->acceptor.native_handle(), SOL_SOCKET, SO_REUSEPORT, &one, sizeof one) != 0)
                ec = beast::error_code(errno, beast::system_category());
        }
        if (!ec) w->acceptor.bind(ep, ec);
        if (!ec) w->acceptor.listen(asio::socket_base::max_listen_connections, ec);
        if (ec) {
            // The error of the bind or listen is the one to report, not that of the clean-up.
            beast::error_code ignored;
            for (auto& other : workers_) other->acceptor.close(ignored);
            return ec.message();
        }
    }
    return {};
}

void HttpServer::start(RequestHandler& handler) {
    for (auto& w : workers_) {
        w->handler = &handler;
        w->accept();
        threads_.emplace_back([w = w.get()] {
            w->io.run();
            {
                std::lock_guard lock(w->doneMutex);
                w->done = true;
            }
            w->doneWake.notify_all();
        });
    }
}

void HttpServer::stop() {
    if (threads_.empty()) return;
    // Nothing new is accepted and idle connections close; each worker's loop ends by itself once
    // its last exchange is answered. Whatever is still under way at the deadline is cut.
    for (auto& w : workers_) w->drain();
    auto deadline = std::chrono::steady_clock::now() + limits::tuned().drainTimeout;
    for (auto& w : workers_) {
        std::unique_lock lock(w->doneMutex);
        w->doneWake.wait_until(lock, deadline, [&] { return w->done; });
    }
    for (auto& w : workers_) w->io.stop();
    for (auto& t : threads_) t.join();
    threads_.clear();
}
