#include "platform/web/SessionTable.h"

#include "platform/Limits.h"
#include "platform/Random.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <malloc.h>
#include <stdexcept>

SessionTable::SessionTable(std::size_t maxSessions, std::chrono::milliseconds timeout, Answer farewell)
    : timeout_(timeout), farewell_(std::make_shared<const Answer>(std::move(farewell))),
      quota_(maxSessions, limits::tuned().sessionsPerAddress, limits::tuned().unconfirmedTimeout) {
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
    idRandomBytes(raw, sizeof raw, "no random numbers for a session id");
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
    std::size_t ended = 0;
    for (Shard& shard : shards_) {
        std::lock_guard lock(shard.mutex);
        ended += shard.ended;
    }
    if (ended < enough) return;
    for (Shard& shard : shards_) {
        std::lock_guard lock(shard.mutex);
        shard.ended = 0;
    }
    malloc_trim(0);
}

bool SessionTable::reserve(LiveSession& s) {
    SessionQuota::Sessions gone;
    bool admitted = quota_.admit(s, gone);
    finish(gone);
    return admitted;
}

void SessionTable::unreserve(LiveSession& s) { quota_.cancel(s); }

void SessionTable::insert(std::shared_ptr<LiveSession> s) {
    LiveSession& live = *s;
    {
        Shard& shard = shardOf(live.id());
        Rep activity = live.lastActivity().time_since_epoch().count();
        std::lock_guard lock(shard.mutex);
        add(shard, std::move(s));
        shard.oldest = std::min(shard.oldest, activity);
        shard.insertedSince = std::min(shard.insertedSince, activity);
    }
    // Found in the table from here on, it may give way to a newer one.
    live.made();
}

std::shared_ptr<LiveSession> SessionTable::find(std::string_view id) const {
    if (!wellFormed(id)) return nullptr;
    Shard& shard = shardOf(id);
    std::lock_guard lock(shard.mutex);
    LiveSession* s = findIn(shard, id);
    return s ? s->held_ : nullptr;
}

LiveSession*& SessionTable::bucketOf(Shard& shard, std::string_view id) {
    return shard.buckets[IdHash{}(id) & (shard.buckets.size() - 1)];
}

LiveSession* SessionTable::findIn(Shard& shard, std::string_view id) {
    if (shard.buckets.empty()) return nullptr;
    LiveSession* s = bucketOf(shard, id);
    while (s && s->id() != id) s = s->nextInBucket_;
    return s;
}

void SessionTable::add(Shard& shard, std::shared_ptr<LiveSession> s) {
    // At most one session per bucket on average before the buckets double.
    if (shard.count >= shard.buckets.size()) rebucket(shard, std::max<std::size_t>(16, 2 * shard.buckets.size()));
    LiveSession& live = *s;
    LiveSession*& head = bucketOf(shard, live.id());
    live.nextInBucket_ = head;
    head = &live;
    live.held_ = std::move(s);
    ++shard.count;
}

std::shared_ptr<LiveSession> SessionTable::take(Shard& shard, LiveSession& s) {
    if (shard.buckets.empty()) return nullptr;
    for (LiveSession** at = &bucketOf(shard, s.id()); *at; at = &(*at)->nextInBucket_) {
        if (*at != &s) continue;
        *at = s.nextInBucket_;
        s.nextInBucket_ = nullptr;
        --shard.count;
        return std::move(s.held_);
    }
    return nullptr;
}

void SessionTable::rebucket(Shard& shard, std::size_t buckets) {
    Shard::Buckets old;
    old.swap(shard.buckets);
    shard.buckets.assign(buckets, nullptr);
    for (LiveSession* head : old) {
        while (LiveSession* s = head) {
            head = s->nextInBucket_;
            LiveSession*& to = bucketOf(shard, s->id());
            s->nextInBucket_ = to;
            to = s;
        }
    }
}

bool SessionTable::confirm(std::string_view id) {
    std::shared_ptr<LiveSession> s = find(id);
    return s && s->confirm();
}

void SessionTable::end(const std::shared_ptr<LiveSession>& s) {
    if (s->close()) finish(*s);
}

void SessionTable::remove(std::string_view id) {
    if (auto s = find(id)) end(s);
}

void SessionTable::finish(LiveSession& s) {
    std::shared_ptr<LiveSession> held;
    {
        Shard& shard = shardOf(s.id());
        std::lock_guard lock(shard.mutex);
        held = take(shard, s);
        ++shard.ended;
    }
    quota_.release(s);
    // The requests parked on the session hold it and their connections until they are answered.
    s.order().end(farewell_);
}

void SessionTable::finish(const SessionQuota::Sessions& gone) {
    for (LiveSession* s : gone) finish(*s);
}

void SessionTable::clear() {
    for (Shard& shard : shards_) {
        std::vector<std::shared_ptr<LiveSession>> all;
        {
            std::lock_guard lock(shard.mutex);
            for (LiveSession* head : shard.buckets)
                for (LiveSession* s = head; s; s = s->nextInBucket_) all.push_back(s->held_);
        }
        for (auto& s : all) end(s);
    }
}

void SessionTable::answerWaiting() {
    for (Shard& shard : shards_) {
        std::vector<std::shared_ptr<LiveSession>> waiting;
        {
            std::lock_guard lock(shard.mutex);
            for (LiveSession* head : shard.buckets)
                for (LiveSession* s = head; s; s = s->nextInBucket_)
                    if (!s->order().idle()) waiting.push_back(s->held_);
        }
        for (auto& s : waiting) s->order().answerWaiting(farewell_);
    }
}

void SessionTable::sweep(std::chrono::steady_clock::time_point now) {
    for (Shard& shard : shards_) sweep(shard, now);
    SessionQuota::Sessions gone;
    quota_.expire(now, gone);
    finish(gone);
}

void SessionTable::sweep(Shard& shard, std::chrono::steady_clock::time_point now) {
    const Rep idleSince = (now - timeout_).time_since_epoch().count();
    {
        std::lock_guard lock(shard.mutex);
        // The bucket array grows with the sessions and never shrinks by itself: once most of
        // them have ended, it is made again for those left (an empty shard holds none).
        if (shard.count == 0) Shard::Buckets().swap(shard.buckets);
        else if (shard.count < shard.buckets.size() / 8)
            rebucket(shard, std::bit_ceil(std::max<std::size_t>(16, 2 * shard.count)));
        if (shard.count == 0 || (shard.oldest >= idleSince && !EventOrder::anyParked())) return;
        shard.insertedSince = std::numeric_limits<Rep>::max();
    }
    // The pages and events of the shard's sessions wait while its lock is held: a few buckets at
    // a time, and the sessions found are ended outside it.
    constexpr std::size_t bucketsAtOnce = 64;
    Rep oldest = std::numeric_limits<Rep>::max();
    bool moved = false; // buckets were made again meanwhile: some sessions may have been passed over
    std::size_t buckets = 0;
    for (std::size_t b = 0;; b += bucketsAtOnce) {
        std::vector<std::shared_ptr<LiveSession>> expired, waiting;
        bool last;
        {
            std::lock_guard lock(shard.mutex);
            if (buckets && shard.buckets.size() != buckets) moved = true;
            buckets = shard.buckets.size();
            const std::size_t stop = std::min(b + bucketsAtOnce, buckets);
            for (std::size_t i = b; i < stop; ++i) {
                for (LiveSession* s = shard.buckets[i]; s; s = s->nextInBucket_) {
                    Rep activity = s->lastActivity().time_since_epoch().count();
                    // An event that runs is activity; one that waits is not, and is answered
                    // when its session ends.
                    if (activity < idleSince && !s->order().running()) {
                        expired.push_back(s->held_);
                        continue;
                    }
                    oldest = std::min(oldest, activity);
                    if (!s->order().idle()) waiting.push_back(s->held_);
                }
            }
            last = stop >= buckets;
            if (last) shard.oldest = moved ? std::min(shard.oldest, oldest) : std::min(oldest, shard.insertedSince);
        }
        for (auto& s : expired) end(s);
        for (auto& s : waiting) s->order().expireParked(now);
        if (last) return;
    }
}
