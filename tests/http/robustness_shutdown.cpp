// SIGTERM while events are under way: what was being read or run is answered whole before the
// process ends, idle connections just close, and the exit is clean.
#include "tests/http/robustness_client.h"

#include <atomic>
#include <thread>

using namespace testhttp;

namespace {

TEST(GracefulShutdown, ExchangesUnderWayAreAnsweredWholeAndTheExitIsClean) {
    TestServer server;
    std::string sid = server.newSession();
    std::string body = TestServer::event(sid, 1, "btnInfo");
    std::string request = eventRequest(body);

    // Under way at the signal: one event whose body is half sent, one request whose headers are.
    RawConnection halfBody(server.port());
    halfBody.send(request.substr(0, request.size() - 10));
    RawConnection halfHeader(server.port());
    halfHeader.send("GET /uni/runtime.css HTTP/1.1\r\nHost: x\r\n");
    // And an idle kept-alive one.
    RawConnection idle(server.port());
    idle.send("GET /uni/runtime.css HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(idle.read());

    ::kill(server.pid(), SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(700)); // into the drain, as a slow client would be
    halfBody.send(request.substr(request.size() - 10));
    halfHeader.send("\r\n");

    auto event = halfBody.read();
    ASSERT_TRUE(event) << "the event under way was not answered";
    EXPECT_EQ(event->result_int(), 200);
    EXPECT_NE(event->body().find("notify(\"info\""), std::string::npos) << event->body();
    EXPECT_EQ(std::string((*event)[http::field::connection]), "close");
    EXPECT_TRUE(halfBody.closedByServer());

    auto file = halfHeader.read();
    ASSERT_TRUE(file);
    EXPECT_EQ(file->result_int(), 200);
    EXPECT_FALSE(file->body().empty());

    int answers = -1;
    EXPECT_TRUE(idle.closedByServer(&answers));
    EXPECT_EQ(answers, 0);

    StopResult r = server.stop();
    EXPECT_EQ(r.exitCode, 0) << r.stderrText;
    EXPECT_EQ(r.stderrText.find("Sanitizer"), std::string::npos) << r.stderrText;
}

TEST(GracefulShutdown, ADrainCutShortWithRequestsHalfReadEndsCleanly) {
    // The drain gives up long before these requests could be finished.
    ServerOptions options;
    options.env = {"TOAST_TEST_DRAIN_TIMEOUT_MS=300"};
    TestServer server(options);
    std::string request = eventRequest(TestServer::event(server.newSession(), 1, "btnInfo"));
    const std::string halves[] = {request.substr(0, request.size() - 10),
                                  "GET /uni/runtime.css HTTP/1.1\r\nHost: x\r\n"};
    std::vector<std::unique_ptr<RawConnection>> cut;
    for (const std::string& half : halves) {
        cut.push_back(std::make_unique<RawConnection>(server.port()));
        cut.back()->send(half);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // read by the server, up to where they stop
    StopResult r = server.stop();
    EXPECT_EQ(r.exitCode, 0) << r.stderrText;
    EXPECT_EQ(r.stderrText.find("Sanitizer"), std::string::npos) << r.stderrText;
    for (auto& c : cut) EXPECT_TRUE(c->closedByServer());
}

TEST(GracefulShutdown, UnderALoadOfEventsEveryAnswerIsWhole) {
    TestServer server;
    constexpr int sessions = 16;
    std::vector<std::string> ids;
    for (int i = 0; i < sessions; ++i) ids.push_back(server.newSession());
    // Each client sends its session's events one after another until its connection ends.
    std::atomic<int> whole{0}, cut{0}, wrong{0};
    // All connected before any sends, so that none comes after the listener has closed.
    std::vector<std::unique_ptr<RawConnection>> conns;
    for (int i = 0; i < sessions; ++i) conns.push_back(std::make_unique<RawConnection>(server.port()));
    std::vector<std::thread> clients;
    for (int i = 0; i < sessions; ++i) {
        clients.emplace_back([&, i] {
            RawConnection& conn = *conns[i];
            for (std::uint64_t n = 1; n <= 100000; ++n) {
                if (!conn.send(eventRequest(TestServer::event(ids[i], n, "btnSuccess")))) break;
                auto r = conn.read();
                if (!r) {
                    ++cut; // no answer at all: the runtime retries it
                    break;
                }
                if (r->result_int() == 200 && r->body().find("notify(\"success\"") != std::string::npos) ++whole;
                else ++wrong;
                if (std::string((*r)[http::field::connection]) == "close") break;
            }
        });
    }
    while (whole < 200) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    StopResult r = server.stop();
    for (auto& t : clients) t.join();
    EXPECT_EQ(r.exitCode, 0) << r.stderrText;
    EXPECT_EQ(wrong, 0);
    EXPECT_GE(whole, 200);
}

} // namespace
