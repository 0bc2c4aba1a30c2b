#include "platform/web/SessionQuota.h"

#include "platform/Session.h"

#include <algorithm>
#include <cstring>

namespace {

bool unconfirmed(const std::shared_ptr<TUniGUISession>& s) { return s && !s->confirmed() && !s->closed(); }

} // namespace

SessionQuota::SessionQuota(std::size_t maxSessions, std::size_t perAddress, std::chrono::milliseconds unconfirmedLife)
    : max_(maxSessions), perAddress_(std::max<std::size_t>(perAddress, 1)), life_(unconfirmedLife) {}

PeerKey SessionQuota::keyOf(const boost::asio::ip::address& a) {
    auto v6 = a.is_v4() ? boost::asio::ip::make_address_v6(boost::asio::ip::v4_mapped, a.to_v4()) : a.to_v6();
    return v6.to_bytes();
}

std::size_t SessionQuota::KeyHash::operator()(const PeerKey& k) const noexcept {
    std::uint64_t a, b;
    std::memcpy(&a, k.data(), 8);
    std::memcpy(&b, k.data() + 8, 8);
    return static_cast<std::size_t>((a * 0x9E3779B97F4A7C15ull ^ b) * 0xBF58476D1CE4E5B9ull);
}

bool SessionQuota::admit(const PeerKey& peer, const Find& find, Sessions& gone) {
    std::lock_guard lock(mutex_);
    Address& a = addresses_[peer];
    std::shared_ptr<TUniGUISession> away;
    // The address's own share first: a flood from one address displaces only itself.
    if (a.sessions >= perAddress_) {
        away = oldestOf(a, find);
        if (!away) return false;
    } else if (total_ >= max_) {
        away = oldestAnywhere(find);
        if (!away) {
            if (a.sessions == 0) addresses_.erase(peer);
            return false;
        }
    }
    if (away) gone.push_back(std::move(away));
    ++a.sessions;
    ++total_;
    return true;
}

void SessionQuota::made(std::string_view id, const PeerKey& peer, Clock::time_point now) {
    Id key{};
    std::memcpy(key.data(), id.data(), std::min(id.size(), key.size()));
    std::lock_guard lock(mutex_);
    newcomers_.push_back({key, peer, now});
    addresses_[peer].newcomers.push_back(key);
}

void SessionQuota::release(const PeerKey& peer) {
    std::lock_guard lock(mutex_);
    --total_;
    auto it = addresses_.find(peer);
    if (it != addresses_.end() && --it->second.sessions == 0) addresses_.erase(it);
}

void SessionQuota::expire(Clock::time_point now, const Find& find, Sessions& gone) {
    std::lock_guard lock(mutex_);
    while (!newcomers_.empty() && now - newcomers_.front().made >= life_) {
        Newcomer n = popOldest();
        auto s = find(std::string_view(n.id.data(), n.id.size()));
        if (unconfirmed(s) && s->closeUnconfirmed()) gone.push_back(std::move(s));
    }
    compact(find);
}

std::size_t SessionQuota::size() const {
    std::lock_guard lock(mutex_);
    return total_;
}

std::shared_ptr<TUniGUISession> SessionQuota::oldestOf(Address& a, const Find& find) {
    while (a.head < a.newcomers.size()) {
        const Id& id = a.newcomers[a.head++];
        auto s = find(std::string_view(id.data(), id.size()));
        if (a.head * 2 > a.newcomers.size()) {
            a.newcomers.erase(a.newcomers.begin(), a.newcomers.begin() + static_cast<std::ptrdiff_t>(a.head));
            a.head = 0;
        }
        if (unconfirmed(s) && s->closeUnconfirmed()) return s;
    }
    return nullptr;
}

std::shared_ptr<TUniGUISession> SessionQuota::oldestAnywhere(const Find& find) {
    while (!newcomers_.empty()) {
        Newcomer n = popOldest();
        auto s = find(std::string_view(n.id.data(), n.id.size()));
        if (unconfirmed(s) && s->closeUnconfirmed()) return s;
    }
    return nullptr;
}

SessionQuota::Newcomer SessionQuota::popOldest() {
    Newcomer n = newcomers_.front();
    newcomers_.pop_front();
    auto it = addresses_.find(n.peer);
    if (it != addresses_.end()) {
        Address& a = it->second;
        if (a.head < a.newcomers.size() && a.newcomers[a.head] == n.id) ++a.head;
        if (a.head == a.newcomers.size()) {
            a.newcomers.clear();
            a.head = 0;
        }
    }
    return n;
}

void SessionQuota::compact(const Find& find) {
    // Entries of confirmed sessions stay until their life is over; a table of many short-lived
    // or quickly confirmed sessions would otherwise hold a minute's worth of them.
    if (newcomers_.size() <= 2 * total_ + 1024) return;
    std::deque<Newcomer> kept;
    for (Newcomer& n : newcomers_)
        if (unconfirmed(find(std::string_view(n.id.data(), n.id.size())))) kept.push_back(n);
    newcomers_.swap(kept);
    for (auto& [peer, a] : addresses_) {
        a.newcomers.clear();
        a.head = 0;
    }
    for (const Newcomer& n : newcomers_) {
        auto it = addresses_.find(n.peer);
        if (it != addresses_.end()) it->second.newcomers.push_back(n.id);
    }
}
