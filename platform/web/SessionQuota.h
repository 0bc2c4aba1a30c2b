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
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

class TUniGUISession;

class SessionQuota {
public:
    using Clock = std::chrono::steady_clock;
    using Find = std::function<std::shared_ptr<TUniGUISession>(std::string_view id)>;
    using Sessions = std::vector<std::shared_ptr<TUniGUISession>>;

    SessionQuota(std::size_t maxSessions, std::size_t perAddress, std::chrono::milliseconds unconfirmedLife);

    static PeerKey keyOf(const boost::asio::ip::address& a);

    // Counts a session about to be made for `peer`, making room where it must: the sessions
    // that give way are closed and added to `gone`, for the caller to end. False, with nothing
    // counted, when no unconfirmed session can give way.
    bool admit(const PeerKey& peer, const Find& find, Sessions& gone);
    // Takes back the count of an admitted session that was not made after all.
    void cancel(const PeerKey& peer) { release(peer); }
    // The admitted session is in the table: it waits for its runtime from `now` on.
    void made(std::string_view id, const PeerKey& peer, Clock::time_point now);
    // An admitted session has ended.
    void release(const PeerKey& peer);
    // Closes, into `gone`, the unconfirmed sessions made longer than their life ago.
    void expire(Clock::time_point now, const Find& find, Sessions& gone);

    std::size_t size() const;

private:
    using Id = std::array<char, 22>;
    struct Newcomer {
        Id id;
        PeerKey peer;
        Clock::time_point made;
    };
    // An address's sessions, and its newcomers oldest first from `head` on (a vector whose front
    // is dropped now and then costs far less per address than a deque).
    struct Address {
        std::size_t sessions = 0;
        std::size_t head = 0;
        std::vector<Id> newcomers;
    };
    struct KeyHash {
        std::size_t operator()(const PeerKey& k) const noexcept;
    };

    // Under the lock. Each takes entries off the front until one names a session still
    // unconfirmed, closes that one and gives it back; entries of sessions confirmed or ended
    // since are dropped on the way.
    std::shared_ptr<TUniGUISession> oldestOf(Address& a, const Find& find);
    std::shared_ptr<TUniGUISession> oldestAnywhere(const Find& find);
    // Takes the front of all newcomers off, and off its address's newcomers where it is their
    // front too (an address's newcomers are always the same entries in the same order).
    Newcomer popOldest();
    // Drops the entries of sessions no longer unconfirmed once they outnumber the sessions.
    void compact(const Find& find);

    const std::size_t max_, perAddress_;
    const std::chrono::milliseconds life_;
    mutable std::mutex mutex_;
    std::size_t total_ = 0;
    std::deque<Newcomer> newcomers_;
    std::unordered_map<PeerKey, Address, KeyHash> addresses_;
};
