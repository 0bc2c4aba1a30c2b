#include "platform/web/EventOrder.h"

#include "platform/Limits.h"

namespace {
SharedAnswer refused(std::string reason) {
    return std::make_shared<const Answer>(Answer::refused(409, std::move(reason)));
}
SharedAnswer reused() { return refused("This sequence number was already used by another event."); }
std::atomic<std::size_t> parkedAnywhere{0}; // changes only as events park and leave, which is rare
} // namespace

bool EventOrder::anyParked() { return parkedAnywhere.load(std::memory_order_relaxed) != 0; }

void EventOrder::parkedChanged(std::size_t before) {
    std::size_t now = parked_ ? parked_->size() : 0;
    if (now > before) parkedAnywhere.fetch_add(now - before, std::memory_order_relaxed);
    else if (now < before) parkedAnywhere.fetch_sub(before - now, std::memory_order_relaxed);
    waiting_.store(now != 0, std::memory_order_relaxed);
    if (!now) parked_.reset();
}

EventOrder::Admission EventOrder::admit(std::uint64_t seq, std::uint64_t digest, SharedAnswer& answer,
                                        std::unique_lock<std::mutex>& lock) {
    lock.lock();
    struct Unlock {
        std::unique_lock<std::mutex>& lock;
        bool keep = false;
        ~Unlock() {
            if (!keep) lock.unlock();
        }
    } unlock{lock};
    if (seq == last_ && kept_) {
        answer = digest == keptDigest_ ? kept_ : reused();
        return Admission::Answered;
    }
    if (farewell_ && !(running_ && seq == last_ + 1)) {
        answer = farewell_;
        return Admission::Answered;
    }
    if (seq <= last_) {
        answer = refused("This event is older than the last one answered.");
        return Admission::Answered;
    }
    if (seq == last_ + 1 && !running_) {
        running_.store(true, std::memory_order_relaxed);
        return Admission::Run;
    }
    if (seq - last_ <= limits::maxSequenceAhead) {
        unlock.keep = true;
        return Admission::Park;
    }
    answer = refused("This event is too far ahead of the last one answered.");
    return Admission::Answered;
}

void EventOrder::park(std::uint64_t seq, std::uint64_t digest, Run run, Done done) {
    // The caller's lock, still held since admit(), lets go when submit() returns.
    if (!parked_) parked_ = std::make_unique<std::vector<Parked>>();
    parked_->push_back({seq, digest, std::move(run), std::move(done), Clock::now() + limits::tuned().parkTimeout});
    parkedChanged(parked_->size() - 1);
}

std::vector<EventOrder::Parked> EventOrder::complete(std::uint64_t seq, std::uint64_t digest, const SharedAnswer& a) {
    std::lock_guard lock(mutex_);
    last_ = seq;
    kept_ = a;
    keptDigest_ = digest;
    running_.store(false, std::memory_order_relaxed);
    // Whatever waited for this turn: the retries of this event first, which get its answer, then
    // one request of the event after it. Its own retries stay parked until it is answered: resumed
    // now, they would come after it had run and been refused as old. Once the session has ended,
    // everything goes, and what is not a retry gets the farewell when it is submitted again.
    std::vector<Parked> due, next;
    if (!parked_) return due;
    std::vector<Parked>& parked = *parked_;
    const std::size_t before = parked.size();
    if (farewell_) {
        due.swap(parked);
        parkedChanged(before);
        return due;
    }
    for (auto it = parked.begin(); it != parked.end();) {
        if (it->seq == last_ || (it->seq == last_ + 1 && next.empty())) {
            (it->seq == last_ ? due : next).push_back(std::move(*it));
            it = parked.erase(it);
        } else {
            ++it;
        }
    }
    parkedChanged(before);
    for (Parked& p : next) due.push_back(std::move(p));
    return due;
}

void EventOrder::resume(std::vector<Parked>& due, std::uint64_t seq, std::uint64_t digest, const SharedAnswer& a) {
    // The retries first, with the answer just made: the next event may already run elsewhere.
    for (Parked& p : due)
        if (p.seq == seq) p.done(p.digest == digest ? *a : *reused());
    for (Parked& p : due)
        if (p.seq != seq) submit(p.seq, p.digest, std::move(p.run), std::move(p.done));
}

void EventOrder::expireParked(Clock::time_point now) {
    std::vector<Parked> overdue;
    {
        std::lock_guard lock(mutex_);
        if (!parked_) return;
        std::vector<Parked>& parked = *parked_;
        const std::size_t before = parked.size();
        for (auto it = parked.begin(); it != parked.end();) {
            if (it->deadline <= now) {
                overdue.push_back(std::move(*it));
                it = parked.erase(it);
            } else {
                ++it;
            }
        }
        parkedChanged(before);
    }
    for (Parked& p : overdue) p.done(Answer::refused(409, "The events before this one never came."));
}

void EventOrder::release() {
    std::lock_guard lock(mutex_);
    running_.store(false, std::memory_order_relaxed);
}

void EventOrder::end(SharedAnswer farewell) { answerParked(std::move(farewell), true); }

void EventOrder::answerWaiting(SharedAnswer a) { answerParked(std::move(a), false); }

void EventOrder::answerParked(SharedAnswer a, bool ending) {
    std::vector<Parked> gone;
    {
        std::lock_guard lock(mutex_);
        if (farewell_) return;
        if (ending) farewell_ = a;
        if (parked_) {
            std::vector<Parked>& parked = *parked_;
            const std::size_t before = parked.size();
            for (auto it = parked.begin(); it != parked.end();) {
                if (running_ && it->seq == last_ + 1) {
                    ++it;
                } else {
                    gone.push_back(std::move(*it));
                    it = parked.erase(it);
                }
            }
            parkedChanged(before);
        }
    }
    // Each answer lets go of what its request held (its session, its connection).
    for (Parked& p : gone) p.done(*a);
}

bool EventOrder::running() const { return running_.load(std::memory_order_relaxed); }

bool EventOrder::idle() const {
    return !running_.load(std::memory_order_relaxed) && !waiting_.load(std::memory_order_relaxed);
}
