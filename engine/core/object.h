#pragma once
// Base of everything the engine tracks by identity: scene objects, components and assets.
// An object can outlive its usefulness (destroyed but still referenced); ObjectRef<T> tells.
#include <cstdint>
#include <memory>
#include <string>

namespace engine {

class Object {
public:
    Object();
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    uint64_t InstanceId() const { return _instanceId; }
    // False once the engine has torn the object down (for scene objects and components: at the end of
    // the frame in which Destroy was called, or at once for DestroyImmediate).
    bool IsAlive() const { return *_alive; }

    // Shared token that turns false when the object dies; lets weak references test aliveness cheaply.
    const std::shared_ptr<bool>& AliveToken() const { return _alive; }

protected:
    void MarkDead() { *_alive = false; }

private:
    uint64_t _instanceId;
    std::shared_ptr<bool> _alive;
};

// A non-owning reference that knows whether its target is still alive.
template <class T>
class ObjectRef {
public:
    ObjectRef() = default;
    ObjectRef(std::nullptr_t) {}
    ObjectRef(T* target) : _target(target), _alive(target ? target->AliveToken() : nullptr) {}

    T* Get() const { return (_alive && *_alive) ? _target : nullptr; }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    explicit operator bool() const { return Get() != nullptr; }
    // The raw pointer even after death: only for identity comparisons.
    T* Raw() const { return _target; }
    void Reset() { _target = nullptr; _alive.reset(); }
    bool operator==(const ObjectRef& other) const { return Get() == other.Get(); }

private:
    T* _target = nullptr;
    std::shared_ptr<bool> _alive;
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
