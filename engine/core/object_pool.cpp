#include "engine/core/object_pool.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

namespace engine {

namespace {
// One pool per size class. Each thread keeps a free list per class and a run of fresh blocks to cut from;
// it trades whole free lists of kBatch blocks with the class's shared depot, so that allocating and freeing
// take no lock (a locked instruction would wait for the freed object's memory, which a teardown of thousands
// reads cold). Chunks are never returned (objects come and go in similar numbers).
constexpr size_t kGrain = 16;
constexpr size_t kLargest = 1024;  // larger blocks come from the ordinary heap
constexpr size_t kClasses = kLargest / kGrain;
constexpr uint32_t kBatch = 256;
constexpr size_t kChunk = 256 * 1024;

struct FreeBlock {
    FreeBlock* next;
};
struct Batch {
    FreeBlock* head;
    uint32_t count;
};

size_t ClassOf(size_t size) {
    return (std::max<size_t>(size, 1) - 1) / kGrain;
}
size_t BlockOf(size_t c) {
    return (c + 1) * kGrain;
}

class Depot {
public:
    // A free list of blocks of class `c`, or (when none is waiting) a run of fresh blocks in `next`/`left`.
    Batch Take(size_t c, char*& next, size_t& left) {
        std::lock_guard<std::mutex> hold(_lock);
        Class& k = _classes[c];
        if (!k.batches.empty()) {
            Batch b = k.batches.back();
            k.batches.pop_back();
            return b;
        }
        const size_t block = BlockOf(c);
        if (k.left < block) {
            const size_t blocks = std::max<size_t>(64, kChunk / block);
            k.next = static_cast<char*>(::operator new(blocks* block));
            k.left = blocks * block;
        }
        const size_t run = std::min<size_t>(k.left / block, kBatch) * block;
        next = k.next;
        left = run;
        k.next += run;
        k.left -= run;
        return {nullptr, 0};
    }
    void Give(size_t c, Batch b) {
        if (b.count == 0) return;
        std::lock_guard<std::mutex> hold(_lock);
        _classes[c].batches.push_back(b);
    }

private:
    struct Class {
        std::vector<Batch> batches;
        char* next = nullptr;
        size_t left = 0;
    };
    std::mutex _lock;
    Class _classes[kClasses];
};

Depot& Shared() {
    static auto* depot = new Depot;  // never destroyed: objects may outlive other statics
    return *depot;
}

// A thread's own blocks: plain data, so it is usable until the thread's very end (objects of statics die
// after the thread's other locals).
struct ThreadClass {
    FreeBlock* free;
    uint32_t count;
    char* next;
    size_t left;
};
struct ThreadPools {
    ThreadClass classes[kClasses];
    bool handedBack;  // the thread is ending: what it frees from now on stays here
};
thread_local ThreadPools t_pools;

// Hands the thread's free blocks back to the depot when the thread ends (its uncut run is dropped).
struct PoolReturn {
    bool armed = false;
    ~PoolReturn() {
        for (size_t c = 0; c < kClasses; ++c) {
            ThreadClass& k = t_pools.classes[c];
            Shared().Give(c, {k.free, k.count});
            k = {};
        }
        t_pools.handedBack = true;
    }
};
thread_local PoolReturn t_poolReturn;
}  // namespace

void* PoolAllocate(std::size_t size) {
    if (size > kLargest) return ::operator new(size);
    const size_t c = ClassOf(size);
    ThreadClass& k = t_pools.classes[c];
    if (!k.free && k.left == 0) {
        if (!t_pools.handedBack) t_poolReturn.armed = true;
        const Batch b = Shared().Take(c, k.next, k.left);
        k.free = b.head;
        k.count = b.count;
    }
    if (FreeBlock* b = k.free) {
        k.free = b->next;
        --k.count;
        return b;
    }
    void* p = k.next;
    k.next += BlockOf(c);
    k.left -= BlockOf(c);
    return p;
}

void PoolFree(void* p, std::size_t size) noexcept {
    if (!p) return;
    if (size > kLargest) return ::operator delete(p);
    const size_t c = ClassOf(size);
    ThreadClass& k = t_pools.classes[c];
    if (k.count == kBatch) {
        Shared().Give(c, {k.free, k.count});
        k.free = nullptr;
        k.count = 0;
    }
    auto* b = static_cast<FreeBlock*>(p);
    b->next = k.free;
    k.free = b;
    ++k.count;
}

}  // namespace engine
