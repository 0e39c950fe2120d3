#include "engine/core/object_pool.h"

#include <algorithm>
#include <mutex>

namespace engine {

namespace {
// One pool per size class: freed blocks go to the class's free list, new ones are cut in order from the
// class's current chunk. Chunks are never returned (objects come and go in similar numbers).
class ObjectPools {
public:
    static constexpr size_t kGrain = 16;
    static constexpr size_t kLargest = 1024;  // larger blocks come from the ordinary heap

    void* Allocate(size_t size) {
        const size_t c = ClassOf(size);
        std::lock_guard<std::mutex> hold(_lock);
        Class& k = _classes[c];
        if (k.free) {
            FreeBlock* b = k.free;
            k.free = b->next;
            return b;
        }
        const size_t block = (c + 1) * kGrain;
        if (k.left < block) {
            const size_t blocks = std::max<size_t>(64, kChunk / block);
            k.next = static_cast<char*>(::operator new(blocks* block));
            k.left = blocks * block;
        }
        void* p = k.next;
        k.next += block;
        k.left -= block;
        return p;
    }
    void Free(void* p, size_t size) {
        std::lock_guard<std::mutex> hold(_lock);
        Class& k = _classes[ClassOf(size)];
        auto* b = static_cast<FreeBlock*>(p);
        b->next = k.free;
        k.free = b;
    }

private:
    static constexpr size_t kChunk = 256 * 1024;
    struct FreeBlock {
        FreeBlock* next;
    };
    struct Class {
        FreeBlock* free = nullptr;
        char* next = nullptr;
        size_t left = 0;
    };
    static size_t ClassOf(size_t size) { return (std::max<size_t>(size, 1) - 1) / kGrain; }

    std::mutex _lock;
    Class _classes[kLargest / kGrain];
};

ObjectPools& Pools() {
    static auto* pools = new ObjectPools;  // never destroyed: objects may outlive other statics
    return *pools;
}
}  // namespace

void* PoolAllocate(std::size_t size) {
    if (size > ObjectPools::kLargest) return ::operator new(size);
    return Pools().Allocate(size);
}

void PoolFree(void* p, std::size_t size) noexcept {
    if (!p) return;
    if (size > ObjectPools::kLargest) return ::operator delete(p);
    Pools().Free(p, size);
}

}  // namespace engine
