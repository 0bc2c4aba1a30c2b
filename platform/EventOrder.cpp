#include "platform/EventOrder.h"

#include "platform/Limits.h"

void EventOrder::submit(std::uint64_t seq, std::uint64_t digest, Run run, Done done) {
    std::unique_lock lock(mutex_);
    if (seq == last_ && kept_) {
        AnswerPtr a = digest == keptDigest_ ? kept_
                                           : Answer::refused(409, "This sequence number was already used by another event.");
        lock.unlock();
        done(std::move(a));
        return;
    }
    if (seq <= last_) {
        lock.unlock();
        done(Answer::refused(409, "This event is older than the last one answered."));
        return;
    }
    if (seq == last_ + 1 && !running_) {
        running_ = true;
        lock.unlock();
        AnswerPtr a = run();
        lock.lock();
        last_ = seq;
        kept_ = a;
        keptDigest_ = digest;
        running_ = false;
        // Whatever waited for this turn: retries of this event, and the event after it.
        std::vector<Parked> due;
        for (auto it = parked_.begin(); it != parked_.end();) {
            if (it->seq == last_ || it->seq == last_ + 1) {
                due.push_back(std::move(*it));
                it = parked_.erase(it);
            } else {
                ++it;
            }
        }
        lock.unlock();
        done(std::move(a));
        for (Parked& p : due) submit(p.seq, p.digest, std::move(p.run), std::move(p.done));
        return;
    }
    if (seq - last_ <= limits::maxSequenceAhead) {
        parked_.push_back({seq, digest, std::move(run), std::move(done), Clock::now() + limits::tuned().parkTimeout});
        return;
    }
    lock.unlock();
    done(Answer::refused(409, "This event is too far ahead of the last one answered."));
}

void EventOrder::expireParked(Clock::time_point now) {
    std::vector<Parked> overdue;
    {
        std::lock_guard lock(mutex_);
        for (auto it = parked_.begin(); it != parked_.end();) {
            if (it->deadline <= now) {
                overdue.push_back(std::move(*it));
                it = parked_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (Parked& p : overdue) p.done(Answer::refused(409, "The events before this one never came."));
}

bool EventOrder::idle() {
    std::lock_guard lock(mutex_);
    return !running_ && parked_.empty();
}
