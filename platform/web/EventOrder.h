#pragma once
// Admits the events of one session one at a time, in the order of their sequence numbers, and
// runs each sequence number's event exactly once. An event that arrives ahead of its turn is
// parked (no thread waits for it) and resumed when its turn comes; a retry of the last event gets
// the kept answer again.
#include "platform/web/Answer.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class EventOrder {
public:
    using Run = std::function<Answer()>;
    using Done = std::function<void(const Answer&)>;
    using Clock = std::chrono::steady_clock;

    // `digest` identifies the request's body, so a reused number with another body is told apart.
    // `done` is called exactly once, on this thread or on the thread that completes an earlier event.
    // `run` and `done` are any callables; they become std::functions only when the event is parked.
    template <class R, class D> void submit(std::uint64_t seq, std::uint64_t digest, R&& run, D&& done);

    // Refuses the parked events whose wait has passed its deadline.
    void expireParked(Clock::time_point now);

    // The session has ended: every event waiting now or submitted later gets `farewell`, at once.
    // Only the retries of an event that is running wait on, for that event's own answer.
    void end(SharedAnswer farewell);
    // Answers what waits now in the same way, and goes on as before.
    void answerWaiting(SharedAnswer a);

    // Read without the lock, by a walk over many sessions that must not hold up their events.
    bool idle() const;
    bool running() const;
    // Whether any session has an event parked.
    static bool anyParked();

private:
    struct Parked {
        std::uint64_t seq, digest;
        Run run;
        Done done;
        Clock::time_point deadline;
    };
    enum class Admission { Answered, Run, Park };

    // Decides under the lock what becomes of an event; `answer` holds the answer of Answered.
    // For Park the lock stays held, so that nothing completes before the event is queued.
    Admission admit(std::uint64_t seq, std::uint64_t digest, SharedAnswer& answer, std::unique_lock<std::mutex>& lock);
    void park(std::uint64_t seq, std::uint64_t digest, Run run, Done done); // under the lock
    // Keeps the answer of the event that ran and takes out whatever waited for that turn.
    std::vector<Parked> complete(std::uint64_t seq, std::uint64_t digest, const SharedAnswer& a);
    // Retries of the event that ran get its answer at once; the event after it is submitted.
    void resume(std::vector<Parked>& due, std::uint64_t seq, std::uint64_t digest, const SharedAnswer& a);
    // What end() and answerWaiting() share; `ending` keeps `a` for whatever comes later.
    void answerParked(SharedAnswer a, bool ending);
    // Gives the turn back when the admitted event's run() did not finish.
    void release();
    // Under the lock, after parked_ changed from `before` events.
    void parkedChanged(std::size_t before);

    // The turn of an admitted event: given back on every way out of run().
    class Turn {
    public:
        explicit Turn(EventOrder& order) : order_(order) {}
        ~Turn() {
            if (!completed_) order_.release();
        }
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        std::vector<Parked> complete(std::uint64_t seq, std::uint64_t digest, const SharedAnswer& a) {
            completed_ = true;
            return order_.complete(seq, digest, a);
        }

    private:
        EventOrder& order_;
        bool completed_ = false;
    };

    std::mutex mutex_;
    std::uint64_t last_ = 0; // the last answered sequence number; the first page counts as 0
    std::atomic<bool> running_{false};
    std::atomic<bool> waiting_{false}; // parked_ is not empty
    std::uint64_t keptDigest_ = 0;
    SharedAnswer kept_;                           // the answer a retry of the last event gets again
    std::unique_ptr<std::vector<Parked>> parked_; // made by the first event parked, none when empty
    SharedAnswer farewell_;                       // set once the session has ended
};

template <class R, class D> void EventOrder::submit(std::uint64_t seq, std::uint64_t digest, R&& run, D&& done) {
    SharedAnswer a;
    std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
    switch (admit(seq, digest, a, lock)) {
    case Admission::Answered: done(*a); return;
    case Admission::Park: park(seq, digest, Run(std::forward<R>(run)), Done(std::forward<D>(done))); return;
    case Admission::Run: break;
    }
    std::vector<Parked> due;
    {
        Turn turn(*this);
        a = std::make_shared<const Answer>(run());
        due = turn.complete(seq, digest, a);
    }
    // What waited for this turn goes on even when done() throws.
    try {
        done(*a);
    } catch (...) {
        if (!due.empty()) resume(due, seq, digest, a);
        throw;
    }
    if (!due.empty()) resume(due, seq, digest, a);
}
