// A session that ends (by its Close button, by its time-out, by the server's shut-down) answers
// every request still waiting on it at once, and lets go of their connections.
#include "tests/http/robustness_client.h"

#include <memory>
#include <thread>

using namespace testhttp;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto parkTime = std::chrono::milliseconds(6000);

enum class Ending { Close, TimeOut, ShutDown };

// One waiting request on a connection of its own.
struct Waiting {
    const char* what;
    std::unique_ptr<RawConnection> connection;
};

TEST(SessionEnding, EveryRequestWaitingOnAnEndedSessionIsAnsweredAndLetGo) {
    raiseOpenFileLimit();
    struct Case {
        const char* name;
        Ending ending;
    };
    const Case cases[] = {{"Close", Ending::Close}, {"time-out", Ending::TimeOut}, {"shut-down", Ending::ShutDown}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerOptions o;
        o.env = {"TOAST_TEST_PARK_TIMEOUT_MS=" + std::to_string(parkTime.count())};
        if (c.ending == Ending::TimeOut) o.env.push_back("TOAST_TEST_SESSION_TIMEOUT_MS=1000");
        TestServer server(o);
        std::string sid = server.newSession();
        ASSERT_EQ(server.post("/uni/event", TestServer::event(sid, 1, "btnInfo")).result_int(), 200);
        const std::size_t filesBefore = settledOpenFiles(server.pid());

        // Events 3 and 4 never come (event 2, where it comes, is the Close button): event 5 and a
        // retry of it wait for them, event 6 waits further ahead.
        std::vector<Waiting> waiting;
        auto park = [&](const char* what, std::uint64_t n) {
            auto conn = std::make_unique<RawConnection>(server.port(), 15);
            ASSERT_TRUE(conn->send(eventRequest(TestServer::event(sid, n, "btnInfo"))));
            waiting.push_back({what, std::move(conn)});
        };
        park("an event parked ahead", 6);
        park("a retry waiting on its event", 5);
        park("the event it retries", 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // read and parked by now

        const auto ended = Clock::now();
        StopResult stopped;
        std::thread stopper;
        if (c.ending == Ending::Close) {
            Response r = server.post("/uni/event", TestServer::event(sid, 2, "Close"));
            EXPECT_EQ(r["X-Uni-Page"], "terminate");
        } else if (c.ending == Ending::ShutDown) {
            stopper = std::thread([&] { stopped = server.stop(); });
        }
        for (Waiting& w : waiting) {
            std::optional<Response> r = w.connection->read();
            if (!r) {
                ADD_FAILURE() << w.what << ": no answer";
                continue;
            }
            EXPECT_LT(Clock::now() - ended, parkTime) << w.what;
            EXPECT_EQ(r->result_int(), 200) << w.what;
            EXPECT_EQ((*r)["X-Uni-Page"], "invalid-session") << w.what;
            EXPECT_EQ(r->body().find("notify("), std::string::npos) << w.what;
        }
        waiting.clear();
        if (stopper.joinable()) {
            stopper.join();
        } else {
            // The connections of the answered requests went when their clients left.
            EXPECT_LE(settledOpenFiles(server.pid()), filesBefore);
            expectNormalSession(server);
            stopped = server.stop();
        }
        EXPECT_EQ(stopped.exitCode, 0);
        EXPECT_EQ(stopped.stderrText, ""); // nothing still allocated at exit
    }
}

} // namespace
