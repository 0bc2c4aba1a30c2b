// The pages that hold what lives as long as a session: blocks come back intact and whole pages
// go back to the system once their blocks have all returned.
#include "IdleServerModule.h"
#include "platform/Form.h"
#include "platform/Limits.h"
#include "platform/Registry.h"
#include "platform/Session.h"
#include "platform/SessionMemory.h"
#include "platform/web/SessionTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace {

struct Block {
    unsigned char* p;
    std::size_t size;
    unsigned char mark;
};

Block take(std::size_t size, unsigned char mark) {
    auto* p = static_cast<unsigned char*>(sessionMemory::allocate(size));
    std::memset(p, mark, size);
    return {p, size, mark};
}

// Whether no other block wrote over this one.
bool intact(const Block& b) {
    for (std::size_t i = 0; i < b.size; ++i)
        if (b.p[i] != b.mark) return false;
    return true;
}

TEST(SessionMemory, BlocksOfEverySizeComeBackIntactAndTheirPagesGoBack) {
    const std::size_t blocks0 = sessionMemory::blocksInUse(), pages0 = sessionMemory::pagesMapped();
    struct Case {
        std::size_t size;
        std::size_t count; // enough to fill several pages of small blocks
        bool onSessionPages;
    } cases[] = {
        {0, 5000, true},   {1, 5000, true},   {15, 5000, true}, {16, 5000, true},  {17, 5000, true},
        {100, 2000, true}, {2150, 100, true}, {4096, 60, true}, {4097, 20, false}, {100000, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        std::vector<Block> blocks;
        for (std::size_t i = 0; i < c.count; ++i) blocks.push_back(take(c.size, static_cast<unsigned char>(i * 7 + 1)));
        for (const Block& b : blocks) ASSERT_EQ(reinterpret_cast<std::uintptr_t>(b.p) % 16, 0u);
        EXPECT_EQ(sessionMemory::pagesMapped() > pages0, c.onSessionPages);
        // Every other block first, so that pages are partly free, then taken again.
        for (std::size_t i = 0; i < blocks.size(); i += 2) {
            ASSERT_TRUE(intact(blocks[i]));
            sessionMemory::deallocate(blocks[i].p, c.size);
            blocks[i] = take(c.size, 0xEE);
        }
        for (const Block& b : blocks) {
            ASSERT_TRUE(intact(b));
            sessionMemory::deallocate(b.p, c.size);
        }
        EXPECT_EQ(sessionMemory::blocksInUse(), blocks0);
        EXPECT_EQ(sessionMemory::pagesMapped(), pages0);
    }
}

TEST(SessionMemory, EmptyPagesAreKeptUpToTheReserveAndServeTheNextBlocks) {
    constexpr std::size_t reserve = limits::sessionSpanReserve, perPage = (64 * 1024 - 64) / 4096;
    const std::size_t pages0 = sessionMemory::pagesMapped();
    std::vector<Block> blocks;
    for (std::size_t i = 0; i < perPage * (reserve + 4); ++i) blocks.push_back(take(4096, 0x5A));
    EXPECT_GE(sessionMemory::pagesMapped(), pages0 + reserve + 4);
    for (const Block& b : blocks) sessionMemory::deallocate(b.p, b.size);
    // More pages emptied than the reserve holds: the rest went back to the system.
    EXPECT_EQ(sessionMemory::pagesMapped(), pages0);
    EXPECT_EQ(sessionMemory::pagesReserved(), reserve);
    // The next page needed is a kept one, and it holds blocks as a fresh one does.
    Block again = take(3000, 0xA5);
    EXPECT_EQ(sessionMemory::pagesReserved(), reserve - 1);
    EXPECT_EQ(sessionMemory::pagesMapped(), pages0 + 1);
    EXPECT_TRUE(intact(again));
    sessionMemory::deallocate(again.p, again.size);
    EXPECT_EQ(sessionMemory::pagesReserved(), reserve);
}

TEST(SessionMemory, BlocksTakenOnOneThreadAndGivenBackOnAnother) {
    const std::size_t blocks0 = sessionMemory::blocksInUse(), pages0 = sessionMemory::pagesMapped();
    constexpr int threads = 8, rounds = 20000;
    std::mutex handOverMutex;
    std::vector<Block> handOver; // blocks one thread leaves for another to check and give back
    std::vector<std::thread> workers;
    std::atomic<int> damaged{0};
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            std::mt19937 rng(static_cast<unsigned>(t));
            std::vector<Block> mine;
            for (int r = 0; r < rounds; ++r) {
                std::size_t size = 1 + rng() % (rng() % 8 == 0 ? 4096 : 200);
                mine.push_back(take(size, static_cast<unsigned char>(t * 31 + r)));
                if (rng() % 3 == 0) {
                    std::lock_guard lock(handOverMutex);
                    handOver.push_back(mine.back());
                    mine.pop_back();
                }
                if (!mine.empty() && (mine.size() > 64 || rng() % 4 == 0)) {
                    std::size_t k = rng() % mine.size();
                    if (!intact(mine[k])) ++damaged;
                    sessionMemory::deallocate(mine[k].p, mine[k].size);
                    mine.erase(mine.begin() + static_cast<long>(k));
                }
                Block other{};
                {
                    std::lock_guard lock(handOverMutex);
                    if (!handOver.empty() && rng() % 2 == 0) {
                        other = handOver.back();
                        handOver.pop_back();
                    }
                }
                if (other.p) {
                    if (!intact(other)) ++damaged;
                    sessionMemory::deallocate(other.p, other.size);
                }
            }
            for (const Block& b : mine) {
                if (!intact(b)) ++damaged;
                sessionMemory::deallocate(b.p, b.size);
            }
        });
    for (auto& w : workers) w.join();
    for (const Block& b : handOver) {
        if (!intact(b)) ++damaged;
        sessionMemory::deallocate(b.p, b.size);
    }
    EXPECT_EQ(damaged.load(), 0);
    EXPECT_EQ(sessionMemory::blocksInUse(), blocks0);
    EXPECT_EQ(sessionMemory::pagesMapped(), pages0);
}

// Pages given back past the reserve keep their addresses for the pages needed next: sessions that
// come and go in waves, each wave far beyond the reserve, never take more address space than the
// largest wave, and every block of a page taken again reads as new.
TEST(SessionMemory, PagesGivenBackAreTakenAgainBeforeNewAddressSpace) {
    constexpr std::size_t spanBytes = 64 << 10, size = 512;
    const std::size_t perWave = (limits::sessionSpanReserve + 8) * (spanBytes / size);
    std::set<std::uintptr_t> pagesOfFirstWave;
    for (int wave = 0; wave < 3; ++wave) {
        SCOPED_TRACE(wave);
        std::vector<Block> blocks;
        for (std::size_t i = 0; i < perWave; ++i) blocks.push_back(take(size, static_cast<unsigned char>(wave + 1)));
        for (const Block& b : blocks) {
            std::uintptr_t page = reinterpret_cast<std::uintptr_t>(b.p) & ~(spanBytes - 1);
            if (wave == 0) pagesOfFirstWave.insert(page);
            else ASSERT_TRUE(pagesOfFirstWave.count(page)) << "a page at a new address";
        }
        for (const Block& b : blocks) {
            ASSERT_TRUE(intact(b));
            sessionMemory::deallocate(b.p, size);
        }
    }
}

TEST(SessionMemory, EndedSessionsLeaveNoBlockBehind) {
    IdleServerModule server;
    const FormClass* cls = registeredClasses().mainForm;
    ASSERT_NE(cls, nullptr);
    FormModel model(*cls);
    const std::size_t blocks0 = sessionMemory::blocksInUse(), pages0 = sessionMemory::pagesMapped();
    {
        SessionTable table(100000, std::chrono::hours(1), Answer::refused(410, "ended"));
        std::vector<std::string> ids;
        for (int i = 0; i < 2000; ++i) {
            auto live =
                std::allocate_shared<LiveSession>(SessionAllocator<LiveSession>(), SessionTable::newId(), server);
            ASSERT_TRUE(table.reserve(*live));
            {
                TUniGUISession& s = live->session();
                SessionScope scope(s);
                s.setModules(nullptr, model.instantiate(s));
                s.AddJS("a script long enough to need a buffer of its own");
            }
            ids.emplace_back(live->id());
            table.insert(std::move(live));
        }
        // Each session holds a block of its own, its page and its script at least.
        EXPECT_GT(sessionMemory::blocksInUse(), blocks0 + 2000 * 3);
        EXPECT_GT(sessionMemory::pagesMapped(), pages0);
        for (const std::string& id : ids) {
            ASSERT_NE(table.find(id), nullptr);
            table.remove(id);
        }
        // The table's buckets are made again for the sessions left (none) at its next sweep.
        table.sweep(std::chrono::steady_clock::now());
        EXPECT_EQ(table.size(), 0u);
        EXPECT_EQ(sessionMemory::blocksInUse(), blocks0);
        EXPECT_EQ(sessionMemory::pagesMapped(), pages0);
    }
}

} // namespace
