/*
 * Serves HTTP over Boost.Beast with one io_context and one thread per worker. Each worker owns an
 * acceptor bound to the same port with SO_REUSEPORT, so the kernel spreads new connections among
 * the workers. Each accepted socket becomes a Connection, kept alive by the shared_ptr copies its
 * pending operations hold. A Connection reads one request at a time within the header and body
 * limits, passes it to the RequestHandler, and writes the answer on its own executor. The calls go
 * in order: construct, open() to bind, start() to accept and run the threads, and stop(), which
 * the destructor also runs.
 */
#include "platform/HttpServer.h"

#include "platform/Limits.h"
#include "platform/RequestHandler.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <optional>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// One connection, in Beast's shape: read a request, hand it to the handler, write the answer,
// and read the next one while the connection is kept alive.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket socket, RequestHandler& handler) : stream_(std::move(socket)), handler_(handler) {}

    void run() { doRead(); }

private:
    void doRead() {
        // A Beast request parser serves one message only, so each request gets a fresh one, with
        // its limits set before reading starts.
        parser_.emplace();
        parser_->header_limit(limits::headerLimit);
        parser_->body_limit(limits::bodyLimit);
        // Before the first request the client has readTimeout to send its headers. On a kept-alive
        // connection, the wait for the next request is the longer keepAliveTimeout.
        stream_.expires_after(requests_ ? limits::keepAliveTimeout : limits::readTimeout);
        http::async_read_header(stream_, buffer_, *parser_,
                                beast::bind_front_handler(&Connection::onHeader, shared_from_this()));
    }

    void onHeader(beast::error_code ec, std::size_t) {
        if (ec) return fail(ec);
        // The body has a deadline of its own, counted from the end of the headers.
        stream_.expires_after(limits::readTimeout);
        http::async_read(stream_, buffer_, *parser_, beast::bind_front_handler(&Connection::onRead, shared_from_this()));
    }

    void onRead(beast::error_code ec, std::size_t) {
        if (ec) return fail(ec);
        ++requests_;
        // No deadline runs while the handler works, since an answer may wait for other events; the
        // write sets its own deadline.
        stream_.expires_never();
        auto self = shared_from_this();
        HttpRequest req = parser_->release();
        // The lambda holds self, so the connection lives until the handler answers, however late
        // that is.
        handler_.handle(req, [self](HttpResponse&& res) {
            // The answer may come from the thread of another connection (an event that waited
            // for its turn): the write belongs to this connection's own thread.
            asio::dispatch(self->stream_.get_executor(),
                           [self, r = std::make_shared<HttpResponse>(std::move(res))]() mutable { self->write(std::move(r)); });
        });
    }

    void write(std::shared_ptr<HttpResponse> res) {
        // Kept as a member so that the response outlives async_write, which only refers to it.
        response_ = std::move(res);
        stream_.expires_after(limits::writeTimeout);
        http::async_write(stream_, *response_, beast::bind_front_handler(&Connection::onWrite, shared_from_this()));
    }

    void onWrite(beast::error_code ec, std::size_t) {
        if (ec) return fail(ec);
        // need_eof is true when the answer requires the connection to close, as with Connection:
        // close or HTTP/1.0 without keep-alive; then no further request is read.
        bool close = response_->need_eof();
        response_.reset();
        if (close) return shutdown();
        doRead();
    }

    // The one place that decides what a failed operation means for the connection.
    void fail(beast::error_code ec) {
        if (ec == http::error::end_of_stream || ec == asio::error::eof) return shutdown();
        unsigned status = 0;
        // The two limits map to 413 and 431. Any other error of Beast's HTTP category is treated
        // as a malformed request (400), except a message cut short. The category is found by
        // comparing its object with that of a known HTTP error.
        if (ec == http::error::body_limit) status = 413;
        else if (ec == http::error::header_limit) status = 431;
        else if (&ec.category() == &http::make_error_code(http::error::bad_method).category() &&
                 ec != http::error::partial_message)
            status = 400;
        if (!status) return shutdown(); // timeouts, resets, a cut mid-message: nothing to answer
        Answer a;
        a.status = status;
        a.contentType = "text/plain; charset=utf-8";
        a.body = status == 413 ? "The request body is too large." :
                 status == 431 ? "The request headers are too large." : "The request is malformed.";
        auto res = std::make_shared<HttpResponse>(handler_.respond(a, 11, false));
        response_ = res;
        stream_.expires_after(limits::writeTimeout);
        // The connection closes after the error answer whether or not the write succeeded.
        http::async_write(stream_, *response_, [self = shared_from_this()](beast::error_code, std::size_t) {
            self->shutdown();
        });
    }

    void shutdown() {
        beast::error_code ignored;
        // Errors are ignored here, since the peer may already be gone.
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream_.close();
    }

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::shared_ptr<HttpResponse> response_;
    RequestHandler& handler_;
    unsigned requests_ = 0;
};

} // namespace

struct HttpServer::Worker {
    // A concurrency hint of 1, because each io_context is run by one thread only.
    asio::io_context io{1};
    tcp::acceptor acceptor{io};
    RequestHandler* handler = nullptr;

    void accept() {
        acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
            // operation_aborted comes when the io_context stops or the acceptor closes, and the
            // loop ends there. Any other error only skips that socket and accepts again.
            if (ec == asio::error::operation_aborted) return;
            if (!ec) {
                // A failure to set no_delay leaves ec set, but the connection still runs.
                socket.set_option(tcp::no_delay(true), ec);
                std::make_shared<Connection>(std::move(socket), *handler)->run();
            }
            accept();
        });
    }
};

HttpServer::HttpServer(unsigned threads) {
    // hardware_concurrency may report 0, hence the floor of one thread.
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
        // The probe's socket closes at the end of this block, before the workers bind.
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
            // On a failure every worker's acceptor is closed, so that none is left listening.
            for (auto& other : workers_) other->acceptor.close(ec);
            return ec.message();
        }
    }
    return {};
}

void HttpServer::start(RequestHandler& handler) {
    for (auto& w : workers_) {
        w->handler = &handler;
        w->accept();
        // Each thread runs one worker's io_context until stop().
        threads_.emplace_back([io = &w->io] { io->run(); });
    }
}

void HttpServer::stop() {
    for (auto& w : workers_) w->io.stop();
    // io.stop() makes each run() return, so the joins end. threads_ is then cleared, so a second
    // stop(), such as the one from the destructor, joins nothing.
    for (auto& t : threads_) t.join();
    threads_.clear();
}
