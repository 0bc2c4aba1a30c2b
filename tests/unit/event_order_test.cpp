// The order of one session's events when a step throws and when the session ends while events
// wait: no turn is kept for ever, and every waiting request is answered and let go.
#include "platform/web/EventOrder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

Answer answer(std::string body) {
    Answer a;
    a.body = std::move(body);
    return a;
}

// What one request got, and a token that its closures hold, so that a test sees them let go.
struct Request {
    std::optional<Answer> got;
    std::shared_ptr<int> held = std::make_shared<int>(0);

    void submit(EventOrder& order, std::uint64_t seq, std::string body) {
        order.submit(
            seq, 0, [held = held, body] { return answer(body); }, [this, held = held](const Answer& a) { got = a; });
    }
    bool letGo() const { return held.use_count() == 1; }
};

std::string bodyOf(const std::optional<Answer>& a) { return a ? a->body : "(none)"; }

TEST(EventOrderTest, AThrowingStepGivesTheTurnBack) {
    struct Case {
        const char* name;
        bool runThrows;
    };
    for (const Case& c : {Case{"run throws", true}, Case{"done throws", false}}) {
        SCOPED_TRACE(c.name);
        EventOrder order;
        Request next; // waits for the turn of the event that throws
        next.submit(order, 2, "second");
        auto run = [&]() -> Answer {
            if (c.runThrows) throw std::runtime_error("run");
            return answer("first");
        };
        auto done = [&](const Answer&) {
            if (!c.runThrows) throw std::runtime_error("done");
        };
        EXPECT_THROW(order.submit(1, 0, run, done), std::runtime_error);
        EXPECT_FALSE(order.running());
        if (c.runThrows) {
            // Nothing was answered: the event may run again, and then the one after it.
            Request retry;
            retry.submit(order, 1, "first again");
            EXPECT_EQ(bodyOf(retry.got), "first again");
        }
        EXPECT_EQ(bodyOf(next.got), "second");
        EXPECT_TRUE(order.idle());
        Request third;
        third.submit(order, 3, "third");
        EXPECT_EQ(bodyOf(third.got), "third");
    }
}

TEST(EventOrderTest, AnEndedOrderAnswersWhatWaitsAndLetsItGo) {
    const SharedAnswer farewell = std::make_shared<const Answer>(answer("farewell"));

    // Parked ahead of its turn: answered at the end, at once.
    {
        EventOrder order;
        Request ahead;
        ahead.submit(order, 3, "third");
        EXPECT_FALSE(ahead.got);
        order.end(farewell);
        EXPECT_EQ(bodyOf(ahead.got), "farewell");
        EXPECT_TRUE(ahead.letGo());
        EXPECT_TRUE(order.idle());
        // Whatever comes later gets the same, without running.
        Request later;
        later.submit(order, 1, "first");
        EXPECT_EQ(bodyOf(later.got), "farewell");
    }

    // A retry waiting on the event that runs while the session ends (as the Close button ends
    // it): the retry gets that event's own answer; an event parked ahead gets the farewell.
    {
        EventOrder order;
        std::atomic<bool> started{false}, finish{false};
        std::optional<Answer> firstGot;
        std::thread running([&] {
            order.submit(
                1, 0,
                [&] {
                    started = true;
                    for (int i = 0; i < 2000 && !finish; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    return answer("closed");
                },
                [&](const Answer& a) { firstGot = a; });
        });
        for (int i = 0; i < 2000 && !started; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(started);
        Request retry, ahead;
        retry.submit(order, 1, "first again");
        ahead.submit(order, 3, "third");
        order.end(farewell);
        EXPECT_EQ(bodyOf(ahead.got), "farewell");
        EXPECT_TRUE(ahead.letGo());
        EXPECT_FALSE(retry.got);
        finish = true;
        running.join();
        EXPECT_EQ(bodyOf(firstGot), "closed");
        EXPECT_EQ(bodyOf(retry.got), bodyOf(firstGot));
        EXPECT_TRUE(retry.letGo());
        EXPECT_TRUE(order.idle());
        Request next;
        next.submit(order, 2, "second");
        EXPECT_EQ(bodyOf(next.got), "farewell");
    }
}

} // namespace
