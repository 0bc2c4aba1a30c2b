#pragma once
// A raw loopback connection that stays open, for the framing, deadline and fault tests: bytes go
// out as written, answers are parsed one at a time, and the server's close is observed.
#include "tests/http/ServerFixture.h"
#include "tests/support/ProcessReadings.h"

#include <sys/resource.h>

#include <cstring>
#include <filesystem>

namespace testhttp {

using testsupport::cpuSeconds;
using testsupport::residentKiB;

class RawConnection {
public:
    // `receiveBound`: how long one read waits before the test calls it a silence.
    explicit RawConnection(unsigned short port, int receiveBoundSeconds = 10) : socket_(io_) {
        socket_.connect(tcp::endpoint(net::ip::address_v4::loopback(), port));
        timeval tv{receiveBoundSeconds, 0};
        ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }

    int fd() { return socket_.native_handle(); }

    // False once the server has closed its side (a write then fails).
    bool send(std::string_view bytes) {
        while (!bytes.empty()) {
            ssize_t n = ::send(fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<size_t>(n));
        }
        return true;
    }

    // The next answer, or nothing when the connection ends (or stays silent) first.
    std::optional<Response> read() {
        http::response_parser<http::string_body> parser;
        parser.body_limit(64 * 1024 * 1024);
        beast::error_code ec;
        http::read(socket_, buffer_, parser, ec);
        if (ec) return std::nullopt;
        return parser.release();
    }

    // Whether the server closes the connection within the receive bound; what it still sends
    // meanwhile is counted as answers into *answers.
    bool closedByServer(int* answers = nullptr) {
        std::string rest(static_cast<const char*>(buffer_.data().data()), buffer_.size());
        buffer_.consume(buffer_.size());
        char chunk[16384];
        for (;;) {
            ssize_t n = ::recv(fd(), chunk, sizeof chunk, 0);
            if (n > 0) {
                rest.append(chunk, static_cast<size_t>(n));
                continue;
            }
            if (answers) *answers = countAnswers(rest);
            if (n == 0) return true;
            return errno == ECONNRESET || errno == EPIPE;
        }
    }

    // How many complete answers a run of raw bytes holds.
    static int countAnswers(const std::string& raw) {
        if (raw.empty()) return 0;
        beast::flat_buffer b;
        auto w = b.prepare(raw.size());
        std::memcpy(w.data(), raw.data(), raw.size());
        b.commit(raw.size());
        int n = 0;
        for (;;) {
            http::response_parser<http::string_body> p;
            p.body_limit(64 * 1024 * 1024);
            beast::error_code ec;
            while (!ec && !p.is_done() && b.size()) {
                std::size_t u = p.put(b.data(), ec);
                b.consume(u);
                if (ec == http::error::need_more) break;
            }
            if (!p.is_done()) return n;
            ++n;
        }
    }

private:
    net::io_context io_;
    tcp::socket socket_;
    beast::flat_buffer buffer_;
};

// A full HTTP/1.1 event request on a kept-alive connection.
inline std::string eventRequest(const std::string& body) {
    return "POST /uni/event HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The open file descriptors of a process.
inline std::size_t openFiles(pid_t pid) {
    std::size_t n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        ++n;
    return n;
}

// The count once two readings a short while apart agree (bounded).
inline std::size_t settledOpenFiles(pid_t pid) {
    std::size_t last = openFiles(pid);
    for (int i = 0; i < 40; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::size_t now = openFiles(pid);
        if (now == last) break;
        last = now;
    }
    return last;
}

// After any fault: a new session still opens and its first event is run and answered.
inline void expectNormalSession(TestServer& server) {
    std::string sid = server.newSession();
    ASSERT_FALSE(sid.empty());
    Response r = server.post("/uni/event", TestServer::event(sid, 1, "btnInfo"));
    EXPECT_EQ(r.result_int(), 200);
    EXPECT_NE(r.body().find("notify(\"info\""), std::string::npos) << r.body();
}

// Lets the test process (and the server it starts) hold many sockets.
inline void raiseOpenFileLimit() {
    rlimit rl{};
    if (::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
        rl.rlim_cur = rl.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &rl);
    }
}

} // namespace testhttp
