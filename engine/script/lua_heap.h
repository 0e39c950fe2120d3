#pragma once
// The memory of one Lua state. A state allocates and frees small blocks at a high rate (tables, their node
// and array parts, short strings, closures), and frees them in bursts when the collector sweeps; malloc pays
// for that with bin sorting and coalescing. Here blocks up to kLargestPooled bytes come from free lists, one
// per size class, carved out of 64 KB chunks; larger ones come from malloc. A freed small block waits in its
// class for the state's next allocation of that size; the chunks go back to the system with the heap.
// Built with AddressSanitizer, every block comes from malloc, so that a use after free is still caught.
//
//   LuaHeap heap;
//   lua_State* L = heap.NewState();
//   ...
//   lua_close(L);  // before the heap goes
//
// Running out of memory ends the process: Lua never sees a failed allocation (which would raise an error
// from any push, over live C++ frames).
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

struct lua_State;

namespace engine::script {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kLuaHeapUnderAsan = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kLuaHeapUnderAsan = true;
#else
inline constexpr bool kLuaHeapUnderAsan = false;
#endif
#else
inline constexpr bool kLuaHeapUnderAsan = false;
#endif

class LuaHeap {
public:
    static constexpr std::size_t kLargestPooled = 2048;
    // False in builds with AddressSanitizer.
    static constexpr bool kPooled = !kLuaHeapUnderAsan;

    LuaHeap() = default;
    ~LuaHeap();
    LuaHeap(const LuaHeap&) = delete;
    LuaHeap& operator=(const LuaHeap&) = delete;

    // A new state whose memory is this heap's (with no libraries opened).
    lua_State* NewState();
    // The state's lua_Alloc; `ud` is the heap.
    static void* Allocate(void* ud, void* block, std::size_t oldSize, std::size_t newSize);

    // Bytes the state holds, as Lua counts them.
    std::size_t Bytes() const { return _bytes; }
    // Blocks allocated or grown since the heap was made.
    uint64_t Allocations() const { return _allocations; }
    // Bytes taken from the system for the pools.
    std::size_t Reserved() const { return _chunks.size() * kChunkSize; }

private:
    static constexpr std::size_t kChunkSize = 64 * 1024;
    static constexpr std::size_t kClasses = 24;

    [[gnu::noinline]] void* Resize(void* block, std::size_t oldSize, std::size_t newSize);
    // The free list work of every small block: inlined into Allocate.
    [[gnu::always_inline]] void* Take(std::size_t size);
    [[gnu::always_inline]] void Give(void* block, std::size_t size);
    [[gnu::always_inline]] void Release(void* block, std::size_t size);
    [[gnu::noinline]] void* Carve(std::size_t classSize);

    struct FreeBlock {
        FreeBlock* next;
    };
    std::array<FreeBlock*, kClasses> _free{};
    char* _cursor = nullptr;  // the unused rest of the newest chunk
    char* _limit = nullptr;
    std::vector<void*> _chunks;
    std::size_t _bytes = 0;
    uint64_t _allocations = 0;
};

}  // namespace engine::script
