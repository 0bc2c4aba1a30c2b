/*
 * Runs a session's events one at a time in sequence order. admit decides whether an arriving event
 * runs now, is parked until its turn, or is answered at once. complete records the finished event
 * and returns the parked events now due, which resume submits; expireParked refuses events that
 * waited past their deadline. All of this shares last_, running_, parked_ and the kept answer and
 * digest, all under mutex_.
 */
#include "platform/EventOrder.h"

#include "platform/Limits.h"

EventOrder::Admission EventOrder::admit(std::uint64_t seq, std::uint64_t digest, AnswerPtr& answer) {
    std::lock_guard lock(mutex_);
    // A retry of the last answered number with the same digest gets the kept answer again; the
    // same number with another digest is refused.
    if (seq == last_ && kept_) {
        answer = digest == keptDigest_ ? kept_
                                       : Answer::refused(409, "This sequence number was already used by another event.");
        return Admission::Answered;
    }
    if (seq <= last_) {
        answer = Answer::refused(409, "This event is older than the last one answered.");
        return Admission::Answered;
    }
    // With last_ 5, seq 6 runs unless an event is running, in which case it parks. Seq 7 parks if
    // 2 is within maxSequenceAhead; here seq is above last_, so the subtraction cannot wrap.
    if (seq == last_ + 1 && !running_) {
        running_ = true;
        return Admission::Run;
    }
    if (seq - last_ <= limits::maxSequenceAhead) return Admission::Park;
    answer = Answer::refused(409, "This event is too far ahead of the last one answered.");
    return Admission::Answered;
}

void EventOrder::park(std::uint64_t seq, std::uint64_t digest, Run run, Done done) {
    std::unique_lock lock(mutex_);
    // The turn may have come between admit() and here: then the event is due at once.
    if (seq == last_ + 1 && !running_) {
        lock.unlock();
        submit(seq, digest, std::move(run), std::move(done));
        return;
    }
    // It cannot stay parked: complete releases only last_ and last_+1, so an older number would
    // wait until it expired.
    if (seq <= last_) {
        lock.unlock();
        submit(seq, digest, std::move(run), std::move(done));
        return;
    }
    parked_.push_back({seq, digest, std::move(run), std::move(done), Clock::now() + limits::parkTimeout});
}

std::vector<EventOrder::Parked> EventOrder::complete(std::uint64_t seq, std::uint64_t digest, const AnswerPtr& a) {
    std::lock_guard lock(mutex_);
    // Must follow every Admission::Run exactly once; clearing running_ is what lets the next
    // number run.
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
    return due;
}

void EventOrder::resume(std::vector<Parked>& due) {
    for (Parked& p : due) submit(p.seq, p.digest, std::move(p.run), std::move(p.done));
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
    // done is called after the lock is released.
    for (Parked& p : overdue) p.done(Answer::refused(409, "The events before this one never came."));
}

bool EventOrder::idle() {
    std::lock_guard lock(mutex_);
    return !running_ && parked_.empty();
}
