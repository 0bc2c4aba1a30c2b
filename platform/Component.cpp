#include "platform/Component.h"

#include <array>
#include <mutex>
#include <new>
#include <vector>

namespace leaks {

Counter sessions{0}, mainModules{1}, forms{2}, serverModules{3};

namespace {

// One thread's counts, on a cache line of their own, written by that thread alone. A thread that
// ends leaves its counts as they are for the next thread to go on from, so the sum over all of
// them stays the count of live instances, and they are as many as the threads alive at once.
struct alignas(64) ThreadCounts {
    std::array<std::atomic<long>, counterKinds> counts{};
};

struct Registry {
    std::mutex mutex;
    std::vector<ThreadCounts*> all, free;
};

Registry& registry() {
    static Registry* r = new Registry; // never destroyed: threads may count after static destructors
    return *r;
}

thread_local ThreadCounts* mine = nullptr;
thread_local bool leaving = false;

// Gives the thread's counts back as it ends. What the thread counts after this (the destructors
// of its other thread-local objects) goes to counts that stay its own.
struct Leaver {
    void arm() {}
    ~Leaver() {
        leaving = true;
        if (!mine) return;
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        r.free.push_back(mine);
        mine = nullptr;
    }
};
thread_local Leaver leaver;

ThreadCounts& acquire() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (!r.free.empty()) {
        mine = r.free.back();
        r.free.pop_back();
    } else {
        mine = new ThreadCounts;
        r.all.push_back(mine);
    }
    if (!leaving) leaver.arm();
    return *mine;
}

} // namespace

void Counter::add(long n) noexcept {
    ThreadCounts& t = mine ? *mine : acquire();
    std::atomic<long>& c = t.counts[kind_];
    c.store(c.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
}

long Counter::live() const {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    long v = 0;
    for (const ThreadCounts* t : r.all) v += t->counts[kind_].load(std::memory_order_relaxed);
    return v;
}

std::string report() {
    std::string r;
    auto line = [&](std::string_view what, const Counter& n) {
        long v = n.live();
        if (v) r += "Memory still allocated at exit: " + std::to_string(v) + " " + std::string(what) + "\n";
    };
    line("TUniGUISession", sessions);
    line("TUniGUIMainModule", mainModules);
    line("TUniForm", forms);
    line("TUniGUIServerModule", serverModules);
    return r;
}

} // namespace leaks
