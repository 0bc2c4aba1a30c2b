// The quota's counts under many threads making sessions at once, for one address and for many:
// the counts come out exact, no address holds more than its share, confirmed sessions never give
// way, and each session that gives way is handed to exactly one caller.
#include "IdleServerModule.h"

#include "platform/Limits.h"
#include "platform/web/LiveSession.h"
#include "platform/web/SessionQuota.h"
#include "platform/web/SessionTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace {

PeerKey address(unsigned n) {
    PeerKey k{};
    k[15] = static_cast<unsigned char>(n);
    k[14] = static_cast<unsigned char>(n >> 8);
    return k;
}

using Live = std::shared_ptr<LiveSession>;

Live newSession(IdleServerModule& server, const PeerKey& peer) {
    return std::allocate_shared<LiveSession>(SessionAllocator<LiveSession>(), SessionTable::newId(), server, peer);
}

// One load: threads, the sessions each makes, the addresses they come from, how often one is
// confirmed.
struct Load {
    std::size_t threads, perThread, addresses, confirmEvery;
};

TEST(SessionQuota, CountsStayExactWhenManyThreadsMakeSessionsAtOnce) {
    IdleServerModule server;
    const std::size_t share = 10, max = 40;
    for (const Load& r :
         {Load{8, 400, 1, 0}, Load{8, 400, 1, 7}, Load{8, 400, 13, 0}, Load{8, 400, 13, 5}, Load{8, 400, 300, 0}}) {
        SCOPED_TRACE("addresses " + std::to_string(r.addresses) + ", every " + std::to_string(r.confirmEvery) +
                     "th confirmed");
        SessionQuota quota(max, share, std::chrono::hours(1));
        std::vector<std::vector<Live>> made(r.threads);
        std::atomic<std::size_t> gaveWay{0}, refused{0};
        std::vector<std::thread> threads;
        for (std::size_t t = 0; t < r.threads; ++t) {
            threads.emplace_back([&, t] {
                for (std::size_t i = 0; i < r.perThread; ++i) {
                    Live s = newSession(server, address(static_cast<unsigned>((t * r.perThread + i) % r.addresses)));
                    SessionQuota::Sessions gone;
                    bool admitted = quota.admit(*s, gone);
                    // As the table does: whoever closed a session that gave way ends it.
                    for (LiveSession* g : gone) {
                        EXPECT_TRUE(g->closed());
                        quota.release(*g);
                        ++gaveWay;
                    }
                    if (!admitted) {
                        ++refused;
                        continue;
                    }
                    s->made();
                    if (r.confirmEvery && i % r.confirmEvery == 0) {
                        EXPECT_TRUE(s->confirm());
                    }
                    made[t].push_back(std::move(s));
                }
            });
        }
        for (auto& t : threads) t.join();

        std::size_t open = 0;
        std::vector<std::size_t> perAddress(r.addresses);
        for (const auto& list : made)
            for (const Live& s : list) {
                if (s->closed()) continue;
                ++open;
                ++perAddress[s->peer()[15] | s->peer()[14] << 8];
            }
        EXPECT_EQ(quota.size(), open);
        EXPECT_LE(open, max);
        for (std::size_t n : perAddress) EXPECT_LE(n, share);
        const std::size_t admitted = r.threads * r.perThread - refused;
        EXPECT_EQ(admitted - gaveWay, open);
        for (const auto& list : made)
            for (const Live& s : list) {
                if (s->confirmed()) {
                    EXPECT_FALSE(s->closed()) << "a confirmed session gave way";
                }
            }
        // Only confirmed sessions can hold a place against a newcomer.
        if (!r.confirmEvery) {
            EXPECT_EQ(refused, 0u);
        }
        // Once every session has ended, nothing is counted and nothing is left to give way.
        for (const auto& list : made)
            for (const Live& s : list)
                if (s->close()) quota.release(*s);
        EXPECT_EQ(quota.size(), 0u);
        Live last = newSession(server, address(0));
        SessionQuota::Sessions gone;
        EXPECT_TRUE(quota.admit(*last, gone));
        EXPECT_TRUE(gone.empty());
        quota.release(*last);
    }
}

TEST(SessionQuota, ASessionBeingMadeNeverGivesWay) {
    IdleServerModule server;
    SessionQuota quota(2, 2, std::chrono::milliseconds(1));
    Live making = newSession(server, address(1)), madeOne = newSession(server, address(1));
    SessionQuota::Sessions gone;
    ASSERT_TRUE(quota.admit(*making, gone));
    ASSERT_TRUE(quota.admit(*madeOne, gone));
    madeOne->made();
    // The older one's page is still being made: the newer one gives way, then none can.
    Live third = newSession(server, address(1)), fourth = newSession(server, address(1));
    ASSERT_TRUE(quota.admit(*third, gone));
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0], madeOne.get());
    quota.release(*madeOne);
    gone.clear();
    EXPECT_FALSE(quota.admit(*fourth, gone));
    // Past their life, only the made ones are closed.
    third->made();
    quota.expire(std::chrono::steady_clock::now() + std::chrono::seconds(1), gone);
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0], third.get());
    EXPECT_FALSE(making->closed());
    quota.release(*third);
    quota.cancel(*making);
    EXPECT_EQ(quota.size(), 0u);
}

TEST(SessionQuota, ATableFullOfSessionsMadeAtOnceStaysExact) {
    // The table's own path: reserve, insert, and ending what gave way, from many threads.
    IdleServerModule server;
    const long before = leaks::sessions.live();
    const std::size_t max = 64;
    std::set<std::string> confirmed;
    std::mutex confirmedMutex;
    {
        SessionTable table(max, std::chrono::hours(1), Answer::refused(410, "ended"));
        std::vector<std::thread> threads;
        for (unsigned t = 0; t < 8; ++t) {
            threads.emplace_back([&, t] {
                for (unsigned i = 0; i < 300; ++i) {
                    Live s = newSession(server, address(t * 1000 + i % 50));
                    if (!table.reserve(*s)) continue;
                    std::string id(s->id());
                    table.insert(std::move(s));
                    if (i % 40 == 0 && table.confirm(id)) {
                        std::lock_guard lock(confirmedMutex);
                        confirmed.insert(id);
                    }
                }
            });
        }
        for (auto& t : threads) t.join();
        EXPECT_EQ(table.size(), max);
        for (const std::string& id : confirmed) EXPECT_NE(table.find(id), nullptr) << "a confirmed session gave way";
        table.clear();
        EXPECT_EQ(table.size(), 0u);
    }
    EXPECT_EQ(leaks::sessions.live(), before);
}

} // namespace

namespace {

// The sweep passes over the shards where nothing can have expired; these are the ways a shard
// could be passed over wrongly.
TEST(SessionSweep, FindsWhatIsDueInAShardItWouldOtherwisePassOver) {
    IdleServerModule server;
    const auto timeout = std::chrono::minutes(10);
    SessionTable table(1000, timeout, Answer::refused(410, "ended"));
    auto add = [&] {
        Live s = newSession(server, address(7));
        EXPECT_TRUE(table.reserve(*s));
        std::string id(s->id());
        table.insert(s);
        EXPECT_TRUE(table.confirm(id)); // confirmed: only the time-out ends it
        return s;
    };
    std::vector<Live> first, later;
    for (int i = 0; i < 200; ++i) first.push_back(add());
    const auto t0 = std::chrono::steady_clock::now();
    table.sweep(t0);
    // Sessions added after a sweep, to shards it found nothing due in, are found when due.
    for (int i = 0; i < 200; ++i) later.push_back(add());
    table.sweep(t0 + timeout - std::chrono::seconds(1));
    EXPECT_EQ(table.size(), 400u);
    table.sweep(std::chrono::steady_clock::now() + timeout + std::chrono::seconds(1));
    EXPECT_EQ(table.size(), 0u);
    for (const Live& l : first) EXPECT_TRUE(l->closed());
    for (const Live& l : later) EXPECT_TRUE(l->closed());

    // An event parked in a shard whose sessions are all recent is refused when its wait is over.
    std::vector<Live> recent;
    for (int i = 0; i < 200; ++i) recent.push_back(add());
    table.sweep(std::chrono::steady_clock::now());
    Live s = recent.back();
    std::optional<Answer> got;
    s->order().submit(
        5, 0, [] { return Answer(); }, [&](const Answer& a) { got = a; });
    ASSERT_FALSE(got);
    ASSERT_TRUE(EventOrder::anyParked());
    table.sweep(std::chrono::steady_clock::now() + limits::tuned().parkTimeout + std::chrono::seconds(1));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, 409u);
    EXPECT_FALSE(EventOrder::anyParked());
    EXPECT_EQ(table.size(), 200u);
}

} // namespace
