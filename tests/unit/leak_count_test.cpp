// The counts of live instances reported at exit, when instances are made on one thread and freed
// on another, and threads come and go in between.
#include "platform/Component.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace {

TEST(LeakCount, StaysExactAcrossThreadsThatMakeFreeAndEnd) {
    const long before = leaks::forms.live();
    std::vector<std::unique_ptr<leaks::Counted>> held;
    for (int round = 0; round < 50; ++round) {
        // Made on threads that end at once, freed on others that end too.
        std::vector<std::thread> makers;
        std::vector<std::vector<std::unique_ptr<leaks::Counted>>> made(4);
        for (auto& m : made)
            makers.emplace_back([&m] {
                for (int i = 0; i < 10; ++i) m.push_back(std::make_unique<leaks::Counted>(leaks::forms));
            });
        for (auto& t : makers) t.join();
        ASSERT_EQ(leaks::forms.live(), before + static_cast<long>(held.size()) + 40);
        std::thread freer([&] {
            for (std::size_t k = 0; k < made.size(); ++k) {
                if (k == 0) {
                    for (auto& c : made[k]) held.push_back(std::move(c)); // kept past the round
                }
                made[k].clear();
            }
        });
        freer.join();
        ASSERT_EQ(leaks::forms.live(), before + static_cast<long>(held.size()));
    }
    EXPECT_NE(leaks::report().find("Memory still allocated at exit: " + std::to_string(before + 500) + " TUniForm\n"),
              std::string::npos);
    held.clear();
    EXPECT_EQ(leaks::forms.live(), before);
}

} // namespace
