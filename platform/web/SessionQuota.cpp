/*
 * Counts sessions in all and per client address, and threads every admitted session onto two
 * doubly linked lists through its own `newcomer_` links: one of all newcomers and one per address,
 * both oldest first. admit makes room by walking one of those lists for the first session that
 * gives way. expire walks the list of all newcomers in batches, dropping the sessions that are
 * confirmed, closed or past their life. release takes back admit's count and links. The public
 * methods take `mutex_`; the private helpers expect it to be held.
 */
#include "platform/web/SessionQuota.h"

#include "platform/web/LiveSession.h"

#include <algorithm>
#include <cstring>

SessionQuota::SessionQuota(std::size_t maxSessions, std::size_t perAddress, std::chrono::milliseconds unconfirmedLife)
    : max_(maxSessions), perAddress_(std::max<std::size_t>(perAddress, 1)), life_(unconfirmedLife) {}

PeerKey SessionQuota::keyOf(const boost::asio::ip::address& a) {
    // IPv4 peers become IPv4-mapped IPv6 addresses, so both families key one 16-byte table and a
    // v4 peer and its mapped v6 form count as one address.
    auto v6 = a.is_v4() ? boost::asio::ip::make_address_v6(boost::asio::ip::v4_mapped, a.to_v4()) : a.to_v6();
    return v6.to_bytes();
}

std::size_t SessionQuota::KeyHash::operator()(const PeerKey& k) const noexcept {
    std::uint64_t a, b;
    // memcpy reads the two 8-byte halves without any alignment requirement on the key's bytes.
    std::memcpy(&a, k.data(), 8);
    std::memcpy(&b, k.data() + 8, 8);
    return static_cast<std::size_t>((a * 0x9E3779B97F4A7C15ull ^ b) * 0xBF58476D1CE4E5B9ull);
}

bool SessionQuota::admit(LiveSession& s, Sessions& gone) {
    std::lock_guard lock(mutex_);
    Address& a = addresses_[s.peer()];
    LiveSession* away = nullptr;
    // The address's own share first: a flood from one address displaces only itself.
    if (a.sessions >= perAddress_) {
        away = oldestOf(a);
        if (!away) return false;
    } else if (total_ >= max_) {
        away = oldestAnywhere();
        if (!away) {
            if (a.sessions == 0) addresses_.erase(s.peer());
            return false;
        }
    }
    // The displaced session stays counted until the caller finishes it and release runs, so total_
    // is briefly one over max_.
    if (away) gone.push_back(away);
    ++a.sessions;
    ++total_;
    link(s, a);
    return true;
}

void SessionQuota::release(LiveSession& s) {
    std::lock_guard lock(mutex_);
    --total_;
    auto it = addresses_.find(s.peer());
    if (it == addresses_.end()) return;
    // A session already dropped by a walk has cleared links, so it is not unlinked twice.
    if (linked(s)) unlink(s, it->second);
    if (--it->second.sessions == 0) addresses_.erase(it);
}

void SessionQuota::expire(Clock::time_point now, Sessions& gone) {
    // A few hundred newcomers for each hold of the lock, which the pages being made wait for:
    // the sessions confirmed since the last walk are dropped here, and may be many.
    constexpr std::size_t batch = 256;
    for (bool more = true; more;) {
        std::lock_guard lock(mutex_);
        more = false;
        std::size_t seen = 0, dropped = 0;
        // Newcomers are in the order they were admitted, which is that of their first activity.
        for (LiveSession* s = oldest_; s;) {
            if (++seen > batch) {
                // A batch that dropped nothing held only sessions being made, and walking it again
                // would find the same ones, so the walk stops.
                more = dropped > 0;
                break;
            }
            // Read before givesWay, which clears the links of `s`.
            LiveSession* next = s->newcomer_.newer;
            if (!s->beingMade()) {
                // An unconfirmed session has had no activity since it was made.
                if (!(now - s->lastActivity() >= life_ || s->confirmed() || s->closed())) break;
                if (givesWay(*s)) gone.push_back(s);
                ++dropped;
            }
            s = next;
        }
    }
}

std::size_t SessionQuota::size() const {
    std::lock_guard lock(mutex_);
    return total_;
}

bool SessionQuota::givesWay(LiveSession& s) {
    if (s.beingMade()) return false;
    unlink(s);
    // Unlinked whatever the result, so confirmed or closed sessions leave the newcomer lists once
    // a walk passes them.
    return s.closeUnconfirmed();
}

LiveSession* SessionQuota::firstGivingWay(LiveSession* from, bool ofAddress) {
    for (LiveSession* s = from; s;) {
        LiveSession* next = ofAddress ? s->newcomer_.newerHere : s->newcomer_.newer;
        if (givesWay(*s)) return s;
        s = next;
    }
    return nullptr;
}

LiveSession* SessionQuota::oldestOf(Address& a) { return firstGivingWay(a.oldest, true); }

LiveSession* SessionQuota::oldestAnywhere() { return firstGivingWay(oldest_, false); }

// A linked session has an older neighbour or is the head; unlink clears both.
bool SessionQuota::linked(const LiveSession& s) const { return s.newcomer_.older || oldest_ == &s; }

void SessionQuota::link(LiveSession& s, Address& a) {
    LiveSession::Newcomer& n = s.newcomer_;
    // Clears links left from an earlier link.
    n = {};
    n.older = newest_;
    (newest_ ? newest_->newcomer_.newer : oldest_) = &s;
    newest_ = &s;
    n.olderHere = a.newest;
    (a.newest ? a.newest->newcomer_.newerHere : a.oldest) = &s;
    a.newest = &s;
}

void SessionQuota::unlink(LiveSession& s, Address& a) {
    LiveSession::Newcomer& n = s.newcomer_;
    (n.older ? n.older->newcomer_.newer : oldest_) = n.newer;
    (n.newer ? n.newer->newcomer_.older : newest_) = n.older;
    (n.olderHere ? n.olderHere->newcomer_.newerHere : a.oldest) = n.newerHere;
    (n.newerHere ? n.newerHere->newcomer_.olderHere : a.newest) = n.olderHere;
    // Cleared so that linked() reports false afterwards.
    n = {};
}

void SessionQuota::unlink(LiveSession& s) {
    auto it = addresses_.find(s.peer());
    if (it != addresses_.end()) unlink(s, it->second);
}
