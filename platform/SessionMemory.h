#pragma once
// Memory for what lives as long as a session: the session object, its modules, its page and the
// page's controls, its entry in the session table. It is kept on pages of its own, apart from the
// blocks of the requests. Mixed in with those, a few long-lived blocks of the request path (socket
// states, the allocator's per-thread caches) would keep the pages of ended sessions resident; here
// a page whose sessions have all ended goes back to the system, but for a few kept for the next
// sessions.
#include <cstddef>
#include <string>

namespace sessionMemory {

// Blocks up to this size come from the session pages; larger ones from the general heap.
inline constexpr std::size_t largestBlock = 4096;

// Thread-safe. deallocate() takes the size given to allocate().
void* allocate(std::size_t size);
void deallocate(void* p, std::size_t size) noexcept;

// For tests: the blocks given out and not yet returned, the pages mapped for them, and the
// empty pages kept for the next blocks (at most limits::sessionSpanReserve).
std::size_t blocksInUse();
std::size_t pagesMapped();
std::size_t pagesReserved();

// A base for classes whose instances live as long as a session: `new` takes them from the session
// pages.
struct Allocated {
    static void* operator new(std::size_t size) { return allocate(size); }
    static void operator delete(void* p, std::size_t size) noexcept { deallocate(p, size); }
};

} // namespace sessionMemory

// The allocator for containers that live as long as a session.
template <class T> struct SessionAllocator {
    using value_type = T;
    SessionAllocator() noexcept = default;
    template <class U> SessionAllocator(const SessionAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        static_assert(alignof(T) <= 16, "session blocks are aligned to 16 bytes");
        return static_cast<T*>(sessionMemory::allocate(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { sessionMemory::deallocate(p, n * sizeof(T)); }
    template <class U> bool operator==(const SessionAllocator<U>&) const noexcept { return true; }
};

using SessionString = std::basic_string<char, std::char_traits<char>, SessionAllocator<char>>;
