#pragma once
// The real executable ($TOAST_BIN) on a free loopback port, and a small synchronous client for it.
//
//   TestServer server;                 // or TestServer server({.browser = "/path/recorder"});
//   auto page = server.get("/");
//   std::string sid = server.newSession();
//   auto r = server.post("/uni/event", TestServer::event(sid, 1, "btnInfo", "click"));
//   auto [code, err] = server.stop();   // SIGTERM, then the exit code and what it wrote to stderr
//
// The server never opens a real browser: BROWSER is set to /bin/true unless a test names another.
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "tests/support/FirstPage.h"
#include "tests/support/ServerProcess.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace testhttp {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

using Response = http::response<http::string_body>;

struct ServerOptions {
    // The launcher the server starts for its start address (BROWSER); empty leaves BROWSER unset.
    std::string browser = "/bin/true";
    // Arguments after "/port=N".
    std::vector<std::string> args;
    // Environment entries, "NAME=value", in place of the inherited ones of the same name.
    std::vector<std::string> env;
    // Wait until "/port=N" answers; off for a start that is expected to get no listener there.
    bool waitUntilListening = true;
    // The executable; empty: $TOAST_BIN.
    std::string binary;
    // The server's limit of open descriptors; 0 leaves it as inherited.
    unsigned openFileLimit = 0;
};

struct StopResult {
    int exitCode = -1; // 128 + signal when killed by one
    std::string stderrText;
};

class TestServer {
public:
    explicit TestServer(ServerOptions options = {}) : options_(std::move(options)) { start(); }
    ~TestServer() {
        if (pid_ > 0) stop();
    }
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    unsigned short port() const { return port_; }
    pid_t pid() const { return pid_; }

    static std::string binary() {
        const char* bin = std::getenv("TOAST_BIN");
        if (!bin || !*bin) throw std::runtime_error("TOAST_BIN is not set");
        return bin;
    }

    // ---- requests (one connection each) ----

    Response get(const std::string& target, const std::vector<std::pair<std::string, std::string>>& headers = {}) {
        http::request<http::string_body> req{http::verb::get, target, 11};
        for (auto& [k, v] : headers) req.set(k, v);
        return send(req);
    }

    Response post(const std::string& target, const std::string& body,
                  const std::string& contentType = "application/json") {
        http::request<http::string_body> req{http::verb::post, target, 11};
        req.set(http::field::content_type, contentType);
        req.body() = body;
        return send(req);
    }

    Response send(http::request<http::string_body>& req) {
        req.set(http::field::host, "127.0.0.1:" + std::to_string(port_));
        req.keep_alive(false);
        req.prepare_payload();
        net::io_context io;
        beast::tcp_stream stream(io);
        stream.expires_after(std::chrono::seconds(30));
        stream.connect(tcp::endpoint(net::ip::address_v4::loopback(), port_));
        http::write(stream, req);
        beast::flat_buffer buffer;
        http::response_parser<http::string_body> parser;
        parser.body_limit(64 * 1024 * 1024);
        http::read(stream, buffer, parser);
        beast::error_code ec;
        stream.socket().shutdown(tcp::socket::shutdown_both, ec);
        return parser.release();
    }

    // Sends the bytes as they are, closes the sending side, and returns everything the server
    // writes until it closes the connection (bounded by a receive time-out). `sent`, when given,
    // is called once the bytes are written.
    std::string sendRaw(const std::string& bytes, bool closeSending = true, const std::function<void()>& sent = {}) {
        net::io_context io;
        tcp::socket socket(io);
        socket.connect(tcp::endpoint(net::ip::address_v4::loopback(), port_));
        timeval tv{10, 0};
        ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        beast::error_code ec;
        net::write(socket, net::buffer(bytes), ec);
        if (closeSending) socket.shutdown(tcp::socket::shutdown_send, ec);
        if (sent) sent();
        std::string answer;
        char chunk[8192];
        for (;;) {
            ssize_t n = ::recv(socket.native_handle(), chunk, sizeof chunk, 0);
            if (n <= 0) break;
            answer.append(chunk, static_cast<size_t>(n));
        }
        return answer;
    }

    // The status code at the start of a raw answer, 0 when there is none.
    static int statusOf(const std::string& raw) {
        if (raw.rfind("HTTP/1.", 0) != 0 || raw.size() < 12) return 0;
        return std::atoi(raw.substr(9, 3).c_str());
    }

    // ---- sessions and events ----

    // The session id from a first page's start-up script.
    static std::string sessionOf(const std::string& page) { return testsupport::sessionOf(page).value_or(""); }

    // Opens a session: GET /, and the id from its page (the page itself into *page when asked).
    std::string newSession(std::string* page = nullptr) {
        Response r = get("/");
        if (page) *page = r.body();
        std::string sid = sessionOf(r.body());
        if (sid.empty()) ADD_FAILURE() << "no session id in the first page";
        return sid;
    }

    // The JSON body of one event. "a" and "p" are written for an Ajax event (or when given).
    static std::string event(const std::string& sid, std::uint64_t n, const std::string& control,
                             const std::string& eventName = "click",
                             const nlohmann::json& fields = nlohmann::json::object(), const std::string& ajaxName = {},
                             const nlohmann::json& params = nlohmann::json::object()) {
        nlohmann::json j{{"s", sid}, {"n", n}, {"c", control}, {"e", eventName}, {"f", fields}};
        if (eventName == "ajax" || !ajaxName.empty()) {
            j["a"] = ajaxName;
            j["p"] = params;
        }
        return j.dump();
    }

    // ---- life ----

    // SIGTERM by pid, wait for the exit (bounded; SIGKILL after that), collect stderr.
    StopResult stop() {
        StopResult r;
        if (pid_ <= 0) return r;
        r.exitCode = testsupport::stopProcess(pid_, std::chrono::seconds(20));
        pid_ = -1;
        r.stderrText = stderrText();
        std::remove(stderrPath_.c_str());
        return r;
    }

    // What the server has written to standard error so far.
    std::string stderrText() const {
        std::ifstream in(stderrPath_, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

private:
    bool answers() const {
        net::io_context io;
        tcp::socket s(io);
        beast::error_code ec;
        s.connect(tcp::endpoint(net::ip::address_v4::loopback(), port_), ec);
        return !ec;
    }

    // Whether the port's listening sockets are all the child's own. A port that was free when
    // chosen can be taken by another test's server before the child binds it; that server would
    // answer in its place, or share the port's connections with it (two servers starting at the
    // same moment can both join the port's group of listeners).
    bool listensItself() const {
        std::vector<std::string> inodes;
        std::string fds = "/proc/" + std::to_string(pid_) + "/fd/";
        for (int fd = 0; fd < 4096; ++fd) {
            char target[64];
            ssize_t n = ::readlink((fds + std::to_string(fd)).c_str(), target, sizeof target - 1);
            if (n <= 0) continue;
            std::string t(target, static_cast<std::size_t>(n));
            if (t.rfind("socket:[", 0) == 0) inodes.push_back(t.substr(8, t.size() - 9));
        }
        std::ifstream table("/proc/" + std::to_string(pid_) + "/net/tcp");
        std::string line;
        bool own = false;
        std::getline(table, line); // the heading
        while (std::getline(table, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
            if (state != "0A") continue; // listening
            if (std::stoul(local.substr(local.find(':') + 1), nullptr, 16) != port_) continue;
            if (std::find(inodes.begin(), inodes.end(), inode) == inodes.end()) return false;
            own = true;
        }
        return own;
    }

    void start() {
        std::string bin = options_.binary.empty() ? binary() : options_.binary;
        for (int attempt = 0; attempt < 3; ++attempt) {
            port_ = testsupport::freePort();
            char path[] = "/tmp/toast-stderr-XXXXXX";
            int fd = ::mkstemp(path);
            if (fd < 0) throw std::runtime_error("cannot make a file for stderr");
            stderrPath_ = path;

            std::vector<std::string> argv{bin, "/port=" + std::to_string(port_)};
            argv.insert(argv.end(), options_.args.begin(), options_.args.end());
            pid_ = testsupport::startProcess({.argv = std::move(argv),
                                              .env = options_.env,
                                              .browser = options_.browser,
                                              .errFd = fd,
                                              .openFileLimit = options_.openFileLimit});
            ::close(fd);
            if (!options_.waitUntilListening) return;
            for (int i = 0; i < 400; ++i) { // 20 s at most
                if (answers()) {
                    // Once more a little later: a server that was starting on the port too has
                    // joined it by then.
                    bool own = listensItself();
                    if (own) std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    if (own && listensItself()) return;
                    break; // another server holds the port: try another
                }
                int status;
                if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                    pid_ = -1;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            if (pid_ > 0) stop(); // port taken meanwhile: it runs without a listener; try another
            else std::remove(stderrPath_.c_str());
        }
        throw std::runtime_error("the server did not start listening");
    }

    ServerOptions options_;
    unsigned short port_ = 0;
    pid_t pid_ = -1;
    std::string stderrPath_;
};

// One server shared by the tests of a suite: `class MyTest : public SharedServer {};`
class SharedServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new TestServer(); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    static TestServer& server() { return *server_; }
    static inline TestServer* server_ = nullptr;
};

} // namespace testhttp
