// The benchmark: starts the real server and the bare baseline on free loopback ports, drives both
// with the same keep-alive client, checks every answer, and prints a table and one line of JSON.
//
//   bench_load --server PATH --baseline PATH [--seconds S] [--rounds N] [--client-threads N] [--idle N]
//              [--soak S]
//
// Every session is driven as the browser drives it: a first page (GET /) gives the session id,
// then its events go one at a time, numbered 1, 2, 3, ...
#include <utility> // before Asio: its C++20 coroutine header needs it

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "tests/support/FirstPage.h"
#include "tests/support/ProcessReadings.h"
#include "tests/support/ServerProcess.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// ---- what the browser sends, and what the server must answer

// The field values of a fresh page, in the order the runtime reports them.
constexpr std::string_view freshFields =
    R"({"cbFonteAwesomeIcon":"at                  ","cbTandsBrands":"facebook   ","cbPrimary":"info    ",)"
    R"("cbAutoHide":true,"cbPosition":"TopRight ","edDelay":"5000","cbUrl":"https://www.quorvane.com/",)"
    R"("cbImg":"tolvenar.png","cbSounds":"bold-beep","cbBadgeType":"bg-info","edBadgeInfo":"New","edTitle":"",)"
    R"("edMsg":"","cbCalback":true})";

std::string eventBody(std::string_view session, std::uint64_t n, std::string_view control) {
    std::string b = R"({"s":")";
    b += session;
    b += R"(","n":)";
    b += std::to_string(n);
    b += R"(,"c":")";
    b += control;
    b += R"(","e":"click","f":)";
    b += freshFields;
    b += '}';
    return b;
}

constexpr std::string_view infoAnswer =
    R"(notify("info","This is the Info BOX","I should lear CSS, HTML and JS to success in uniGUI", );)"
    R"($(this).uiSound({play: "info"});)";
constexpr std::string_view customBefore =
    R"(initNotify ("8000", "true", "", "", "TopRight");notifyWithTicket("","","tolvenar.png","{)";
constexpr std::string_view customAfter = R"(}");$(this).uiSound({play: "bold-beep"});)";

bool isGuidBody(std::string_view g) {
    // 8-4-4-4-12 upper-case hexadecimal digits
    if (g.size() != 36) return false;
    for (size_t i = 0; i < g.size(); ++i) {
        char c = g[i];
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

bool expectedScript(std::string_view control, std::string_view body) {
    if (control == "btnInfo") return body == infoAnswer;
    if (control == "UniButton12") {
        if (body.size() != customBefore.size() + 36 + customAfter.size()) return false;
        return body.starts_with(customBefore) && body.ends_with(customAfter) &&
               isGuidBody(body.substr(customBefore.size(), 36));
    }
    return false;
}

// ---- the load generator

// Idle: one exchange that makes no session, then the connection waits, held open. Short: that
// exchange again and again, as long as the phase lasts (the connections' own cost, with no session).
enum class Mode { Events, Pages, Close, Soak, Idle, Short };

struct Phase {
    Mode mode = Mode::Events;
    std::string control;
    unsigned short port = 0;
    bool closeAtEnd = false;    // end each session with the Close button afterwards
    bool checkTerminate = true; // the Close answer must be the terminate page
    Clock::time_point deadline;
    std::atomic<long> budget{0};  // requests left to send (pages, closes)
    std::vector<std::string> ids; // Close mode: the sessions to end
    std::atomic<size_t> nextId{0};
    std::atomic<std::uint64_t> wrong{0};
    // Soak mode: the share of answers the client drops (it cuts the connection after sending,
    // then sends the same request again on a new one), and what became of those.
    double dropShare = 0;
    std::atomic<std::uint64_t> dropped{0};
    std::atomic<std::uint64_t> retriesDiffering{0}; // a second retry whose answer was not the first's
    // Runs once every connection is set up, while they are all open (in Idle mode, all waiting).
    std::function<void()> whileOpen;
};

struct Result {
    std::uint64_t done = 0, wrong = 0;
    double seconds = 0;
    std::vector<std::uint32_t> latencyUs;
    std::vector<std::string> ids; // Pages mode: the sessions made
    std::uint64_t numbered = 0;   // Events and Soak modes: the events sent, each number once
    double cpu = 0;               // the server's processor time over the phase, in seconds
    double rate() const { return seconds > 0 ? done / seconds : 0; }
    double percentileMs(double p) {
        if (latencyUs.empty()) return 0;
        size_t k = std::min(latencyUs.size() - 1, static_cast<size_t>(p * latencyUs.size()));
        std::nth_element(latencyUs.begin(), latencyUs.begin() + static_cast<long>(k), latencyUs.end());
        return latencyUs[k] / 1000.0;
    }
};

// What a phase reads of each of its client connections, and the two ways one ends.
struct Tally {
    std::vector<std::uint32_t> latencyUs;
    std::vector<std::string> made;
    std::uint64_t done = 0;
    Clock::time_point finished;
    bool broken_ = false;

protected:
    // A failed exchange: counted as wrong once, and the connection is dropped.
    void broke(tcp::socket& socket, Phase& phase) {
        broken_ = true;
        phase.wrong.fetch_add(1);
        finished = Clock::now();
        beast::error_code ignored;
        socket.close(ignored);
    }
    void ended(tcp::socket& socket) {
        finished = Clock::now();
        beast::error_code ignored;
        socket.shutdown(tcp::socket::shutdown_both, ignored);
        socket.close(ignored);
    }
};

class Conn : public Tally, public std::enable_shared_from_this<Conn> {
public:
    Conn(asio::io_context& io, Phase& phase, unsigned index) : socket_(io), phase_(phase), rng_(index + 1) {}

    // Connects and, for events, opens the session with its first page.
    void setup() {
        tcp::endpoint ep(asio::ip::make_address_v4("127.0.0.1"), phase_.port);
        socket_.async_connect(ep, [self = shared_from_this()](beast::error_code ec) {
            if (ec) return self->failed();
            beast::error_code ignored;
            self->socket_.set_option(tcp::no_delay(true), ignored);
            if (self->phase_.mode == Mode::Idle) return self->holdAfterOneExchange();
            if (self->phase_.mode != Mode::Events && self->phase_.mode != Mode::Soak) return;
            self->exchange(self->pageRequest(), [self](bool ok) {
                std::optional<std::string> s;
                if (ok && self->parser_->get().result_int() == 200)
                    s = testsupport::sessionOf(self->parser_->get().body());
                if (!s) return self->failed();
                self->session_ = *s;
            });
        });
    }

    void start() {
        if (broken_) return;
        next();
    }

    std::uint64_t numbered() const { return n_; } // the events this session has sent, each once

private:
    std::string host() const { return "127.0.0.1:" + std::to_string(phase_.port); }

    std::string pageRequest() const {
        return "GET / HTTP/1.1\r\nHost: " + host() +
               "\r\nUser-Agent: bench\r\nAccept: text/html,application/xhtml+xml\r\nAccept-Encoding: identity\r\n\r\n";
    }

    std::string eventRequest(std::string_view session, std::uint64_t n, std::string_view control) const {
        std::string body = eventBody(session, n, control);
        return "POST /uni/event HTTP/1.1\r\nHost: " + host() +
               "\r\nUser-Agent: bench\r\nAccept: */*\r\n"
               "Content-Type: application/json\r\nOrigin: http://" +
               host() + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }

    void failed() { broke(socket_, phase_); }

    void finish() { ended(socket_); }

    // Writes one request and reads its answer into parser_; `then(ok)`.
    void exchange(std::string request, std::function<void(bool)> then) {
        request_ = std::move(request);
        asio::async_write(
            socket_, asio::buffer(request_),
            [self = shared_from_this(), then = std::move(then)](beast::error_code ec, std::size_t) mutable {
                if (ec) return then(false);
                self->parser_.emplace();
                self->parser_->body_limit(16 * 1024 * 1024);
                http::async_read(self->socket_, self->buffer_, *self->parser_,
                                 [self, then = std::move(then)](beast::error_code ec, std::size_t) { then(!ec); });
            });
    }

    void record(Clock::time_point sent) {
        latencyUs.push_back(static_cast<std::uint32_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - sent).count()));
        ++done;
    }

    void next() {
        switch (phase_.mode) {
        case Mode::Events: return nextEvent();
        case Mode::Pages: return; // PageConn's
        case Mode::Close: return nextClose();
        case Mode::Soak: return nextSoak();
        case Mode::Idle: return finish();
        case Mode::Short: return nextShort();
        }
    }

    void nextEvent() {
        if (Clock::now() >= phase_.deadline || phase_.budget.fetch_sub(1) <= 0) {
            finished = Clock::now();
            if (!phase_.closeAtEnd) return finish();
            return exchange(eventRequest(session_, ++n_, "Close"), [self = shared_from_this()](bool ok) {
                self->checkClose(ok);
                self->finish();
            });
        }
        auto sent = Clock::now();
        exchange(eventRequest(session_, ++n_, phase_.control), [self = shared_from_this(), sent](bool ok) {
            if (!ok) return self->failed();
            const auto& res = self->parser_->get();
            if (res.result_int() != 200 || !expectedScript(self->phase_.control, res.body()))
                self->phase_.wrong.fetch_add(1);
            self->record(sent);
            self->nextEvent();
        });
    }

    bool answerIsRight() const {
        const auto& res = parser_->get();
        return res.result_int() == 200 && expectedScript(phase_.control, res.body());
    }

    // A connection of its own again, after a cut.
    void reconnect(std::function<void(bool)> then) {
        beast::error_code ignored;
        socket_.close(ignored);
        socket_ = tcp::socket(socket_.get_executor());
        buffer_.clear();
        tcp::endpoint ep(asio::ip::make_address_v4("127.0.0.1"), phase_.port);
        socket_.async_connect(ep, [self = shared_from_this(), then = std::move(then)](beast::error_code ec) {
            if (!ec) self->socket_.set_option(tcp::no_delay(true), ec);
            then(!ec);
        });
    }

    // Events in sequence, as in Events mode, except that some answers are lost: the request was
    // sent whole, the connection is cut before its answer is read, and the browser's retry sends
    // the same request on a new connection. The retry must get the answer of the one run, and a
    // second retry the very same bytes.
    void nextSoak() {
        if (Clock::now() >= phase_.deadline) {
            finished = Clock::now();
            return exchange(eventRequest(session_, ++n_, "Close"), [self = shared_from_this()](bool ok) {
                self->checkClose(ok);
                self->finish();
            });
        }
        auto sent = Clock::now();
        std::string request = eventRequest(session_, ++n_, phase_.control);
        if (std::uniform_real_distribution<double>(0, 1)(rng_) >= phase_.dropShare) {
            return exchange(std::move(request), [self = shared_from_this(), sent](bool ok) {
                if (!ok) return self->failed();
                if (!self->answerIsRight()) self->phase_.wrong.fetch_add(1);
                self->record(sent);
                self->nextSoak();
            });
        }
        request_ = request;
        asio::async_write(socket_, asio::buffer(request_),
                          [self = shared_from_this(), request, sent](beast::error_code ec, std::size_t) {
                              if (ec) return self->failed();
                              self->phase_.dropped.fetch_add(1);
                              self->reconnect([self, request, sent](bool ok) {
                                  if (!ok) return self->failed();
                                  self->exchange(request, [self, request, sent](bool ok) {
                                      if (!ok) return self->failed();
                                      if (!self->answerIsRight()) self->phase_.wrong.fetch_add(1);
                                      std::string first = self->parser_->get().body();
                                      self->exchange(request, [self, first = std::move(first), sent](bool ok) {
                                          if (!ok) return self->failed();
                                          if (self->parser_->get().body() != first) {
                                              self->phase_.retriesDiffering.fetch_add(1);
                                              self->phase_.wrong.fetch_add(1);
                                          }
                                          self->record(sent);
                                          self->nextSoak();
                                      });
                                  });
                              });
                          });
    }

    // An address that both servers answer with the same short text, making no session.
    std::string shortRequest() const {
        return "GET /bench-idle HTTP/1.1\r\nHost: " + host() + "\r\nUser-Agent: bench\r\nAccept: */*\r\n\r\n";
    }
    bool shortAnswer(bool ok) const { return ok && parser_->get().body() == "Not found."; }

    void holdAfterOneExchange() {
        exchange(shortRequest(), [self = shared_from_this()](bool ok) {
            if (!self->shortAnswer(ok)) self->failed();
        });
    }

    void nextShort() {
        if (Clock::now() >= phase_.deadline) return finish();
        auto sent = Clock::now();
        exchange(shortRequest(), [self = shared_from_this(), sent](bool ok) {
            if (!self->shortAnswer(ok)) return self->failed();
            self->record(sent);
            self->nextShort();
        });
    }

    void checkClose(bool ok) {
        if (!ok) {
            phase_.wrong.fetch_add(1);
            return;
        }
        const auto& res = parser_->get();
        if (res.result_int() != 200 || (phase_.checkTerminate && res["X-Uni-Page"] != "terminate"))
            phase_.wrong.fetch_add(1);
    }

    void nextClose() {
        size_t i = phase_.nextId.fetch_add(1);
        if (i >= phase_.ids.size() || Clock::now() >= phase_.deadline) return finish();
        auto sent = Clock::now();
        exchange(eventRequest(phase_.ids[i], 1, "Close"), [self = shared_from_this(), sent](bool ok) {
            self->checkClose(ok);
            if (!ok) return self->failed();
            self->record(sent);
            self->nextClose();
        });
    }

    tcp::socket socket_;
    Phase& phase_;
    beast::flat_buffer buffer_;
    std::optional<http::response_parser<http::string_body>> parser_;
    std::string request_;
    std::string session_;
    std::uint64_t n_ = 0;
    std::minstd_rand rng_;
};

// The first-page client: GET / after GET / on a keep-alive connection, each answer checked
// (status 200, a session id in the page). A general HTTP parser (a map of header fields and a
// growing body per answer) held the baseline to half of what wrk gets from it; this one reads
// into one buffer of its own and parses no more than that check needs: the status line, the
// length, the page.
class PageConn : public Tally, public std::enable_shared_from_this<PageConn> {
public:
    PageConn(asio::io_context& io, Phase& phase, unsigned) : socket_(io), phase_(phase) {
        request_ = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(phase_.port) +
                   "\r\nUser-Agent: bench\r\nAccept: text/html,application/xhtml+xml\r\nAccept-Encoding: "
                   "identity\r\n\r\n";
        buffer_.resize(64 * 1024);
    }

    void setup() {
        tcp::endpoint ep(asio::ip::make_address_v4("127.0.0.1"), phase_.port);
        socket_.async_connect(ep, [self = shared_from_this()](beast::error_code ec) {
            if (ec) return self->failed();
            self->socket_.set_option(tcp::no_delay(true), ec);
            self->socket_.non_blocking(true, ec);
        });
    }

    void start() {
        if (!broken_) next();
    }

    std::uint64_t numbered() const { return 0; }

private:
    void failed() { broke(socket_, phase_); }

    void next() {
        if (phase_.budget.fetch_sub(1) <= 0 || Clock::now() >= phase_.deadline) return ended(socket_);
        sent_ = Clock::now();
        // The request nearly always fits the socket's buffer at once: written here, its answer is
        // awaited without a round through the event loop in between.
        beast::error_code ec;
        std::size_t n = socket_.write_some(asio::buffer(request_), ec);
        if (ec && ec != asio::error::would_block) return failed();
        if (n == request_.size()) return read();
        asio::async_write(socket_, asio::buffer(request_.data() + n, request_.size() - n),
                          [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              if (ec) return self->failed();
                              self->read();
                          });
    }

    void read() {
        if (filled_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);
        socket_.async_read_some(asio::buffer(buffer_.data() + filled_, buffer_.size() - filled_),
                                [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                                    if (ec) return self->failed();
                                    self->filled_ += n;
                                    self->onData();
                                });
    }

    // Reads on until the answer is whole; then checks it, keeps what follows it, and asks again.
    void onData() {
        std::string_view got(buffer_.data(), filled_);
        if (!answerSize_) {
            size_t end = got.find("\r\n\r\n");
            if (end == std::string_view::npos) return read();
            std::optional<size_t> length = contentLength(got.substr(0, end + 2));
            if (!length) return failed(); // an answer without a length cannot be framed
            ok_ = got.starts_with("HTTP/1.1 200 ");
            bodyAt_ = end + 4;
            answerSize_ = bodyAt_ + *length;
            if (buffer_.size() < answerSize_) buffer_.resize(answerSize_);
        }
        if (filled_ < answerSize_) return read();
        std::optional<std::string> s;
        if (ok_) s = testsupport::sessionOf(got.substr(bodyAt_, answerSize_ - bodyAt_));
        if (!s) phase_.wrong.fetch_add(1);
        else made.push_back(std::move(*s));
        latencyUs.push_back(static_cast<std::uint32_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - sent_).count()));
        ++done;
        std::memmove(buffer_.data(), buffer_.data() + answerSize_, filled_ - answerSize_);
        filled_ -= answerSize_;
        answerSize_ = 0;
        next();
    }

    // The value of the Content-Length field among the header lines, letter case ignored.
    static std::optional<size_t> contentLength(std::string_view head) {
        constexpr std::string_view name = "content-length:";
        for (size_t at = head.find("\r\n"); at != std::string_view::npos; at = head.find("\r\n", at + 2)) {
            std::string_view line = head.substr(at + 2, head.find("\r\n", at + 2) - at - 2);
            if (line.size() <= name.size() || !std::equal(name.begin(), name.end(), line.begin(), [](char a, char b) {
                    return a == (b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b);
                }))
                continue;
            size_t v = 0, i = name.size();
            while (i < line.size() && line[i] == ' ') ++i;
            if (i == line.size()) return std::nullopt;
            for (; i < line.size(); ++i) {
                if (line[i] < '0' || line[i] > '9' || v > (1u << 30)) return std::nullopt;
                v = v * 10 + static_cast<size_t>(line[i] - '0');
            }
            return v;
        }
        return std::nullopt;
    }

    tcp::socket socket_;
    Phase& phase_;
    std::string request_;
    std::vector<char> buffer_;
    size_t filled_ = 0, bodyAt_ = 0, answerSize_ = 0; // answerSize_ 0: its header not yet whole
    bool ok_ = false;                                 // status 200
    Clock::time_point sent_;
};

unsigned clientThreads = 4;

// Runs one phase over `connections` connections: set-up first (not timed), then the load.
template <class Connection> Result runPhaseOf(Phase& phase, unsigned connections, std::chrono::duration<double> limit) {
    unsigned threads = std::min(clientThreads, connections);
    std::vector<std::unique_ptr<asio::io_context>> ios;
    for (unsigned i = 0; i < threads; ++i) ios.push_back(std::make_unique<asio::io_context>(1));
    std::vector<std::shared_ptr<Connection>> conns;
    for (unsigned i = 0; i < connections; ++i)
        conns.push_back(std::make_shared<Connection>(*ios[i % threads], phase, i));
    auto runAll = [&] {
        std::vector<std::thread> pool;
        for (auto& io : ios)
            pool.emplace_back([io = io.get()] {
                io->restart();
                io->run();
            });
        for (auto& t : pool) t.join();
    };
    for (auto& c : conns) c->setup();
    runAll();
    if (phase.whileOpen) phase.whileOpen();
    auto t0 = Clock::now();
    phase.deadline = t0 + std::chrono::duration_cast<Clock::duration>(limit);
    for (size_t i = 0; i < conns.size(); ++i) asio::post(*ios[i % threads], [c = conns[i]] { c->start(); });
    runAll();
    Result r;
    Clock::time_point last = t0;
    for (auto& c : conns) {
        r.done += c->done;
        r.numbered += c->numbered();
        r.latencyUs.insert(r.latencyUs.end(), c->latencyUs.begin(), c->latencyUs.end());
        for (auto& id : c->made) r.ids.push_back(std::move(id));
        last = std::max(last, c->finished);
    }
    r.seconds = std::chrono::duration<double>(last - t0).count();
    r.wrong = phase.wrong.load();
    return r;
}

Result runPhase(Phase& phase, unsigned connections, std::chrono::duration<double> limit) {
    if (phase.mode == Mode::Pages) return runPhaseOf<PageConn>(phase, connections, limit);
    return runPhaseOf<Conn>(phase, connections, limit);
}

// ---- processes

using testsupport::freePort;

// Its standard output and error go to `log`.
pid_t spawn(const std::vector<std::string>& args, const std::string& log,
            const std::vector<std::string>& extraEnv = {}) {
    int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot write " + log + ": " + std::strerror(errno));
    pid_t pid = testsupport::startProcess({.argv = args, .env = extraEnv, .outFd = fd, .errFd = fd});
    ::close(fd);
    return pid;
}

void stop(pid_t pid) { testsupport::stopProcess(pid, 3s); }

struct Reply {
    unsigned status = 0;
    std::string body, page;
};

// One request on a connection of its own.
std::optional<Reply> fetch(unsigned short port, http::verb method, const std::string& target,
                           const std::string& body = {}) {
    try {
        asio::io_context io;
        beast::tcp_stream s(io);
        s.expires_after(5s);
        s.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port));
        http::request<http::string_body> req{method, target, 11};
        req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
        if (method == http::verb::post) req.set(http::field::content_type, "application/json");
        req.body() = body;
        req.prepare_payload();
        http::write(s, req);
        beast::flat_buffer buf;
        http::response_parser<http::string_body> p;
        p.body_limit(16 * 1024 * 1024);
        http::read(s, buf, p);
        Reply r;
        r.status = p.get().result_int();
        r.body = p.get().body();
        r.page = std::string(p.get()["X-Uni-Page"]);
        return r;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Milliseconds from the start of the process until its port answers a request.
double startUntilAnswer(pid_t pid, unsigned short port, Clock::time_point started) {
    for (;;) {
        if (auto r = fetch(port, http::verb::get, "/uni/runtime.css"); r && r->status == 200)
            return std::chrono::duration<double, std::milli>(Clock::now() - started).count();
        if (waitpid(pid, nullptr, WNOHANG) == pid) throw std::runtime_error("the server ended at start");
        if (Clock::now() - started > 10s) throw std::runtime_error("the server did not answer within 10 s");
        std::this_thread::sleep_for(200us);
    }
}

using testsupport::cpuSeconds;
const auto rssKiB = testsupport::residentKiB;
const auto anonKiB = testsupport::anonymousKiB;

void merge(Result& into, Result&& r) {
    into.done += r.done;
    into.wrong += r.wrong;
    into.seconds += r.seconds;
    into.cpu += r.cpu;
    into.latencyUs.insert(into.latencyUs.end(), r.latencyUs.begin(), r.latencyUs.end());
    for (auto& id : r.ids) into.ids.push_back(std::move(id));
}

void writeFile(const std::string& path, const std::string& data) { std::ofstream(path, std::ios::binary) << data; }

// ---- report

struct Row {
    std::string name, unit;
    double project, baseline; // baseline < 0: none
    std::string target;
    bool lowerIsBetter = false;
};

std::string fmt(double v) {
    char b[64];
    if (v >= 1000) std::snprintf(b, sizeof b, "%.0f", v);
    else if (v >= 10) std::snprintf(b, sizeof b, "%.1f", v);
    else std::snprintf(b, sizeof b, "%.3f", v);
    return b;
}

// ---- the run

struct Options {
    std::string server, baseline;
    double seconds = 4.0, soakSeconds = 60.0;
    unsigned idle = 10000, rounds = 4;
};

std::optional<Options> parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string k = argv[i], v = argv[i + 1];
        if (k == "--server") o.server = v;
        else if (k == "--baseline") o.baseline = v;
        else if (k == "--seconds") o.seconds = std::stod(v);
        else if (k == "--rounds") o.rounds = std::max(1u, static_cast<unsigned>(std::stoul(v)));
        else if (k == "--client-threads") clientThreads = std::max(1u, static_cast<unsigned>(std::stoul(v)));
        else if (k == "--idle") o.idle = static_cast<unsigned>(std::stoul(v));
        else if (k == "--soak") o.soakSeconds = std::stod(v);
    }
    if (o.server.empty() || o.baseline.empty()) return std::nullopt;
    return o;
}

// Two instances of the real server: one stays free of idle sessions, the other holds them; the
// figures of both, and of the baseline, are taken in alternating rounds, so that a change in the
// machine's load meets all three alike. The soak has a server of its own.
class Bench {
public:
    explicit Bench(Options o) : o_(std::move(o)) {
        dir_ = std::filesystem::temp_directory_path() / ("toast-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
    }
    ~Bench() {
        stopAll();
        std::filesystem::remove_all(dir_);
    }

    void run() {
        startServers();
        onePageAtATime();
        clientAgainstWrk();
        idleSessions();
        events();
        idleSessionsEnded();
        manyConnections();
        if (o_.soakSeconds > 0) soak();
    }

    void stopAll() {
        for (pid_t* p : {&project_, &crowded_, &bare_, &soaked_, &manyProject_, &manyBare_}) {
            stop(*p);
            *p = 0;
        }
    }

    // The table, then the figures as one line of JSON.
    void print() {
        json_["wrong_answers"] = static_cast<double>(wrong_);
        json_["server_threads"] = serverThreads_;
        json_["client_threads"] = clientThreads;
        json_["seconds_per_measure"] = o_.seconds;
        json_["rounds"] = o_.rounds;

        std::printf("%-60s %5s %10s %10s %7s  %s\n", "measure", "unit", "project", "baseline", "ratio", "target");
        for (const Row& r : rows_) {
            std::string b = r.baseline >= 0 ? fmt(r.baseline) : "";
            std::string ratio = r.baseline > 0 ? fmt(r.project / r.baseline) : "";
            std::printf("%-60s %5s %10s %10s %7s  %s\n", r.name.c_str(), r.unit.c_str(), fmt(r.project).c_str(),
                        b.c_str(), ratio.c_str(), r.target.c_str());
        }
        std::printf("wrong or failed answers: %llu\n", static_cast<unsigned long long>(wrong_));
        std::string line = "{";
        for (const auto& [k, v] : json_) {
            if (line.size() > 1) line += ",";
            char b[64];
            std::snprintf(b, sizeof b, "%.6g", v);
            line += "\"" + k + "\":" + b;
        }
        line += "}";
        std::printf("%s\n", line.c_str());
    }

    std::uint64_t wrong() const { return wrong_; }

private:
    // The project, then the baseline answering with the project's own answers (of the same sizes),
    // then the instance that will hold the idle sessions.
    void startServers() {
        pport_ = freePort();
        auto t = Clock::now();
        project_ = spawn({o_.server, "/port=" + std::to_string(pport_)}, dir_ + "/server.log");
        double projectStart = startUntilAnswer(project_, pport_, t);
        recordAnswers();

        bport_ = freePort();
        t = Clock::now();
        bare_ = spawn({o_.baseline, std::to_string(bport_), std::to_string(serverThreads_), dir_ + "/page",
                       "btnInfo=" + dir_ + "/btnInfo", "UniButton12=" + dir_ + "/UniButton12"},
                      dir_ + "/baseline.log");
        double bareStart = startUntilAnswer(bare_, bport_, t);
        rows_.push_back({"start-up until the port answers", "ms", projectStart, bareStart, "< 50 ms", true});
        json_["startup_ms_project"] = projectStart;
        json_["startup_ms_baseline"] = bareStart;

        cport_ = freePort();
        // Its idle sessions all come from this one address but stand for visitors from many: the
        // address may hold the whole table.
        crowded_ = spawn({o_.server, "/port=" + std::to_string(cport_)}, dir_ + "/crowded.log",
                         {"TOAST_TEST_SESSIONS_PER_ADDRESS=" + std::to_string(std::max(o_.idle, 100000u))});
        startUntilAnswer(crowded_, cport_, Clock::now());
    }

    // The project's first page and its answers to the two buttons, into the files the baseline
    // serves.
    void recordAnswers() {
        auto first = fetch(pport_, http::verb::get, "/");
        std::optional<std::string> probeSession = first ? testsupport::sessionOf(first->body) : std::nullopt;
        if (!first || first->status != 200 || !probeSession) throw std::runtime_error("the first page is wrong");
        std::uint64_t n = 0;
        for (std::string c : {"btnInfo", "UniButton12"}) {
            auto r = fetch(pport_, http::verb::post, "/uni/event", eventBody(*probeSession, ++n, c));
            if (!r || r->status != 200 || !expectedScript(c, r->body))
                throw std::runtime_error("the answer to " + c + " is wrong");
            writeFile(dir_ + "/" + c, r->body);
        }
        auto closed = fetch(pport_, http::verb::post, "/uni/event", eventBody(*probeSession, ++n, "Close"));
        if (!closed || closed->status != 200 || closed->page != "terminate")
            throw std::runtime_error("Close does not end the session");
        writeFile(dir_ + "/page", first->body);
    }

    Result measured(pid_t pid, Phase& ph, unsigned conns, std::chrono::duration<double> limit) {
        double cpu0 = cpuSeconds(pid);
        Result r = runPhase(ph, conns, limit);
        r.cpu = cpuSeconds(pid) - cpu0;
        wrong_ += r.wrong;
        return r;
    }
    Result eventsPhase(pid_t pid, unsigned short port, const std::string& control, unsigned conns, bool isProject,
                       double secs) {
        Phase ph;
        ph.mode = Mode::Events;
        ph.control = control;
        ph.port = port;
        ph.closeAtEnd = isProject;
        ph.budget = 50'000'000;
        return measured(pid, ph, conns, std::chrono::duration<double>(secs));
    }
    Result pagesPhase(pid_t pid, unsigned short port, unsigned conns, long count,
                      std::chrono::duration<double> limit = 30s) {
        Phase ph;
        ph.mode = Mode::Pages;
        ph.port = port;
        ph.budget = count;
        return measured(pid, ph, conns, limit);
    }
    Result closePhase(pid_t pid, unsigned short port, std::vector<std::string> ids, unsigned conns) {
        Phase ph;
        ph.mode = Mode::Close;
        ph.port = port;
        ph.ids = std::move(ids);
        return measured(pid, ph, conns, 30s);
    }

    // One first page at a time: the time the server takes for one.
    void onePageAtATime() {
        Result p, b;
        for (unsigned r = 0; r < o_.rounds; ++r) {
            merge(p, pagesPhase(project_, pport_, 1, 100));
            merge(b, pagesPhase(bare_, bport_, 1, 100));
        }
        double pm = p.percentileMs(0.5), bm = b.percentileMs(0.5);
        rows_.push_back({"one first page, p50", "ms", pm, bm, "", true});
        json_["page_p50_ms_project"] = pm;
        json_["page_p50_ms_baseline"] = bm;
        closePhase(project_, pport_, std::move(p.ids), 4);
    }

    // The first-page client against wrk (when it is installed), both loading the baseline for the
    // same time in alternating rounds: the first-page figures measure the server only while the
    // client is not what limits them.
    void clientAgainstWrk() {
        std::string wrk = onPath("wrk");
        if (wrk.empty()) return;
        long secs = std::max(1L, std::lround(o_.seconds / o_.rounds));
        std::string address = "http://127.0.0.1:" + std::to_string(bport_) + "/";
        Result ours;
        double wrkPages = 0, wrkSeconds = 0;
        for (unsigned r = 0; r < o_.rounds; ++r) {
            merge(ours, pagesPhase(bare_, bport_, 64, 1L << 40, std::chrono::seconds(secs)));
            std::string log = dir_ + "/wrk.log";
            pid_t w = spawn({wrk, "-t4", "-c64", "-d" + std::to_string(secs) + "s", address}, log);
            if (testsupport::reap(w, std::chrono::seconds(secs + 30)) != 0) {
                testsupport::stopProcess(w, 1s);
                throw std::runtime_error("wrk failed");
            }
            auto [pages, seconds] = wrkAnswers(log);
            wrkPages += pages;
            wrkSeconds += seconds;
        }
        double wrkRate = wrkSeconds > 0 ? wrkPages / wrkSeconds : 0;
        rows_.push_back({"first pages/s of the baseline: this client (vs. wrk -t4 -c64)", "1/s", ours.rate(), wrkRate,
                         ">= 0.9 x wrk"});
        json_["pages_per_s_baseline_client"] = ours.rate();
        json_["pages_per_s_baseline_wrk"] = wrkRate;
    }

    // The full path of a program found on PATH; empty when there is none.
    static std::string onPath(const std::string& name) {
        const char* path = std::getenv("PATH");
        std::stringstream dirs(path ? path : "");
        for (std::string dir; std::getline(dirs, dir, ':');)
            if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0) return dir + "/" + name;
        return {};
    }

    // From wrk's report: the answers of status 2xx (all of them less the others it counts), and
    // the seconds they took.
    static std::pair<double, double> wrkAnswers(const std::string& log) {
        std::ifstream in(log);
        double requests = 0, seconds = 0, others = 0;
        for (std::string line; std::getline(in, line);) {
            if (std::sscanf(line.c_str(), " %lf requests in %lfs", &requests, &seconds) == 2) continue;
            std::sscanf(line.c_str(), " Non-2xx or 3xx responses: %lf", &others);
        }
        return {requests - others, seconds};
    }

    // Idle sessions on the second instance: the resident size before and after, and first pages
    // per second against the baseline answering a page of the same size.
    void idleSessions() {
        // The second instance is warmed first (every path of the run taken once, at the most
        // connections the run opens, and the sessions of that ended), so that the sizes compare
        // sessions, not code paged in by the first use or the buffers of more connections.
        for (std::string c : {"btnInfo", "UniButton12"})
            for (unsigned conns : {64u, 256u}) eventsPhase(crowded_, cport_, c, conns, true, 0.3);
        closePhase(crowded_, cport_, pagesPhase(crowded_, cport_, 64, 256).ids, 64);
        std::this_thread::sleep_for(1200ms);
        rssBefore_ = rssKiB(crowded_);
        anonBefore_ = anonKiB(crowded_);
        Result p, b;
        for (unsigned r = 0; r < o_.rounds; ++r) {
            long share = o_.idle / o_.rounds + (r < o_.idle % o_.rounds ? 1 : 0);
            merge(p, pagesPhase(crowded_, cport_, 64, share));
            merge(b, pagesPhase(bare_, bport_, 64, share));
        }
        if (p.ids.size() != o_.idle) ++wrong_;
        std::this_thread::sleep_for(200ms);
        rssAfter_ = rssKiB(crowded_);
        // Taken up as a browser takes up its page, so that they live on as visitors' sessions.
        for (const std::string& id : p.ids)
            if (auto r = fetch(cport_, http::verb::post, "/uni/confirm", id); !r || r->status != 204) ++wrong_;
        rows_.push_back({"first pages/s (GET /, each a new session)", "1/s", p.rate(), b.rate(), ">= 0.7 x baseline"});
        rows_.push_back(
            {"first pages: server CPU per page", "us", p.cpu / p.done * 1e6, b.cpu / b.done * 1e6, "", true});
        json_["pages_per_s_project"] = p.rate();
        json_["pages_per_s_baseline"] = b.rate();
        idleIds_ = std::move(p.ids);
        perSession_ = o_.idle ? (rssAfter_ - rssBefore_) * 1024.0 / o_.idle : 0;
        json_["rss_kib_before_sessions"] = static_cast<double>(rssBefore_);
        json_["rss_kib_with_idle_sessions"] = static_cast<double>(rssAfter_);
        json_["bytes_per_idle_session"] = perSession_;
    }

    // Events of each button at 1, 64 and 256 sessions: the project, the baseline, and the project
    // holding the idle sessions.
    void events() {
        const std::vector<std::string> controls = {"btnInfo", "UniButton12"};
        const std::vector<unsigned> sessions = {1, 64, 256};
        for (const auto& c : controls)
            for (unsigned s : sessions) eventsAt(c, s);
    }

    void eventsAt(const std::string& c, unsigned s) {
        std::string idleLabel = std::to_string(o_.idle) + " idle";
        Result p, b, q;
        double slice = o_.seconds / o_.rounds;
        for (unsigned r = 0; r < o_.rounds; ++r) {
            merge(p, eventsPhase(project_, pport_, c, s, true, slice));
            merge(b, eventsPhase(bare_, bport_, c, s, false, slice));
            merge(q, eventsPhase(crowded_, cport_, c, s, true, slice));
        }
        std::string key = c + "_" + std::to_string(s);
        std::string label = c + ", " + std::to_string(s) + " sess.";
        bool target = s == 64;
        double p50 = p.percentileMs(0.5), b50 = b.percentileMs(0.5), q50 = q.percentileMs(0.5);
        double p99 = p.percentileMs(0.99), b99 = b.percentileMs(0.99), q99 = q.percentileMs(0.99);
        rows_.push_back({label + ": events/s", "1/s", p.rate(), b.rate(), s >= 64 ? ">= 0.9 x baseline" : ""});
        rows_.push_back({label + ": p50", "ms", p50, b50, "", true});
        rows_.push_back({label + ": p99", "ms", p99, b99, s >= 64 ? "<= 1.2 x baseline" : "", true});
        rows_.push_back({label + ": server CPU per event", "us", p.cpu / p.done * 1e6, b.cpu / b.done * 1e6, "", true});
        // Against the project's own figure without idle sessions.
        rows_.push_back({label + " + " + idleLabel + ": events/s (vs. none idle)", "1/s", q.rate(), p.rate(),
                         target ? ">= 0.9 x none idle" : ""});
        rows_.push_back({label + " + " + idleLabel + ": p99 (vs. none idle)", "ms", q99, p99, "", true});
        json_["events_per_s_" + key + "_project"] = p.rate();
        json_["events_per_s_" + key + "_baseline"] = b.rate();
        json_["events_per_s_" + key + "_idle_project"] = q.rate();
        json_["p50_ms_" + key + "_project"] = p50;
        json_["p50_ms_" + key + "_baseline"] = b50;
        json_["p50_ms_" + key + "_idle_project"] = q50;
        json_["p99_ms_" + key + "_project"] = p99;
        json_["p99_ms_" + key + "_baseline"] = b99;
        json_["p99_ms_" + key + "_idle_project"] = q99;
        json_["cpu_us_per_event_" + key + "_project"] = p.cpu / p.done * 1e6;
        json_["cpu_us_per_event_" + key + "_baseline"] = b.cpu / b.done * 1e6;
    }

    // The idle sessions end with their Close button; what stays resident afterwards.
    void idleSessionsEnded() {
        closePhase(crowded_, cport_, std::move(idleIds_), 64);
        std::this_thread::sleep_for(1500ms);
        long rssEnded = rssKiB(crowded_), anonEnded = anonKiB(crowded_);
        json_["rss_anon_kib_before_sessions"] = static_cast<double>(anonBefore_);
        json_["rss_anon_kib_after_sessions_ended"] = static_cast<double>(anonEnded);
        json_["rss_kib_after_sessions_ended"] = static_cast<double>(rssEnded);
        rows_.push_back({"resident size before the idle sessions", "KiB", static_cast<double>(rssBefore_), -1, ""});
        rows_.push_back({"resident size with them", "KiB", static_cast<double>(rssAfter_), -1, ""});
        rows_.push_back({"memory per idle session", "KiB", perSession_ / 1024.0, -1, "<= 8 KiB", true});
        rows_.push_back({"resident size after they ended (vs. before)", "KiB", static_cast<double>(rssEnded),
                         static_cast<double>(rssBefore_), "<= 1.1 x before", true});
        rows_.push_back({"anonymous resident size after they ended (vs. before)", "KiB", static_cast<double>(anonEnded),
                         static_cast<double>(anonBefore_), "", true});
    }

    // The soak: a server of its own, 64 sessions sending events for a minute with 30 % of the
    // answers lost and retried. Every number must have been run exactly once (the server counts
    // the events it ran), and the resident size must stay flat once warm.
    void soak() {
        stopAll();
        unsigned short sport = freePort();
        soaked_ =
            spawn({o_.server, "/port=" + std::to_string(sport)}, dir_ + "/soak.log", {"TOAST_TEST_REPORT_EVENTS=1"});
        startUntilAnswer(soaked_, sport, Clock::now());
        Phase ph;
        ph.mode = Mode::Soak;
        ph.control = "UniButton12";
        ph.port = sport;
        ph.dropShare = 0.3;
        std::vector<long> rss; // one reading a second
        std::atomic<bool> over{false};
        std::thread sampler([&] {
            while (!over) {
                rss.push_back(rssKiB(soaked_));
                for (int i = 0; i < 20 && !over; ++i) std::this_thread::sleep_for(50ms);
            }
        });
        Result r = measured(soaked_, ph, 64, std::chrono::duration<double>(o_.soakSeconds));
        over = true;
        sampler.join();
        long rssEnd = rssKiB(soaked_);
        stop(soaked_);
        soaked_ = 0;
        double ran = eventsRunIn(dir_ + "/soak.log");
        if (ran != static_cast<double>(r.numbered)) ++wrong_;
        // Warm once a sixth of the run has passed: the sessions and connections all made.
        long rssWarm = rss.empty() ? rssEnd : rss[std::min(rss.size() - 1, rss.size() / 6)];
        long rssMax =
            rss.empty() ? rssEnd : *std::max_element(rss.begin() + static_cast<long>(rss.size() / 6), rss.end());
        std::string label = "soak (30 % of answers lost)";
        rows_.push_back({label + ": seconds, 64 sessions", "s", o_.soakSeconds, -1, ""});
        rows_.push_back({label + ": events answered", "1", static_cast<double>(r.done), -1, ""});
        rows_.push_back({label + ": answers dropped and retried", "1", static_cast<double>(ph.dropped.load()), -1, ""});
        rows_.push_back(
            {label + ": events run (vs. numbers sent)", "1", ran, static_cast<double>(r.numbered), "= 1 x sent"});
        rows_.push_back({label + ": second retries unlike the first", "1",
                         static_cast<double>(ph.retriesDiffering.load()), -1, "0"});
        rows_.push_back({label + ": resident size at the end (vs. warm)", "KiB", static_cast<double>(rssEnd),
                         static_cast<double>(rssWarm), "<= 1.1 x warm", true});
        rows_.push_back({label + ": largest resident size (vs. warm)", "KiB", static_cast<double>(rssMax),
                         static_cast<double>(rssWarm), "", true});
        json_["soak_events"] = static_cast<double>(r.done);
        json_["soak_dropped"] = static_cast<double>(ph.dropped.load());
        json_["soak_events_run"] = ran;
        json_["soak_numbers_sent"] = static_cast<double>(r.numbered);
        json_["soak_retries_differing"] = static_cast<double>(ph.retriesDiffering.load());
        json_["soak_rss_kib_warm"] = static_cast<double>(rssWarm);
        json_["soak_rss_kib_end"] = static_cast<double>(rssEnd);
        json_["soak_rss_kib_max"] = static_cast<double>(rssMax);
    }

    // Keep-alive connections by the thousand, on a project instance and a baseline of their own:
    // fresh, so that the resident sizes count the connections and not what an earlier phase left
    // in the heap. First the memory of idle connections, then events with each connection a
    // session of its own.
    void manyConnections() {
        unsigned most = connectionsAtMost(10000);
        unsigned short mport = freePort(), nport = freePort();
        // Every session comes from this one address: it may hold all of them.
        manyProject_ = spawn({o_.server, "/port=" + std::to_string(mport)}, dir_ + "/many.log",
                             {"TOAST_TEST_SESSIONS_PER_ADDRESS=" + std::to_string(2 * most)});
        startUntilAnswer(manyProject_, mport, Clock::now());
        manyBare_ = spawn({o_.baseline, std::to_string(nport), std::to_string(serverThreads_), dir_ + "/page",
                           "btnInfo=" + dir_ + "/btnInfo", "UniButton12=" + dir_ + "/UniButton12"},
                          dir_ + "/many-baseline.log");
        startUntilAnswer(manyBare_, nport, Clock::now());

        double p = idleConnectionBytes(manyProject_, mport, most), b = idleConnectionBytes(manyBare_, nport, most);
        rows_.push_back({"memory per idle keep-alive connection (" + std::to_string(most) + " open)", "KiB", p / 1024.0,
                         b / 1024.0, "<= baseline + 1 KiB", true});
        json_["bytes_per_idle_connection_project"] = p;
        json_["bytes_per_idle_connection_baseline"] = b;

        // Only the load is compared: the server's time per event would count the first pages and
        // the Close events of so many sessions, which their set-up adds.
        for (unsigned conns : {std::min(1000u, most), most}) {
            Result pr, br;
            double slice = o_.seconds / o_.rounds;
            for (unsigned r = 0; r < o_.rounds; ++r) {
                merge(pr, eventsPhase(manyProject_, mport, "btnInfo", conns, true, slice));
                merge(br, eventsPhase(manyBare_, nport, "btnInfo", conns, false, slice));
            }
            std::string label = "btnInfo, " + std::to_string(conns) + " keep-alive conns, a session each";
            std::string key = "many_" + std::to_string(conns);
            double p99 = pr.percentileMs(0.99), b99 = br.percentileMs(0.99);
            rows_.push_back({label + ": events/s", "1/s", pr.rate(), br.rate(), ">= 0.85 x baseline"});
            rows_.push_back({label + ": p99", "ms", p99, b99, "", true});
            json_["events_per_s_" + key + "_project"] = pr.rate();
            json_["events_per_s_" + key + "_baseline"] = br.rate();
            json_["p99_ms_" + key + "_project"] = p99;
            json_["p99_ms_" + key + "_baseline"] = b99;
        }
        // The same connections with no session behind them: what the connections alone cost.
        for (unsigned conns : {std::min(1000u, most), most}) {
            Result pr, br;
            double slice = o_.seconds / o_.rounds;
            for (unsigned r = 0; r < o_.rounds; ++r) {
                merge(pr, shortPhase(manyProject_, mport, conns, slice));
                merge(br, shortPhase(manyBare_, nport, conns, slice));
            }
            std::string key = "short_" + std::to_string(conns);
            rows_.push_back({"short text, " + std::to_string(conns) + " keep-alive conns, no session: answers/s", "1/s",
                             pr.rate(), br.rate(), ""});
            json_["answers_per_s_" + key + "_project"] = pr.rate();
            json_["answers_per_s_" + key + "_baseline"] = br.rate();
        }
        for (pid_t* pid : {&manyProject_, &manyBare_}) {
            stop(*pid);
            *pid = 0;
        }
    }

    Result shortPhase(pid_t pid, unsigned short port, unsigned conns, double secs) {
        Phase ph;
        ph.mode = Mode::Short;
        ph.port = port;
        return measured(pid, ph, conns, std::chrono::duration<double>(secs));
    }

    // The resident bytes that each of `n` idle keep-alive connections adds to the server. A few
    // connections first, so that the code and the buffers of the first use are paged in before.
    double idleConnectionBytes(pid_t pid, unsigned short port, unsigned n) {
        Phase warm;
        warm.mode = Mode::Idle;
        warm.port = port;
        runPhase(warm, 64, 0s);
        std::this_thread::sleep_for(300ms);
        long before = rssKiB(pid), with = before;
        Phase ph;
        ph.mode = Mode::Idle;
        ph.port = port;
        ph.whileOpen = [&] {
            // The server writes its last answers and turns to waiting after the client has them.
            std::this_thread::sleep_for(300ms);
            with = rssKiB(pid);
        };
        runPhase(ph, n, 0s);
        wrong_ += warm.wrong + ph.wrong;
        return n ? static_cast<double>(with - before) * 1024.0 / n : 0;
    }

    // `wanted` connections, or fewer when this process may not open that many descriptors (the
    // servers inherit the same limit); the rows say how many they had.
    static unsigned connectionsAtMost(unsigned wanted) {
        rlimit rl{};
        if (::getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return wanted;
        constexpr rlim_t spare = 256; // the process's own files, and the exchanges beside the load
        return rl.rlim_cur > spare ? static_cast<unsigned>(std::min<rlim_t>(wanted, rl.rlim_cur - spare)) : 1;
    }

    // The count of events the server says it ran, from its log; -1 when it says none.
    static double eventsRunIn(const std::string& log) {
        std::ifstream in(log);
        double ran = -1;
        for (std::string line; std::getline(in, line);)
            if (line.starts_with("events run: ")) ran = std::stod(line.substr(12));
        return ran;
    }

    Options o_;
    unsigned serverThreads_ = std::max(1u, std::thread::hardware_concurrency());
    std::string dir_;
    std::vector<Row> rows_;
    std::uint64_t wrong_ = 0;
    std::map<std::string, double> json_;
    pid_t project_ = 0, crowded_ = 0, bare_ = 0, soaked_ = 0, manyProject_ = 0, manyBare_ = 0;
    unsigned short pport_ = 0, bport_ = 0, cport_ = 0;
    // The idle sessions, and the resident sizes around their making.
    std::vector<std::string> idleIds_;
    long rssBefore_ = 0, rssAfter_ = 0, anonBefore_ = 0;
    double perSession_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    std::optional<Options> options = parse(argc, argv);
    if (!options) {
        std::cerr << "usage: bench_load --server PATH --baseline PATH [--seconds S] [--rounds N] [--client-threads N] "
                     "[--idle N] [--soak S]\n";
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    // Thousands of connections at once, here and in the servers, which inherit the limit.
    if (rlimit rl{}; ::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
        rl.rlim_cur = rl.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &rl);
    }
    Bench bench(std::move(*options));
    int exitCode = 0;
    try {
        bench.run();
    } catch (const std::exception& e) {
        std::cerr << "bench: " << e.what() << "\n";
        exitCode = 1;
    }
    bench.stopAll();
    bench.print();
    return exitCode ? exitCode : (bench.wrong() ? 1 : 0);
}
