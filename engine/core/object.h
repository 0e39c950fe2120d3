#pragma once
// Base of everything the engine tracks by identity: scene objects, components and assets.
// An object can outlive its usefulness (destroyed but still referenced); ObjectRef<T> tells.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace engine {

// Whether an object still lives, as weak references see it: the object's generation in a cell that
// outlives every object. Cells are small and side by side, and they are reused (with a new generation)
// after their object dies, so that neither making nor dropping a reference allocates or counts.
class Liveness {
public:
    Liveness() = default;
    bool Alive() const { return _cell && _cell->load(std::memory_order_relaxed) == _generation; }
    // False for a token that was never taken from an object (or was reset).
    bool Empty() const { return _cell == nullptr; }
    void Reset() { _cell = nullptr; }
    // Starts reading the cell, for loops over thousands of tokens.
    void Prefetch() const { __builtin_prefetch(_cell); }

private:
    friend class Object;
    Liveness(const std::atomic<uint32_t>* cell, uint32_t generation) : _cell(cell), _generation(generation) {}
    const std::atomic<uint32_t>* _cell = nullptr;
    uint32_t _generation = 0;
};

class Object {
public:
    Object();
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    uint64_t InstanceId() const { return _instanceId; }
    // False once the engine has torn the object down (for scene objects and components: at the end of
    // the frame in which Destroy was called, or at once for DestroyImmediate).
    bool IsAlive() const { return _cell->load(std::memory_order_relaxed) == _generation; }

    // A token that turns false when the object dies; lets weak references test aliveness cheaply.
    Liveness AliveToken() const { return {_cell, _generation}; }

protected:
    void MarkDead();

private:
    uint64_t _instanceId;
    std::atomic<uint32_t>* _cell;  // a shared dead cell once the object has died
    uint32_t _generation;
};

// A non-owning reference that knows whether its target is still alive.
template <class T>
class ObjectRef {
public:
    ObjectRef() = default;
    ObjectRef(std::nullptr_t) {}
    ObjectRef(T* target) : _target(target), _alive(target ? target->AliveToken() : Liveness()) {}

    T* Get() const { return _alive.Alive() ? _target : nullptr; }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    explicit operator bool() const { return Get() != nullptr; }
    // The raw pointer even after death: only for identity comparisons (and prefetching).
    T* Raw() const { return _target; }
    // Starts reading the liveness of the target, for loops over thousands of references.
    void PrefetchLiveness() const { _alive.Prefetch(); }
    void Reset() {
        _target = nullptr;
        _alive.Reset();
    }
    bool operator==(const ObjectRef& other) const { return Get() == other.Get(); }

private:
    T* _target = nullptr;
    Liveness _alive;
};

// Loaded content (templates, sprites, texts...). Owned by shared_ptr; alive while anyone holds it.
class Asset : public Object, public std::enable_shared_from_this<Asset> {
public:
    explicit Asset(std::string name = {}) : _name(std::move(name)) {}
    const std::string& Name() const { return _name; }
    void SetName(std::string name) { _name = std::move(name); }

private:
    std::string _name;
};

}  // namespace engine
