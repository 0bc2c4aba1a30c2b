#pragma once
// The live sessions, by id. The table is split into shards so that requests of different
// sessions rarely meet on a lock; a timer thread ends the sessions whose time-out has passed, so
// the request path never walks the sessions.
#include "platform/web/Answer.h"
#include "platform/web/LiveSession.h"
#include "platform/web/SessionQuota.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class SessionTable {
public:
    // `farewell` answers every request still waiting on a session when it ends.
    SessionTable(std::size_t maxSessions, std::chrono::milliseconds timeout, Answer farewell);
    ~SessionTable();

    // A new session id: 128 unpredictable bits and more (idRandomBytes), as 22 base64url characters.
    static std::string newId();
    // Whether `id` has the form of an id this server issues.
    static bool wellFormed(std::string_view id);

    // Counts a session that is about to be made for its client address, ending an unconfirmed
    // session where room must be made; false when none can give way.
    bool reserve(LiveSession& s);
    void unreserve(LiveSession& s);
    // Adds a session counted by reserve(), now made.
    void insert(std::shared_ptr<LiveSession> s);
    std::shared_ptr<LiveSession> find(std::string_view id) const;
    // The browser runtime speaks for the session: it is a visitor's from now on. False when
    // there is no such session.
    bool confirm(std::string_view id);
    // Ends a session: it leaves the table, and what waits on it is answered and let go.
    void end(const std::shared_ptr<LiveSession>& s);
    void remove(std::string_view id);
    void clear();
    // Answers every request that waits on a session with the farewell; the sessions go on.
    void answerWaiting();
    std::size_t size() const { return quota_.size(); }

    // Ends the sessions idle for longer than the time-out and the unconfirmed ones past their
    // life, refuses overdue parked events.
    void sweep(std::chrono::steady_clock::time_point now);

private:
    // Ids are drawn at random by this server, so their own bytes are as good as a hash; an id
    // sent by a client that collides with others finds nothing and costs nothing.
    struct IdHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view id) const noexcept;
    };
    using Rep = std::chrono::steady_clock::rep;
    // A shard's sessions, chained through the sessions themselves from buckets found by the low
    // bits of the hash (its top bits pick the shard). An id is drawn from 132 random bits, so a
    // new one is never already there: adding a session walks no chain.
    struct Shard {
        using Buckets = std::vector<LiveSession*, SessionAllocator<LiveSession*>>;
        mutable std::mutex mutex;
        Buckets buckets; // a power of two of them, or none
        std::size_t count = 0;
        // No session of the shard has been idle since before `oldest`: until that is a time-out
        // ago, and unless an event is parked somewhere, the sweep has nothing to look for here.
        Rep oldest = std::numeric_limits<Rep>::max();
        Rep insertedSince = std::numeric_limits<Rep>::max(); // the oldest added since a walk began
        std::size_t ended = 0;                               // sessions ended since memory was last given back
    };
    // Under the shard's lock.
    static LiveSession*& bucketOf(Shard& shard, std::string_view id);
    static LiveSession* findIn(Shard& shard, std::string_view id);
    static void add(Shard& shard, std::shared_ptr<LiveSession> s);
    static std::shared_ptr<LiveSession> take(Shard& shard, LiveSession& s); // null when not there
    static void rebucket(Shard& shard, std::size_t buckets);
    // Ends the shard's expired sessions and refuses its overdue parked events, a few buckets for
    // each hold of its lock.
    void sweep(Shard& shard, std::chrono::steady_clock::time_point now);
    Shard& shardOf(std::string_view id) const;
    // Gives freed memory back to the system once many sessions have ended.
    void releaseMemory();
    // The rest of ending a session, by the caller that closed it: the table's hold on it is let
    // go last.
    void finish(LiveSession& s);
    void finish(const SessionQuota::Sessions& gone);

    static constexpr std::size_t shardCount = 64;
    mutable std::array<Shard, shardCount> shards_;
    const std::chrono::milliseconds timeout_;
    const SharedAnswer farewell_; // one page for every session that ends
    SessionQuota quota_;

    std::mutex sweeperMutex_;
    std::condition_variable sweeperWake_;
    bool stopping_ = false;
    std::thread sweeper_;
};
