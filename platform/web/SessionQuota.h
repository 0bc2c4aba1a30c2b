#pragma once
// Who may hold how many sessions. A page request makes a session, so a client that loops on the
// first page makes sessions as fast as the server can; such sessions stay unconfirmed, since no
// browser runtime ever speaks for them. The quota keeps the unconfirmed sessions in the order
// they were made, in all and per client address, so that they are the ones that give way: an
// address over its share loses its own oldest one, a full table the oldest one anywhere. Only a
// table (or a share) full of confirmed sessions refuses a new one.
#include "platform/web/PeerKey.h"

#include <boost/asio/ip/address.hpp>

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

class LiveSession;

class SessionQuota {
public:
    using Clock = std::chrono::steady_clock;
    // Sessions closed to make room, for the caller to end. Each stays in the table, and alive,
    // until its closer ends it.
    using Sessions = std::vector<LiveSession*>;

    SessionQuota(std::size_t maxSessions, std::size_t perAddress, std::chrono::milliseconds unconfirmedLife);

    static PeerKey keyOf(const boost::asio::ip::address& a);

    // Counts `s`, a session about to be made for its address, making room where it must: the
    // sessions that give way are closed and added to `gone`. False, with nothing counted, when
    // no unconfirmed session can give way. From here on `s` is among the newcomers, passed over
    // until it is made (LiveSession::made), so one lock serves a page from admission to the end.
    bool admit(LiveSession& s, Sessions& gone);
    // Takes back the count of an admitted session that was not made after all.
    void cancel(LiveSession& s) { release(s); }
    // An admitted session has ended.
    void release(LiveSession& s);
    // Closes, into `gone`, the unconfirmed sessions made longer than their life ago.
    void expire(Clock::time_point now, Sessions& gone);

    std::size_t size() const;

private:
    // An address's sessions, and its newcomers, oldest first.
    struct Address {
        std::size_t sessions = 0;
        LiveSession *oldest = nullptr, *newest = nullptr;
    };
    struct KeyHash {
        std::size_t operator()(const PeerKey& k) const noexcept;
    };

    // Under the lock. Each walks newcomers from the oldest until one is still unconfirmed,
    // closes that one and gives it back; those confirmed or ended since are dropped on the way,
    // those still being made are passed over.
    LiveSession* oldestOf(Address& a);
    LiveSession* oldestAnywhere();
    // The walk they share, from `from` towards the newest of all newcomers or of its address.
    LiveSession* firstGivingWay(LiveSession* from, bool ofAddress);
    void link(LiveSession& s, Address& a);
    void unlink(LiveSession& s, Address& a);
    void unlink(LiveSession& s);
    bool linked(const LiveSession& s) const;
    // What the walks share: `s` is dropped unless it is being made; true when it has given way.
    bool givesWay(LiveSession& s);

    const std::size_t max_, perAddress_;
    const std::chrono::milliseconds life_;
    mutable std::mutex mutex_;
    std::size_t total_ = 0;
    LiveSession *oldest_ = nullptr, *newest_ = nullptr;
    std::unordered_map<PeerKey, Address, KeyHash> addresses_;
};
