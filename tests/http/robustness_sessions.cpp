// Exactly once and the session rules under faults: racing retries, cut connections, aborted
// bodies, gaps, forged or stale ids, and a full session table.
#include "tests/http/robustness_client.h"

#include <atomic>
#include <regex>
#include <thread>

using namespace testhttp;
using nlohmann::json;

namespace {

const std::regex guid(R"(\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\})");

// The ticket a custom toast's answer holds: a new one each time its handler runs.
std::string ticketOf(const std::string& body) {
    std::smatch m;
    return std::regex_search(body, m, guid) ? m.str() : std::string();
}

std::string ticketEvent(const std::string& sid, std::uint64_t n) {
    return TestServer::event(sid, n, "UniButton12", "click", {{"cbCalback", true}});
}

class ExactlyOnceUnderFaults : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ServerOptions o;
        // Long enough that the racing requests below all arrive within it on a loaded machine,
        // short enough that the gap case is refused within seconds.
        o.env = {"TOAST_TEST_PARK_TIMEOUT_MS=2000"};
        server_ = new TestServer(o);
    }
    static void TearDownTestSuite() { delete server_; }
    static TestServer& server() { return *server_; }
    static inline TestServer* server_ = nullptr;

    // The whole answer, status line and headers included; `sent` counts the requests written.
    static std::string raw(const std::string& body, std::atomic<int>* sent = nullptr) {
        std::string request = eventRequest(body);
        return server().sendRaw(request.insert(request.find("\r\n") + 2, "Connection: close\r\n"), true, [sent] {
            if (sent) ++*sent;
        });
    }
};

TEST_F(ExactlyOnceUnderFaults, RetriesThatRaceTheirOriginalWaitAndGetTheSameBytes) {
    std::string sid = server().newSession();
    // Event 3, and event 2 with two retries of it, arrive before event 1: all of them wait; event
    // 2 runs once, and its retries get its answer before event 3 takes the turn from them.
    std::string second = ticketEvent(sid, 2);
    std::string answers[3], ahead;
    std::atomic<int> sent{0};
    std::vector<std::thread> racing;
    racing.emplace_back([&] { ahead = raw(ticketEvent(sid, 3), &sent); });
    for (auto& a : answers) racing.emplace_back([&] { a = raw(second, &sent); });
    // Event 1 goes only once the others are written and have had a moment to be read.
    for (int i = 0; i < 1000 && sent < 4; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(sent, 4); // (the threads are joined below either way)
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::string first = raw(ticketEvent(sid, 1));
    for (auto& t : racing) t.join();
    ASSERT_EQ(TestServer::statusOf(answers[0]), 200) << answers[0];
    EXPECT_EQ(answers[1], answers[0]);
    EXPECT_EQ(answers[2], answers[0]);
    EXPECT_NE(ticketOf(answers[0]), ticketOf(first));
    ASSERT_EQ(TestServer::statusOf(ahead), 200) << ahead;
    EXPECT_NE(ticketOf(ahead), ticketOf(answers[0]));
    // A retry of the last one is still the same bytes; the next number runs anew.
    EXPECT_EQ(raw(ticketEvent(sid, 3)), ahead);
    std::string fourth = raw(ticketEvent(sid, 4));
    EXPECT_EQ(TestServer::statusOf(fourth), 200);
    EXPECT_NE(ticketOf(fourth), ticketOf(ahead));
}

TEST_F(ExactlyOnceUnderFaults, AConnectionCutAfterTheRequestGetsTheKeptAnswerOnItsRetry) {
    std::string sid = server().newSession();
    {
        RawConnection cut(server().port());
        cut.send(eventRequest(ticketEvent(sid, 1)));
    } // closed before the answer is read
    std::string retry = raw(ticketEvent(sid, 1));
    ASSERT_EQ(TestServer::statusOf(retry), 200) << retry;
    EXPECT_EQ(raw(ticketEvent(sid, 1)), retry);
    // Number 1 was used exactly once: 2 is next.
    std::string next = raw(ticketEvent(sid, 2));
    EXPECT_EQ(TestServer::statusOf(next), 200);
    EXPECT_NE(ticketOf(next), ticketOf(retry));
}

TEST_F(ExactlyOnceUnderFaults, AnAbortedBodyRunsNothing) {
    std::string sid = server().newSession();
    // The body cut right after a complete JSON object: read whole, it would be an event.
    std::string body = ticketEvent(sid, 1) + std::string(100, ' ');
    std::string request = eventRequest(body);
    for (size_t keep : {request.size() - 100, request.size() - 1, request.size() - body.size() / 2}) {
        RawConnection conn(server().port());
        conn.send(request.substr(0, keep));
        ::shutdown(conn.fd(), SHUT_WR);
        int answers = -1;
        EXPECT_TRUE(conn.closedByServer(&answers));
        EXPECT_EQ(answers, 0) << keep;
    }
    // Number 1 is still free: it runs now, and its retry gets the same ticket.
    std::string first = raw(ticketEvent(sid, 1));
    ASSERT_EQ(TestServer::statusOf(first), 200);
    EXPECT_EQ(raw(ticketEvent(sid, 1)), first);
    expectNormalSession(server());
}

TEST_F(ExactlyOnceUnderFaults, GapsAndImpossibleNumbersRunNothing) {
    std::string sid = server().newSession();
    ASSERT_EQ(TestServer::statusOf(raw(ticketEvent(sid, 1))), 200);
    struct Case {
        const char* name;
        std::string body;
        int status;
    };
    auto withN = [&](const std::string& n) {
        return R"({"s":")" + sid + R"(","n":)" + n + R"(,"c":"UniButton12","e":"click","f":{"cbCalback":true}})";
    };
    const Case cases[] = {
        {"a gap: refused when its wait ends", ticketEvent(sid, 3), 409},
        {"beyond 2^53", withN("9007199254740993"), 400},
        {"beyond 64 bits", withN("18446744073709551616"), 400},
        {"exponent", withN("1e300"), 400},
        {"null", withN("null"), 400},
        {"object", withN("{}"), 400},
        {"negative zero", withN("-0"), 400},
    };
    for (const Case& c : cases) {
        std::string r = raw(c.body);
        EXPECT_EQ(TestServer::statusOf(r), c.status) << c.name << "\n" << r;
        EXPECT_EQ(ticketOf(r), "") << c.name;
    }
    // Nothing ran: number 2 is next, and is run.
    std::string two = raw(ticketEvent(sid, 2));
    EXPECT_EQ(TestServer::statusOf(two), 200);
    EXPECT_NE(ticketOf(two), "");
}

class SessionIds : public SharedServer {};

bool isInvalidSessionPage(const Response& r) {
    return r.result_int() == 200 && r["X-Uni-Page"] == "invalid-session" && r[http::field::cache_control] == "no-store";
}

TEST_F(SessionIds, OnlyIssuedLiveIdsAreAccepted) {
    std::string live = server().newSession();
    std::string closed = server().newSession();
    Response bye = server().post("/uni/event", TestServer::event(closed, 1, "Close"));
    ASSERT_EQ(bye["X-Uni-Page"], "terminate");

    std::string other = live;
    other[0] = other[0] == 'A' ? 'B' : 'A';
    const std::pair<const char*, std::string> ids[] = {
        {"unknown", other},
        {"one short", live.substr(1)},
        {"one long", live + "A"},
        {"bad alphabet", live.substr(0, 20) + "+/"},
        {"padding", live.substr(0, 21) + "="},
        {"very long", std::string(60000, 'A')},
        {"NUL inside", live.substr(0, 10) + std::string(1, '\0') + live.substr(11)},
        {"NUL after", live + std::string(1, '\0')},
        {"empty", ""},
        {"non-ASCII", "\xc3\xa9" + live.substr(2)},
        {"markup", "<img src=x onerror=alert(1)>"},
        {"closed", closed},
    };
    for (auto& [name, id] : ids) {
        Response r = server().post("/uni/event", json{{"s", id}, {"n", 1}, {"c", "btnInfo"}, {"e", "click"}}.dump());
        EXPECT_TRUE(isInvalidSessionPage(r)) << name << ": " << r.result_int() << " " << r["X-Uni-Page"];
        EXPECT_EQ(r.body().find("<img"), std::string::npos) << name;
        EXPECT_EQ(r.body().find("notify("), std::string::npos) << name;
    }
    // The id in the address means nothing: the body's id decides.
    Response viaQuery =
        server().post("/uni/event?s=" + live, json{{"s", other}, {"n", 1}, {"c", "btnInfo"}, {"e", "click"}}.dump());
    EXPECT_TRUE(isInvalidSessionPage(viaQuery));
    std::string page = server().get("/?s=" + live).body();
    EXPECT_NE(TestServer::sessionOf(page), live);
    // The live session went on untouched: its first event is number 1.
    Response ok = server().post("/uni/event", TestServer::event(live, 1, "btnInfo"));
    EXPECT_EQ(ok.result_int(), 200);
    EXPECT_EQ(ok[http::field::cache_control], "no-store");
}

TEST(SessionLimit, AFullTableRefusesNewPagesAndRefusedIdsCreateNothing) {
    ServerOptions o;
    o.env = {"TOAST_TEST_MAX_SESSIONS=3", "TOAST_TEST_SESSIONS_PER_ADDRESS=3"};
    TestServer server(o);
    // Sessions that their runtime took up: these do not give way to new pages.
    auto confirmed = [&] {
        std::string sid = server.newSession();
        EXPECT_EQ(server.post("/uni/confirm", sid, "text/plain").result_int(), 204);
        return sid;
    };
    std::string a = confirmed();
    std::string b = confirmed();
    // Events for ids that were never issued make no session.
    for (int i = 0; i < 20; ++i)
        server.post("/uni/event",
                    json{{"s", std::string(22, static_cast<char>('A' + i))}, {"n", 1}, {"c", "btnInfo"}, {"e", "click"}}
                        .dump());
    std::string c = confirmed();
    EXPECT_FALSE(c.empty());
    for (int i = 0; i < 3; ++i) {
        Response full = server.get("/");
        EXPECT_EQ(full.result_int(), 503);
        EXPECT_NE(std::string(full[http::field::content_type]).find("text/plain"), std::string::npos);
        EXPECT_LT(full.body().size(), 200u);
        EXPECT_EQ(full.body().find("session\""), std::string::npos);
    }
    // The live ones work on; one that ends makes room.
    EXPECT_EQ(server.post("/uni/event", TestServer::event(a, 1, "btnInfo")).result_int(), 200);
    EXPECT_EQ(server.post("/uni/event", TestServer::event(b, 1, "Close"))["X-Uni-Page"], "terminate");
    EXPECT_FALSE(confirmed().empty());
    EXPECT_EQ(server.get("/").result_int(), 503);
    StopResult r = server.stop();
    EXPECT_EQ(r.exitCode, 0);
    // No id ever reaches the log.
    for (const std::string& id : {a, b, c}) EXPECT_EQ(r.stderrText.find(id), std::string::npos);
}

TEST(SessionExpiry, AnIdleSessionEndsAtItsTimeOutWhileAnActiveOneLivesOn) {
    ServerOptions o;
    o.env = {"TOAST_TEST_SESSION_TIMEOUT_MS=1200"};
    TestServer server(o);
    std::string idle = server.newSession();
    std::string active = server.newSession();
    const std::string idleEvent = TestServer::event(idle, 1, "btnInfo");
    ASSERT_EQ(server.post("/uni/event", idleEvent).result_int(), 200);
    // Well past the time-out and the sweep after it, the active session sending all the while.
    std::uint64_t n = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(4000);
    while (std::chrono::steady_clock::now() < until) {
        Response r = server.post("/uni/event", TestServer::event(active, ++n, "btnInfo"));
        ASSERT_EQ(r.result_int(), 200) << "event " << n;
        ASSERT_EQ(r["X-Uni-Page"], "") << "event " << n;
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    // The retry of its last event and its next one both find no session and run nothing.
    for (const std::string& body : {idleEvent, TestServer::event(idle, 2, "btnInfo")}) {
        Response r = server.post("/uni/event", body);
        EXPECT_TRUE(isInvalidSessionPage(r)) << r.result_int() << " " << r["X-Uni-Page"];
        EXPECT_EQ(r.body().find("notify("), std::string::npos);
    }
    EXPECT_EQ(server.post("/uni/event", TestServer::event(active, ++n, "btnInfo")).result_int(), 200);
    expectNormalSession(server);
    // The ended session's memory went with it: the report at exit is empty.
    StopResult r = server.stop();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.stderrText, "");
}

} // namespace
