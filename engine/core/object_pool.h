#pragma once
// Memory for scene objects and components: blocks of one size are cut side by side from shared chunks, so
// that walking thousands of them (a frame's ticks, a teardown) reads memory in order rather than all over
// the heap, and freeing one is a push on a free list. Any thread; blocks over 1 KB come from the heap.
#include <cstddef>

namespace engine {

void* PoolAllocate(std::size_t size);
void PoolFree(void* p, std::size_t size) noexcept;  // `size` as passed to PoolAllocate

// The pools as a standard allocator, for the small per-object blocks beside an object (its liveness token,
// its list of components): made and freed by the hundred thousand in a scene, they skip the general heap.
template <class T>
struct PoolAllocator {
    using value_type = T;
    PoolAllocator() = default;
    template <class U>
    PoolAllocator(const PoolAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        static_assert(alignof(T) <= 16, "pool blocks are aligned to 16 bytes");
        return static_cast<T*>(PoolAllocate(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { PoolFree(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const PoolAllocator<U>&) const noexcept {
        return true;
    }
};

}  // namespace engine
