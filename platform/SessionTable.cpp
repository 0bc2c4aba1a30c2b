#include "platform/SessionTable.h"

#include "platform/Limits.h"
#include "platform/Random.h"

#include <cstring>
#include <functional>
#include <malloc.h>
#include <stdexcept>

SessionTable::SessionTable(std::size_t maxSessions, std::chrono::milliseconds timeout)
    : max_(maxSessions), timeout_(timeout) {
    // The pages made for new sessions are large and short-lived: with the allocator's default
    // thresholds every page would give the top of the heap back to the system and fault it in
    // again. Sessions themselves live in their own memory, which goes back as they end; what
    // they held in the general heap (texts grown by events) goes back by releaseMemory().
    mallopt(M_TOP_PAD, 256 << 10);
    mallopt(M_TRIM_THRESHOLD, 1 << 20);
    sweeper_ = std::thread([this] {
        std::unique_lock lock(sweeperMutex_);
        while (!sweeperWake_.wait_for(lock, limits::sweepInterval, [this] { return stopping_; })) {
            lock.unlock();
            sweep(std::chrono::steady_clock::now());
            releaseMemory();
            lock.lock();
        }
    });
}

SessionTable::~SessionTable() {
    {
        std::lock_guard lock(sweeperMutex_);
        stopping_ = true;
    }
    sweeperWake_.notify_all();
    sweeper_.join();
    clear();
}

std::string SessionTable::newId() {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    unsigned char raw[18]; // 144 bits drawn, 132 of them used: 22 characters of 6 bits
    randomBytes(raw, sizeof raw, "no random numbers for a session id");
    std::string id;
    id.reserve(22);
    for (size_t i = 0; i < 18; i += 3) {
        unsigned v = raw[i] << 16 | raw[i + 1] << 8 | raw[i + 2];
        for (int k = 18; k >= 0 && id.size() < 22; k -= 6) id += alphabet[(v >> k) & 63];
    }
    return id;
}

bool SessionTable::wellFormed(std::string_view id) {
    if (id.size() != 22) return false;
    for (char c : id)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            return false;
    return true;
}

std::size_t SessionTable::IdHash::operator()(std::string_view id) const noexcept {
    if (id.size() < 16) return std::hash<std::string_view>{}(id);
    std::uint64_t a, b;
    std::memcpy(&a, id.data(), 8);
    std::memcpy(&b, id.data() + 8, 8);
    return static_cast<std::size_t>((a ^ (b * 0x9E3779B97F4A7C15ull)) * 0xBF58476D1CE4E5B9ull);
}

SessionTable::Shard& SessionTable::shardOf(std::string_view id) const {
    // The hash's top bits: the shard's own table picks its buckets by the remainder of the whole.
    static_assert(shardCount == 64);
    return shards_[IdHash{}(id) >> 58];
}

void SessionTable::releaseMemory() {
    // A few thousand sessions' worth of freed blocks: worth a walk over the heap, once a second
    // at most, on this thread and never on a request's.
    static constexpr std::size_t enough = 1000;
    if (ended_.load(std::memory_order_relaxed) < enough) return;
    ended_.store(0, std::memory_order_relaxed);
    malloc_trim(0);
}

bool SessionTable::reserve() {
    std::size_t n = count_.load();
    while (n < max_)
        if (count_.compare_exchange_weak(n, n + 1)) return true;
    return false;
}

void SessionTable::unreserve() { count_.fetch_sub(1); }

void SessionTable::insert(std::shared_ptr<TUniGUISession> s) {
    Shard& shard = shardOf(s->id());
    std::lock_guard lock(shard.mutex);
    shard.sessions.emplace(s->id(), std::move(s));
}

std::shared_ptr<TUniGUISession> SessionTable::find(std::string_view id) const {
    if (!wellFormed(id)) return nullptr;
    Shard& shard = shardOf(id);
    std::lock_guard lock(shard.mutex);
    auto it = shard.sessions.find(id);
    return it == shard.sessions.end() ? nullptr : it->second;
}

void SessionTable::remove(std::string_view id) {
    std::shared_ptr<TUniGUISession> gone; // freed outside the shard's lock
    Shard& shard = shardOf(id);
    {
        std::lock_guard lock(shard.mutex);
        auto it = shard.sessions.find(id);
        if (it == shard.sessions.end()) return;
        gone = std::move(it->second);
        shard.sessions.erase(it);
    }
    count_.fetch_sub(1);
    ended_.fetch_add(1, std::memory_order_relaxed);
}

void SessionTable::clear() {
    for (Shard& shard : shards_) {
        Map gone;
        {
            std::lock_guard lock(shard.mutex);
            gone.swap(shard.sessions);
        }
        for (auto& [id, s] : gone) {
            s->close();
            s->order().expireParked(std::chrono::steady_clock::time_point::max());
        }
        count_.fetch_sub(gone.size());
    }
}

void SessionTable::sweep(std::chrono::steady_clock::time_point now) {
    for (Shard& shard : shards_) {
        std::vector<std::shared_ptr<TUniGUISession>> expired, waiting;
        {
            std::lock_guard lock(shard.mutex);
            for (auto it = shard.sessions.begin(); it != shard.sessions.end();) {
                TUniGUISession& s = *it->second;
                if (now - s.lastActivity() > timeout_ && s.order().idle()) {
                    expired.push_back(std::move(it->second));
                    it = shard.sessions.erase(it);
                } else {
                    if (!s.order().idle()) waiting.push_back(it->second);
                    ++it;
                }
            }
            // The bucket array grows with the sessions and never shrinks by itself: once most
            // of them have ended, it is made again for those left (an empty map holds none).
            Map& m = shard.sessions;
            if (m.empty() && m.bucket_count() > 1) Map().swap(m);
            else if (m.size() < m.bucket_count() / 8) m.rehash(0);
        }
        count_.fetch_sub(expired.size());
        ended_.fetch_add(expired.size(), std::memory_order_relaxed);
        for (auto& s : expired) s->close();
        for (auto& s : waiting) s->order().expireParked(now);
    }
}
