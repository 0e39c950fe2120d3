#include "engine/script/lua_heap.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <lua.hpp>

namespace engine::script {

namespace {

constexpr std::size_t kGranule = 16;  // every class size is a multiple: blocks keep malloc's alignment

// Every 16 bytes up to 128 (strings, closures, small node parts), then four classes per doubling, so that a
// block wastes at most a fifth of itself.
constexpr std::array<uint16_t, 24> kClassSizes = {16,  32,  48,  64,  80,  96,  112, 128,  160,  192,  224,  256,
                                                  320, 384, 448, 512, 640, 768, 896, 1024, 1280, 1536, 1792, 2048};
static_assert(kClassSizes.back() == LuaHeap::kLargestPooled);

// The class of a size, by its count of granules: one table load on every allocation.
constexpr auto kClassByGranules = [] {
    std::array<uint8_t, LuaHeap::kLargestPooled / kGranule + 1> classes{};
    std::size_t c = 0;
    for (std::size_t g = 0; g < classes.size(); ++g) {
        while (kClassSizes[c] < g * kGranule) ++c;
        classes[g] = static_cast<uint8_t>(c);
    }
    return classes;
}();

std::size_t ClassOf(std::size_t size) {
    return kClassByGranules[(size + kGranule - 1) / kGranule];
}

bool IsPooled(std::size_t size) {
    return LuaHeap::kPooled && size <= LuaHeap::kLargestPooled;
}

}  // namespace

LuaHeap::~LuaHeap() {
    for (void* chunk : _chunks) std::free(chunk);
}

inline void* LuaHeap::Take(std::size_t size) {
    const std::size_t c = ClassOf(size);
    if (FreeBlock* block = _free[c]) {
        _free[c] = block->next;
        return block;
    }
    return Carve(kClassSizes[c]);
}

inline void LuaHeap::Give(void* block, std::size_t size) {
    const std::size_t c = ClassOf(size);
    auto* freed = static_cast<FreeBlock*>(block);
    freed->next = _free[c];
    _free[c] = freed;
}

inline void LuaHeap::Release(void* block, std::size_t size) {
    if (IsPooled(size)) {
        Give(block, size);
    } else {
        std::free(block);
    }
}

lua_State* LuaHeap::NewState() {
    return lua_newstate(&Allocate, this);
}

void* LuaHeap::Allocate(void* ud, void* block, std::size_t oldSize, std::size_t newSize) {
    auto* heap = static_cast<LuaHeap*>(ud);
    if (block == nullptr) oldSize = 0;  // Lua passes the kind of object being made there
    heap->_bytes = heap->_bytes - oldSize + newSize;
    if (newSize == 0) {
        if (block != nullptr) heap->Release(block, oldSize);
        return nullptr;
    }
    if (newSize > oldSize) ++heap->_allocations;
    // The common case, a new small object, stays in this function.
    void* moved = block == nullptr && IsPooled(newSize) ? heap->Take(newSize) : heap->Resize(block, oldSize, newSize);
    if (moved == nullptr) {
        std::fputs("script runtime: out of memory\n", stderr);
        std::abort();
    }
    return moved;
}

void* LuaHeap::Resize(void* block, std::size_t oldSize, std::size_t newSize) {
    const bool wasPooled = block != nullptr && IsPooled(oldSize);
    const bool pooled = IsPooled(newSize);
    if (block == nullptr) return pooled ? Take(newSize) : std::malloc(newSize);
    if (!wasPooled && !pooled) return std::realloc(block, newSize);
    if (wasPooled && pooled && ClassOf(oldSize) == ClassOf(newSize)) return block;
    void* moved = pooled ? Take(newSize) : std::malloc(newSize);
    if (moved == nullptr) return nullptr;
    std::memcpy(moved, block, std::min(oldSize, newSize));
    Release(block, oldSize);
    return moved;
}

void* LuaHeap::Carve(std::size_t classSize) {
    if (static_cast<std::size_t>(_limit - _cursor) < classSize) {
        // The rest of the old chunk (under 2 KB) stays unused: chunks are only walked to be freed.
        void* chunk = std::malloc(kChunkSize);
        if (chunk == nullptr) return nullptr;
        _chunks.push_back(chunk);
        _cursor = static_cast<char*>(chunk);
        _limit = _cursor + kChunkSize;
    }
    void* block = _cursor;
    _cursor += classSize;
    return block;
}

}  // namespace engine::script
