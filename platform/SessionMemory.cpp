#include "platform/SessionMemory.h"

#include "platform/Limits.h"

#include <sys/mman.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>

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

// A span is one mapping of this size, aligned to it, so that a block finds its span's header by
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

// A fresh span is not faulted in by its mapping (MAP_POPULATE): the last span of each class and
// shard is mostly unused, and resident it would cost every idle session a few hundred bytes. Its
// pages fault in as blocks are carved from them; the reserve spares most spans that cost.
void* mapAligned() {
    constexpr int flags = MAP_PRIVATE | MAP_ANONYMOUS;
    void* p = mmap(nullptr, spanSize, PROT_READ | PROT_WRITE, flags, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    if ((reinterpret_cast<std::uintptr_t>(p) & (spanSize - 1)) == 0) return p;
    // Not aligned: map twice the size and keep the aligned span inside it.
    munmap(p, spanSize);
    p = mmap(nullptr, 2 * spanSize, PROT_READ | PROT_WRITE, flags, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    auto start = reinterpret_cast<std::uintptr_t>(p);
    auto aligned = (start + spanSize - 1) & ~(std::uintptr_t(spanSize) - 1);
    if (aligned > start) munmap(p, aligned - start);
    if (std::uintptr_t end = start + 2 * spanSize; end > aligned + spanSize)
        munmap(reinterpret_cast<void*>(aligned + spanSize), end - aligned - spanSize);
    return reinterpret_cast<void*>(aligned);
}

Span* newSpan(std::size_t cls, std::size_t shard) {
    Span* s = fromReserve();
    if (!s) s = static_cast<Span*>(mapAligned());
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
        munmap(s, spanSize);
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
