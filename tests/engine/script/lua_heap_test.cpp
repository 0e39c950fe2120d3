// The Lua state's heap: blocks keep their bytes across every kind of resize, freed blocks are reused, and
// its counters agree with Lua's own count until lua_close gives everything back.
#include "engine/script/lua_heap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <lua.hpp>
#include <vector>

#include "engine/script/script_runtime.h"

namespace {

using engine::script::LuaHeap;

void* Resize(LuaHeap& heap, void* block, std::size_t oldSize, std::size_t newSize) {
    return LuaHeap::Allocate(&heap, block, oldSize, newSize);
}

void Fill(void* block, std::size_t size, unsigned seed) {
    auto* bytes = static_cast<unsigned char*>(block);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(seed + i * 7);
}

bool Holds(const void* block, std::size_t size, unsigned seed) {
    const auto* bytes = static_cast<const unsigned char*>(block);
    for (std::size_t i = 0; i < size; ++i) {
        if (bytes[i] != static_cast<unsigned char>(seed + i * 7)) return false;
    }
    return true;
}

TEST(LuaHeap, ResizeKeepsBytesAndAlignmentWithinAndAcrossClassesAndPools) {
    // Inside one class, across classes, and across the edge between the pools and malloc, both ways.
    const std::size_t sizes[] = {1, 15, 16, 17, 100, 128, 129, 1000, 2047, 2048, 2049, 5000};
    LuaHeap heap;
    for (const std::size_t from : sizes) {
        for (const std::size_t to : sizes) {
            void* block = Resize(heap, nullptr, LUA_TTABLE, from);  // a new block's old size is a type tag
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u) << from;
            EXPECT_EQ(heap.Bytes(), from);
            Fill(block, from, static_cast<unsigned>(from + to));
            block = Resize(heap, block, from, to);
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u) << from << " -> " << to;
            EXPECT_TRUE(Holds(block, std::min(from, to), static_cast<unsigned>(from + to))) << from << " -> " << to;
            EXPECT_EQ(heap.Bytes(), to);
            EXPECT_EQ(Resize(heap, block, to, 0), nullptr);
            EXPECT_EQ(heap.Bytes(), 0u);
        }
    }
    EXPECT_EQ(Resize(heap, nullptr, 0, 0), nullptr);  // freeing nothing is allowed
    EXPECT_EQ(heap.Allocations(), std::size(sizes) * std::size(sizes) + std::size(sizes) * (std::size(sizes) - 1) / 2);
}

TEST(LuaHeap, FreedBlocksAreReusedSoChurnDoesNotGrowTheReserve) {
    if (!LuaHeap::kPooled) GTEST_SKIP() << "blocks come from malloc under AddressSanitizer";
    LuaHeap heap;
    void* first = Resize(heap, nullptr, 0, 40);
    Resize(heap, first, 40, 0);
    EXPECT_EQ(Resize(heap, nullptr, 0, 48), first);  // the same class: the freed block comes back
    void* other = Resize(heap, nullptr, 0, 40);
    EXPECT_NE(other, first);  // while the first is in use, another one
    // Blocks in a live set of a few thousand, of mixed sizes, freed and made again many times over.
    std::vector<std::pair<void*, std::size_t>> live(3000, {nullptr, 0});
    std::size_t reserved = 0;
    for (int round = 0; round < 20; ++round) {
        for (std::size_t i = 0; i < live.size(); ++i) {
            auto& [block, size] = live[i];
            if (block != nullptr) Resize(heap, block, size, 0);
            size = 1 + (i * 37 + static_cast<std::size_t>(round) * 11) % (i % 10 == 0 ? 2048 : 200);
            block = Resize(heap, nullptr, 0, size);
        }
        if (round == 1) reserved = heap.Reserved();
    }
    EXPECT_GT(reserved, 0u);
    EXPECT_LE(heap.Reserved(), reserved * 2);
    for (auto& [block, size] : live) Resize(heap, block, size, 0);
    Resize(heap, first, 48, 0);
    Resize(heap, other, 40, 0);
    EXPECT_EQ(heap.Bytes(), 0u);
}

TEST(LuaHeap, StateCountAgreesWithLuaAndCloseGivesEverythingBack) {
    LuaHeap heap;
    lua_State* L = heap.NewState();
    ASSERT_NE(L, nullptr);
    luaL_openlibs(L);
    const char* script = R"(
        local kept = {}
        for i = 1, 5000 do
            kept[i % 500 + 1] = { name = "item " .. i, list = { i, i + 1, tostring(i) }, [i] = string.rep("x", i % 3000) }
        end
        return #kept
    )";
    ASSERT_EQ(luaL_dostring(L, script), LUA_OK) << lua_tostring(L, -1);
    const std::size_t lua = static_cast<std::size_t>(lua_gc(L, LUA_GCCOUNT)) * 1024 + lua_gc(L, LUA_GCCOUNTB);
    EXPECT_EQ(heap.Bytes(), lua);
    EXPECT_GT(heap.Allocations(), 5000u);
    lua_close(L);
    EXPECT_EQ(heap.Bytes(), 0u);
}

TEST(LuaHeap, RuntimeReportsWhatItsStateHolds) {
    engine::script::ScriptRuntime runtime;
    const std::size_t before = runtime.MemoryInUse();
    runtime.DoString("big = {} for i = 1, 10000 do big[i] = 'text ' .. i end", "fill");
    const double kilobytes = runtime.DoString("return collectgarbage('count')", "count").at(0).AsNumber();
    EXPECT_EQ(static_cast<double>(runtime.MemoryInUse()), kilobytes * 1024);
    EXPECT_GT(runtime.MemoryInUse(), before + 10000 * 16);
}

}  // namespace
