#include "platform/SessionMemory.h"

#include "platform/Limits.h"

#include <sys/mman.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define POISON(p, n) ((void)(p), (void)(n))
#define UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace sessionMemory {
namespace {

// A span is this size and aligned to it, so that a block finds its span's header by
// masking its address. Every span holds blocks of one size.
constexpr std::size_t spanSize = 64 << 10;
constexpr std::size_t granule = 16;
constexpr std::size_t headerSize = 64;
constexpr std::size_t classCount = largestBlock / granule;

struct FreeBlock {
    FreeBlock* next;
};

struct Span {
    Span* prev;
    Span* next;
    FreeBlock* free;      // returned blocks
    std::uint32_t used;   // blocks given out
    std::uint32_t carved; // blocks taken from the untouched rest, in order
    std::uint32_t capacity;
    std::uint32_t blockSize;
    std::uint32_t shard; // whose lists it is on
    bool listed;         // on its class's list of spans with room
};
static_assert(sizeof(Span) <= headerSize);

// Spans with room are listed by class; a full span is on no list until a block comes back to it.
struct SizeClass {
    std::mutex mutex;
    Span* withRoom = nullptr;
    // Blocks given out of the class's spans and not yet back, under the lock already held: one
    // count shared by all threads would pass its cache line between them on every block.
    std::ptrdiff_t blocks = 0;
};

// Every class is kept in several shards, each thread taking its blocks from one of them, so that
// the threads making sessions at once rarely wait for each other's lock. A block goes back to the
// shard of its span, whichever thread frees it.
constexpr std::size_t shardCount = 8;
std::array<std::array<SizeClass, classCount>, shardCount> classes;
std::atomic<std::size_t> liveSpans{0};

std::size_t shardOfThisThread() {
    static std::atomic<std::size_t> threads{0};
    thread_local const std::size_t shard = threads.fetch_add(1, std::memory_order_relaxed) % shardCount;
    return shard;
}

// Spans whose blocks have all come back are kept, up to the reserve, for the next span needed:
// a steady flow of sessions that begin and end then neither maps nor faults in memory. Past the
// reserve an empty span goes back to the system at once.
struct Reserve {
    std::mutex mutex;
    std::size_t count = 0;
    std::array<Span*, limits::sessionSpanReserve> spans{};
};
Reserve reserve;

Span* fromReserve() {
    std::lock_guard lock(reserve.mutex);
    return reserve.count ? reserve.spans[--reserve.count] : nullptr;
}

bool intoReserve(Span* s) {
    std::lock_guard lock(reserve.mutex);
    if (reserve.count == reserve.spans.size()) return false;
    reserve.spans[reserve.count++] = s;
    return true;
}

// Blocks of 1 to 16 bytes (and of none) are class 0, of 17 to 32 class 1, and so on.
std::size_t classOf(std::size_t size) { return size ? (size - 1) / granule : 0; }

std::byte* blockAt(Span* s, std::uint32_t i) {
    return reinterpret_cast<std::byte*>(s) + headerSize + std::size_t(i) * s->blockSize;
}

Span* spanOf(void* p) {
    return reinterpret_cast<Span*>(reinterpret_cast<std::uintptr_t>(p) & ~(std::uintptr_t(spanSize) - 1));
}

// Spans are carved, in address order, from regions of 2 MiB that each shard maps for itself: the
// kernel guards the page table of each 2 MiB with a lock of its own, and threads faulting in
// neighbouring spans would wait for each other on it. A region costs address space only; its pages
// come in as blocks are carved from them.
constexpr std::size_t regionSize = 2 << 20;

struct Region {
    std::mutex mutex;
    std::uintptr_t next = 0, end = 0;
};
std::array<Region, shardCount> regions;

void* mapRegion() {
    // Twice the size, so that an aligned region lies inside; the rest goes back at once.
    void* p = mmap(nullptr, 2 * regionSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    auto start = reinterpret_cast<std::uintptr_t>(p);
    auto aligned = (start + regionSize - 1) & ~(std::uintptr_t(regionSize) - 1);
    if (aligned > start) munmap(p, aligned - start);
    if (std::uintptr_t end = start + 2 * regionSize; end > aligned + regionSize)
        munmap(reinterpret_cast<void*>(aligned + regionSize), end - aligned - regionSize);
    return reinterpret_cast<void*>(aligned);
}

// Spans given back to the system keep their addresses: their pages are dropped (MADV_DONTNEED),
// and the next span its shard needs takes one of them before it carves new address space, so that
// the mappings never grow past the most spans ever live. They are listed outside themselves: a link
// stored in the span would fault a page of it in again.
struct Dropped {
    std::mutex mutex;
    std::vector<Span*> spans;
};
// Never destroyed: a session may end while the program's statics are being destroyed.
std::array<Dropped, shardCount>& dropped = *new std::array<Dropped, shardCount>;

Span* fromDropped(std::size_t shard) {
    Dropped& d = dropped[shard];
    std::lock_guard lock(d.mutex);
    if (d.spans.empty()) return nullptr;
    Span* s = d.spans.back();
    d.spans.pop_back();
    return s;
}

void drop(Span* s) noexcept {
    Dropped& d = dropped[s->shard];
    madvise(s, spanSize, MADV_DONTNEED);
    std::lock_guard lock(d.mutex);
    try {
        d.spans.push_back(s);
    } catch (...) {
        munmap(s, spanSize); // no room to list it: it goes back whole
    }
}

void* carve(std::size_t shard) {
    Region& r = regions[shard];
    std::lock_guard lock(r.mutex);
    if (r.next == r.end) {
        r.next = reinterpret_cast<std::uintptr_t>(mapRegion());
        r.end = r.next + regionSize;
    }
    void* p = reinterpret_cast<void*>(r.next);
    r.next += spanSize;
    return p;
}

// A span's pages are faulted in all at once when it is made, in one system call: page by page, as
// blocks are carved, each fault costs far more (a trap, a lock of the page table, on a virtual
// machine an exit to its host), and a first page touches a new page of session memory every few
// sessions. What it costs in memory is the unused rest of the newest span of each class and
// shard. A kernel without MADV_POPULATE_WRITE refuses it, and the pages fault in as before.
void prefault(Span* s) noexcept {
#ifdef MADV_POPULATE_WRITE
    madvise(s, spanSize, MADV_POPULATE_WRITE);
#else
    (void)s;
#endif
}

Span* newSpan(std::size_t cls, std::size_t shard) {
    Span* s = fromReserve();
    if (!s) {
        s = fromDropped(shard);
        if (!s) s = static_cast<Span*>(carve(shard));
        prefault(s);
    }
    *s = Span{};
    s->shard = static_cast<std::uint32_t>(shard);
    s->blockSize = static_cast<std::uint32_t>((cls + 1) * granule);
    s->capacity = static_cast<std::uint32_t>((spanSize - headerSize) / s->blockSize);
    POISON(blockAt(s, 0), spanSize - headerSize);
    liveSpans.fetch_add(1, std::memory_order_relaxed);
    return s;
}

void link(SizeClass& c, Span* s) {
    s->prev = nullptr;
    s->next = c.withRoom;
    if (c.withRoom) c.withRoom->prev = s;
    c.withRoom = s;
    s->listed = true;
}

void unlink(SizeClass& c, Span* s) {
    if (s->prev) s->prev->next = s->next;
    else c.withRoom = s->next;
    if (s->next) s->next->prev = s->prev;
    s->listed = false;
}

} // namespace

void* allocate(std::size_t size) {
    if (size > largestBlock) return ::operator new(size);
    const std::size_t shard = shardOfThisThread();
    SizeClass& c = classes[shard][classOf(size)];
    std::unique_lock lock(c.mutex);
    if (!c.withRoom) {
        // Mapping is a system call: not under the lock. Another thread may map one too; both
        // spans serve.
        lock.unlock();
        Span* fresh = newSpan(classOf(size), shard);
        lock.lock();
        link(c, fresh);
    }
    Span* s = c.withRoom;
    void* p;
    if (FreeBlock* b = s->free) {
        UNPOISON(b, sizeof(FreeBlock));
        s->free = b->next;
        p = b;
    } else {
        p = blockAt(s, s->carved++);
    }
    if (++s->used == s->capacity) unlink(c, s);
    ++c.blocks;
    lock.unlock();
    POISON(p, s->blockSize);
    UNPOISON(p, size);
    return p;
}

void deallocate(void* p, std::size_t size) noexcept {
    if (!p) return;
    if (size > largestBlock) return ::operator delete(p);
    Span* s = spanOf(p);
    SizeClass& c = classes[s->shard][classOf(size)];
    bool empty;
    {
        std::lock_guard lock(c.mutex);
        UNPOISON(p, sizeof(FreeBlock));
        auto* b = static_cast<FreeBlock*>(p);
        b->next = s->free;
        s->free = b;
        POISON(p, s->blockSize);
        if (!s->listed) link(c, s);
        empty = --s->used == 0;
        if (empty) unlink(c, s);
        --c.blocks;
    }
    if (empty) {
        // Every block of the span has come back: the span is kept for the next one needed, or
        // goes back to the system.
        // Poisoned before it is kept: once in the reserve, another thread may take it at once.
        liveSpans.fetch_sub(1, std::memory_order_relaxed);
        UNPOISON(s, spanSize);
        POISON(blockAt(s, 0), spanSize - headerSize);
        if (intoReserve(s)) return;
        UNPOISON(s, spanSize);
        drop(s);
    }
}

std::size_t blocksInUse() {
    std::ptrdiff_t n = 0;
    for (auto& shard : classes)
        for (SizeClass& c : shard) {
            std::lock_guard lock(c.mutex);
            n += c.blocks;
        }
    return static_cast<std::size_t>(n);
}
std::size_t pagesMapped() { return liveSpans.load(); }
std::size_t pagesReserved() {
    std::lock_guard lock(reserve.mutex);
    return reserve.count;
}

} // namespace sessionMemory
