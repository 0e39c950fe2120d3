#pragma once
// Memory for scene objects and components: blocks of one size are cut side by side from shared chunks, so
// that walking thousands of them (a frame's ticks, a teardown) reads memory in order rather than all over
// the heap, and freeing one is a push on a free list. Any thread; blocks over 1 KB come from the heap.
#include <cstddef>

namespace engine {

void* PoolAllocate(std::size_t size);
void PoolFree(void* p, std::size_t size) noexcept;  // `size` as passed to PoolAllocate

}  // namespace engine
