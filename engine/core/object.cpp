#include "engine/core/object.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace engine {
namespace {
uint64_t NextInstanceId() {
    static uint64_t next = 1;  // main thread only
    return next++;
}

// The cells of every object's liveness. A live object's cell holds its generation; when it dies the cell
// moves on to the next generation and waits for the next object. Cells are cut in chunks that are never
// freed, so a token can always read its cell. Generations start at 1; a cell whose generation would wrap
// to 0 is retired, so no token ever sees its generation come back.
//
// Each thread keeps a few hundred free cells of its own and trades them with a shared depot in batches, so
// that making and destroying objects takes no lock (a locked instruction would wait for the object's memory,
// which a teardown of thousands reads cold).
using Cell = std::atomic<uint32_t>;
constexpr uint32_t kBatch = 256;

class CellDepot {
public:
    // Fills `out` with kBatch free cells.
    void Take(Cell** out) {
        std::lock_guard<std::mutex> hold(_lock);
        if (_free.size() >= kBatch) {
            std::copy(_free.end() - kBatch, _free.end(), out);
            _free.resize(_free.size() - kBatch);
            return;
        }
        for (uint32_t i = 0; i < kBatch; ++i) {
            if (_left == 0) {
                _next = new Cell[kChunk];  // never freed
                _left = kChunk;
                for (size_t k = 0; k < kChunk; ++k) _next[k].store(1, std::memory_order_relaxed);
            }
            out[i] = _next++;
            --_left;
        }
    }
    void Give(Cell* const* cells, uint32_t count) {
        std::lock_guard<std::mutex> hold(_lock);
        _free.insert(_free.end(), cells, cells + count);
    }

private:
    static constexpr size_t kChunk = 16 * kBatch;
    std::mutex _lock;
    std::vector<Cell*> _free;
    Cell* _next = nullptr;
    size_t _left = 0;
};

CellDepot& Depot() {
    static auto* depot = new CellDepot;  // never destroyed: objects may outlive other statics
    return *depot;
}

// A thread's own free cells: plain data, so it is usable until the thread's very end (objects of statics
// die after the thread's other locals).
struct CellCache {
    Cell* cells[2 * kBatch];
    uint32_t count;
    bool handedBack;  // the thread is ending: what it frees from now on stays here
};
thread_local CellCache t_cells;

// Hands the thread's free cells back to the depot when the thread ends.
struct CellReturn {
    bool armed = false;
    ~CellReturn() {
        Depot().Give(t_cells.cells, t_cells.count);
        t_cells.count = 0;
        t_cells.handedBack = true;
    }
};
thread_local CellReturn t_cellReturn;

Cell* TakeCell(uint32_t& generation) {
    CellCache& cache = t_cells;
    if (cache.count == 0) {
        if (!cache.handedBack) t_cellReturn.armed = true;
        Depot().Take(cache.cells);
        cache.count = kBatch;
    }
    Cell* cell = cache.cells[--cache.count];
    generation = cell->load(std::memory_order_relaxed);
    return cell;
}

void ReleaseCell(Cell* cell) {
    const uint32_t next = cell->load(std::memory_order_relaxed) + 1;
    cell->store(next, std::memory_order_relaxed);
    if (next == 0) return;  // retired
    CellCache& cache = t_cells;
    if (cache.count == 2 * kBatch) {
        cache.count -= kBatch;
        Depot().Give(cache.cells + cache.count, kBatch);
    }
    cache.cells[cache.count++] = cell;
}

std::atomic<uint32_t> g_deadCell{0};  // no generation is 0
}  // namespace

Object::Object() : _instanceId(NextInstanceId()), _cell(TakeCell(_generation)) {}

Object::~Object() {
    MarkDead();
}

void Object::MarkDead() {
    if (_cell == &g_deadCell) return;
    ReleaseCell(_cell);
    _cell = &g_deadCell;
}

}  // namespace engine
