// Many sessions at once, each with its events sent out of order and retried from several
// connections at the same time: every number runs exactly once, in order, and every copy of a
// number gets the same answer. Run under ThreadSanitizer, this is the check of the session lock
// and of the ordering of requests (a race ends the server with an error, and its exit code shows).
#include "tests/http/robustness_client.h"

#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

using namespace testhttp;

namespace {

TEST(ConcurrentSessions, RacingCopiesOfEachEventRunOnceAndInOrder) {
    TestServer server;
    constexpr int sessions = 8, events = 12, copies = 3;
    const std::regex guid(R"(\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\})");
    std::vector<std::string> ids;
    for (int i = 0; i < sessions; ++i) ids.push_back(server.newSession());

    // answers[session][n] holds every copy's answer body.
    std::vector<std::map<int, std::vector<std::string>>> answers(sessions);
    std::mutex mutex;
    auto send = [&](int s, int n) {
        RawConnection conn(server.port(), 30);
        std::string body = TestServer::event(ids[s], n, "UniButton12", "click", {{"cbCalback", true}});
        ASSERT_TRUE(conn.send(eventRequest(body)));
        auto r = conn.read();
        ASSERT_TRUE(r) << "session " << s << " event " << n;
        std::lock_guard lock(mutex);
        answers[s][n].push_back(std::to_string(r->result_int()) + " " + r->body());
    };
    // Per session, round after round: several copies of event n at once (one runs, the others
    // wait for it or get its kept answer), while the other sessions do the same.
    std::vector<std::thread> drivers;
    for (int s = 0; s < sessions; ++s)
        drivers.emplace_back([&, s] {
            for (int n = 1; n <= events; ++n) {
                std::vector<std::thread> racing;
                for (int c = 0; c < copies; ++c) racing.emplace_back(send, s, n);
                for (auto& t : racing) t.join();
            }
        });
    for (auto& t : drivers) t.join();

    for (int s = 0; s < sessions; ++s) {
        std::set<std::string> tickets;
        for (int n = 1; n <= events; ++n) {
            auto& got = answers[s][n];
            ASSERT_EQ(got.size(), static_cast<size_t>(copies)) << s << "/" << n;
            for (auto& a : got) EXPECT_EQ(a, got[0]) << s << "/" << n;
            ASSERT_EQ(got[0].rfind("200 ", 0), 0u) << got[0];
            std::smatch m;
            ASSERT_TRUE(std::regex_search(got[0], m, guid));
            tickets.insert(m.str());
        }
        EXPECT_EQ(tickets.size(), static_cast<size_t>(events)) << "a handler ran twice or not at all";
    }
    expectNormalSession(server);
    StopResult r = server.stop();
    EXPECT_EQ(r.exitCode, 0) << r.stderrText;
    EXPECT_EQ(r.stderrText.find("Sanitizer"), std::string::npos) << r.stderrText;
}

} // namespace
