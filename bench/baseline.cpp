// The bare server the benchmark compares against: the same Beast, the same thread count, one
// io_context per thread with one SO_REUSEPORT acceptor each. It reads the same requests and
// answers fixed bodies of the same sizes as the real server, with the same header fields, and
// does nothing else.
//
//   bench_baseline PORT THREADS PAGE_FILE [CONTROL=ANSWER_FILE]...
//
// GET / answers the page file; POST /uni/event answers the file of the control named in the
// body ("c":"NAME"), or the first one; anything else a short text.
#include <utility> // before Asio: its C++20 coroutine header needs it

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <csignal>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

namespace {

struct Answers {
    std::string page;
    std::vector<std::pair<std::string, std::string>> events; // `"c":"NAME"` and its answer
    std::string other = "Not found.";
};
// Set once in main before any worker thread starts and never changed afterwards, so the threads
// read it without locking; it points at a local of main, which joins every thread before
// returning.
const Answers* answers = nullptr;

// Returns the answer of the first key found anywhere in the body, in command-line order. With no
// match it returns the first control's answer, and with no controls at all the short text. E.g.
// with keys for btnInfo then UniButton12, a body holding "c":"UniButton12" gets the second file.
const std::string& eventAnswer(std::string_view body) {
    for (const auto& [key, a] : answers->events)
        if (body.find(key) != std::string_view::npos) return a;
    return answers->events.empty() ? answers->other : answers->events.front().second;
}

class Connection : public std::enable_shared_from_this<Connection> {
public:
    explicit Connection(tcp::socket s) : stream_(std::move(s)) {}
    void run() { read(); }

private:
    // A fresh parser for every request, because a Beast parser reads one message only; buffer_
    // keeps any bytes read past the previous request. A header over 8 KiB or a body over 64 KiB
    // ends the read with an error, and the connection closes.
    void read() {
        parser_.emplace();
        parser_->header_limit(8 * 1024);
        parser_->body_limit(64 * 1024);
        // The 60 s limit also covers a keep-alive connection idling between requests.
        stream_.expires_after(60s);
        http::async_read(stream_, buffer_, *parser_,
                         beast::bind_front_handler(&Connection::onRead, shared_from_this()));
    }

    void onRead(beast::error_code ec, std::size_t) {
        if (ec) return close();
        // No deadline while the answer is built; the write then gets 15 s.
        stream_.expires_never();
        const auto& req = parser_->get();
        response_.emplace(http::status::ok, req.version());
        auto& res = *response_;
        res.set(http::field::server, "uniGUI KWIL (Quorvane  Project)");
        // Points into the shared answers; the chosen text is copied into the response only at the
        // body assignment below.
        const std::string* body = &answers->other;
        // The target is compared whole and the method is not checked, so a query string or another
        // method on / still gets the page only if the target is exactly "/".
        if (req.target() == "/") {
            res.set(http::field::content_type, "text/html; charset=utf-8");
            body = &answers->page;
        } else if (req.target() == "/uni/event") {
            res.set(http::field::content_type, "text/javascript; charset=utf-8");
            body = &eventAnswer(req.body());
        } else {
            res.set(http::field::content_type, "text/plain; charset=utf-8");
        }
        res.set("X-Content-Type-Options", "nosniff");
        res.set(http::field::cache_control, "no-store");
        res.body() = *body;
        res.keep_alive(req.keep_alive());
        // Sets Content-Length from the body just assigned, so it must follow that assignment.
        res.prepare_payload();
        stream_.expires_after(15s);
        http::async_write(stream_, res, beast::bind_front_handler(&Connection::onWrite, shared_from_this()));
    }

    void onWrite(beast::error_code ec, std::size_t) {
        if (ec) return close();
        // Read before the reset on the next line destroys the response.
        bool eof = response_->need_eof();
        response_.reset();
        if (eof) return close();
        read();
    }

    void close() {
        beast::error_code ignored;
        // Shutting down the send side first gives the peer an orderly end; errors are ignored
        // because the socket is closed anyway.
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream_.close();
    }

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::optional<http::response<http::string_body>> response_;
};

struct Worker {
    // Concurrency hint 1: each io_context is run by exactly one thread.
    asio::io_context io{1};
    tcp::acceptor acceptor{io};

    void accept() {
        acceptor.async_accept([this](beast::error_code ec, tcp::socket s) {
            // Only an aborted accept ends the loop; any other error is skipped and accepting goes
            // on.
            if (ec == asio::error::operation_aborted) return;
            if (!ec) {
                s.set_option(tcp::no_delay(true), ec);
                std::make_shared<Connection>(std::move(s))->run();
            }
            accept();
        });
    }
};

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: bench_baseline PORT THREADS PAGE_FILE [CONTROL=ANSWER_FILE]...\n";
        return 2;
    }
    auto port = static_cast<unsigned short>(std::stoi(argv[1]));
    unsigned threads = static_cast<unsigned>(std::stoi(argv[2]));
    // A THREADS of 0 means one per hardware thread, and at least one.
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    Answers a;
    a.page = readFile(argv[3]);
    for (int i = 4; i < argc; ++i) {
        std::string arg = argv[i];
        auto eq = arg.find('=');
        // Arguments without '=' are skipped.
        if (eq == std::string::npos) continue;
        a.events.emplace_back("\"c\":\"" + arg.substr(0, eq) + "\"", readFile(arg.substr(eq + 1)));
    }
    answers = &a;

    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // Blocked before any thread is made, so every worker inherits the mask and the signals reach
    // only the sigwait below.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // Writes to a peer that has gone then fail with an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    std::vector<std::unique_ptr<Worker>> workers;
    tcp::endpoint ep(asio::ip::address_v4::any(), port);
    for (unsigned i = 0; i < threads; ++i) {
        auto w = std::make_unique<Worker>();
        w->acceptor.open(ep.protocol());
        // SO_REUSEPORT set before bind lets every worker bind the same port with its own acceptor.
        w->acceptor.set_option(asio::socket_base::reuse_address(true));
        int one = 1;
        ::setsockopt(w->acceptor.native_handle(), SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
        w->acceptor.bind(ep);
        w->acceptor.listen(asio::socket_base::max_listen_connections);
        w->accept();
        workers.push_back(std::move(w));
    }
    std::vector<std::thread> pool;
    // Each run keeps going because its worker always has an accept pending.
    for (auto& w : workers) pool.emplace_back([io = &w->io] { io->run(); });
    int sig = 0;
    sigwait(&set, &sig);
    // Makes every run return; open connections are abandoned, not drained.
    for (auto& w : workers) w->io.stop();
    for (auto& t : pool) t.join();
    return 0;
}
