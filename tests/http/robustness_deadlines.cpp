// ConnectionDeadlines and faults of connections: slow and silent clients are closed, clients that never
// read are dropped, idle keep-alive connections end, and nobody else notices. The server runs
// with its time-outs shortened to about a second; each check waits for the close within a
// generous bound, never for a speed.
#include "tests/http/robustness_client.h"

#include <poll.h>
#include <thread>

using namespace testhttp;

namespace {

ServerOptions shortTimeouts() {
    ServerOptions o;
    o.env = {"TOAST_TEST_READ_TIMEOUT_MS=800", "TOAST_TEST_WRITE_TIMEOUT_MS=800",
             "TOAST_TEST_KEEPALIVE_TIMEOUT_MS=1200"};
    return o;
}

// A client that sends this much of a request and then nothing more.
struct Slow {
    const char* name;
    std::string sent;
};

class ConnectionDeadlines : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        raiseOpenFileLimit();
        server_ = new TestServer(shortTimeouts());
    }
    static void TearDownTestSuite() {
        StopResult r = server_->stop();
        EXPECT_EQ(r.exitCode, 0) << r.stderrText;
        delete server_;
    }
    static TestServer& server() { return *server_; }
    static inline TestServer* server_ = nullptr;
};

TEST_F(ConnectionDeadlines, SlowClientsAreClosedWhileOthersAreServed) {
    std::string body = TestServer::event("x", 1, "btnInfo");
    const Slow cases[] = {
        {"nothing at all", ""},
        {"half a request line", "GET / HT"},
        {"headers without their end", "GET / HTTP/1.1\r\nHost: x\r\n"},
        {"half a body", "POST /uni/event HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size()) +
                            "\r\n\r\n" + body.substr(0, body.size() / 2)},
        {"a chunk without its end",
         "POST /uni/event HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nabc"},
    };
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (const Slow& c : cases) {
        slow.push_back(std::make_unique<RawConnection>(server().port()));
        slow.back()->send(c.sent);
    }
    // While they hang, everyone else goes on.
    expectNormalSession(server());
    for (size_t i = 0; i < slow.size(); ++i) {
        int answers = -1;
        EXPECT_TRUE(slow[i]->closedByServer(&answers)) << cases[i].name;
        EXPECT_EQ(answers, 0) << cases[i].name;
    }
    expectNormalSession(server());
}

TEST_F(ConnectionDeadlines, ADribblingHeaderIsClosedAtTheReadDeadline) {
    // A byte at a time keeps the connection busy but does not extend its deadline.
    RawConnection conn(server().port());
    std::string header = "GET / HTTP/1.1\r\nX-Slow: " + std::string(200, 'a');
    bool closed = false;
    for (size_t i = 0; i < header.size() && !closed; ++i) {
        if (!conn.send(header.substr(i, 1))) closed = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        pollfd p{conn.fd(), POLLIN, 0};
        if (::poll(&p, 1, 0) > 0) closed = true; // the end of stream is readable
    }
    EXPECT_TRUE(closed) << "20 s of dribbling, still open";
    EXPECT_TRUE(conn.closedByServer());
    expectNormalSession(server());
}

TEST(KeptAliveDeadlines, AHalfRequestAfterAnAnswerEndsAtTheReadDeadlineNotTheKeepAlives) {
    // A kept-alive connection waits long for its next request, but once that request has begun
    // it has the read time-out to come whole: the shorter deadline replaces the longer one.
    ServerOptions options;
    options.env = {"TOAST_TEST_READ_TIMEOUT_MS=800", "TOAST_TEST_KEEPALIVE_TIMEOUT_MS=60000"};
    TestServer server(options);
    std::string body = TestServer::event("x", 1, "btnInfo");
    const Slow halves[] = {
        {"half a request line", "GET / HT"},
        {"headers without their end", "GET / HTTP/1.1\r\nHost: x\r\n"},
        {"half a body", "POST /uni/event HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size()) +
                            "\r\n\r\n" + body.substr(0, body.size() / 2)},
    };
    for (const Slow& half : halves) {
        // The close is waited for well within the keep-alive time-out, well past the read time-out.
        RawConnection conn(server.port(), 10);
        conn.send("GET /uni/runtime.css HTTP/1.1\r\nHost: x\r\n\r\n");
        auto answer = conn.read();
        ASSERT_TRUE(answer) << half.name;
        EXPECT_EQ(answer->result_int(), 200) << half.name;
        // Idle for longer than a read may take: only the keep-alive time-out holds it now.
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        conn.send(half.sent);
        int answers = -1;
        EXPECT_TRUE(conn.closedByServer(&answers)) << half.name;
        EXPECT_EQ(answers, 0) << half.name;
    }
}

TEST(IdleKeepAlive, AThousandIdleKeepAliveConnectionsCloseAndTheirFilesComeBack) {
    // A server of its own, whose keep-alive time is long enough that opening and answering a
    // thousand connections on a loaded machine is over before the first of them may end.
    raiseOpenFileLimit();
    ServerOptions options;
    options.env = {"TOAST_TEST_KEEPALIVE_TIMEOUT_MS=6000"};
    TestServer server(options);
    // A first round reaches every worker thread, so whatever a worker opens on its first
    // connection is open before the count is taken.
    for (int i = 0; i < 64; ++i) {
        RawConnection warm(server.port());
        warm.send("GET /uni/runtime.css HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        ASSERT_TRUE(warm.closedByServer());
    }
    // The server may close the last warm-up sockets a moment after the client has seen their end.
    const std::size_t before = settledOpenFiles(server.pid());
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int i = 0; i < 1000; ++i) {
        idle.push_back(std::make_unique<RawConnection>(server.port()));
        idle.back()->send("GET /uni/runtime.css HTTP/1.1\r\nHost: x\r\n\r\n");
    }
    for (auto& c : idle) {
        auto r = c->read();
        ASSERT_TRUE(r);
        ASSERT_EQ(r->result_int(), 200);
        ASSERT_NE(std::string((*r)[http::field::connection]), "close");
    }
    EXPECT_GE(openFiles(server.pid()), before + 1000); // all of them held open, kept alive
    // Each one ends at the keep-alive time-out, without a request of its own.
    for (auto& c : idle) ASSERT_TRUE(c->closedByServer());
    idle.clear();
    std::size_t now = openFiles(server.pid());
    for (int i = 0; i < 100 && now > before; ++i) { // closed above; the count settles at once
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        now = openFiles(server.pid());
    }
    EXPECT_LE(now, before);
    expectNormalSession(server);
    StopResult r = server.stop();
    EXPECT_EQ(r.exitCode, 0) << r.stderrText;
}

TEST_F(ConnectionDeadlines, AClientThatNeverReadsIsDropped) {
    // Far more answers than the socket buffers hold: the server's write stalls, and the write
    // deadline ends the connection.
    RawConnection conn(server().port(), 30);
    int small = 4096;
    ::setsockopt(conn.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    const int requests = 2000;
    std::string one = "GET /files/js/notify.js HTTP/1.1\r\nHost: x\r\n\r\n";
    std::string all;
    for (int i = 0; i < requests; ++i) all += one;
    std::thread writer([&] { conn.send(all); }); // may block too, once the server stops reading
    // Not reading, for well past the write deadline.
    std::this_thread::sleep_for(std::chrono::seconds(4));
    int answers = -1;
    EXPECT_TRUE(conn.closedByServer(&answers));
    EXPECT_LT(answers, requests);
    ::shutdown(conn.fd(), SHUT_RDWR);
    writer.join();
    expectNormalSession(server());
}

TEST(AnswerDeadline, AWaitForAnAnswerEndsAndGivesItsDescriptorBack) {
    // Parked events time out in one second; a connection gives up on its answer after two.
    ServerOptions options;
    options.env = {"TOAST_TEST_PARK_TIMEOUT_MS=1000", "TOAST_TEST_ANSWER_TIMEOUT_MS=2000"};
    TestServer server(options);
    expectNormalSession(server); // every worker's first-use descriptors are open before the count
    const std::size_t before = settledOpenFiles(server.pid());
    struct Case {
        const char* name;
        bool closeTheSession; // ended under the parked event, which its time-out then never visits
        bool answered;        // whether the wait ends in an answer, or may end in the close alone
    };
    const Case cases[] = {
        {"its turn never comes", false, true},
        {"its session ends while it waits", true, false},
    };
    for (const Case& c : cases) {
        std::string sid = server.newSession();
        RawConnection parked(server.port(), 6);
        std::string request = eventRequest(TestServer::event(sid, 3, "btnInfo"));
        parked.send(request.insert(request.find("\r\n") + 2, "Connection: close\r\n"));
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // parked by now
        if (c.closeTheSession) {
            EXPECT_EQ(server.post("/uni/event", TestServer::event(sid, 1, "Close"))["X-Uni-Page"], "terminate")
                << c.name;
        }
        int answers = -1;
        EXPECT_TRUE(parked.closedByServer(&answers)) << c.name << ": still open";
        if (c.answered) {
            EXPECT_EQ(answers, 1) << c.name;
        }
        EXPECT_LE(settledOpenFiles(server.pid()), before) << c.name;
    }
    expectNormalSession(server);
    StopResult r = server.stop();
    EXPECT_EQ(r.exitCode, 0) << r.stderrText;
}

} // namespace
