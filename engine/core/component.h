#pragma once
// A component: behaviour attached to a scene object. The engine calls its steps:
//   OnCreate   once, when its object is first active in the hierarchy (or at once if added to an active one)
//   OnEnable   each time it becomes enabled and active in the hierarchy
//   OnStart    once, before its first frame tick, in the frame after it was first enabled
//   OnDisable  each time it stops being enabled and active (also before OnDestroy)
//   OnDestroy  once, when the engine tears it down (end of the frame of Destroy)
//   OnDestroyRequested  when Destroy is called on this component itself (it lives on until the teardown)
//   OnApplicationQuit   on every live component when the application quits
//   OnApplicationFocus / OnApplicationPause  on every active and enabled component when the application
//              loses or gains the focus, or goes to the background and comes back (Engine::SetApplication…)
// and, for components that ask for them (EnableTicks), the frame, late and fixed-step ticks.
// An exception escaping any step or tick is logged with severity Exception and ends only that call.
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/reflection.h"

namespace engine {

class SceneObject;
class Transform;
class Routine;
class RoutineHandle;
class Engine;

enum TickKind : uint8_t { kNoTicks = 0, kFrameTick = 1, kLateTick = 2, kFixedTick = 4 };

class Component : public Object {
public:
    Component();
    ~Component() override;

    // From the object pools (object_pool.h): a frame walking thousands of components reads memory in order.
    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size) noexcept;
    static void* operator new(std::size_t size, std::align_val_t align) { return ::operator new(size, align); }
    static void operator delete(void* p, std::size_t size, std::align_val_t align) noexcept {
        (void)size;
        ::operator delete(p, align);
    }

    static void Describe(ClassBuilder<Component>& c);
    virtual const ClassDescription& Class() const { return ClassOf<Component>(); }

    SceneObject& Owner() const { return *_owner; }
    Transform& GetTransform() const;
    const std::string& Name() const;

    bool Enabled() const { return _enabled; }
    void SetEnabled(bool enabled);
    // Enabled and its object active in the hierarchy, and not being torn down.
    bool IsActiveAndEnabled() const { return _enableState; }
    bool Started() const { return _started; }
    bool Created() const { return _created; }
    bool IsBeingDestroyed() const { return _destroyQueued; }

    // Routines run on this component; they stop when it is disabled or destroyed.
    RoutineHandle StartRoutine(Routine routine);
    void StopRoutine(const RoutineHandle& handle);
    void StopAllRoutines();

    template <class T>
    T* GetComponent() const;
    // Lookups by class name on this component's object (see SceneObject::FindComponent).
    Component* FindComponent(std::string_view typeName) const;
    std::vector<Component*> FindComponents(std::string_view typeName) const;
    Component* FindComponentInChildren(std::string_view typeName, bool includeInactive = false) const;
    Component* AddComponentNamed(std::string_view typeName);

protected:
    virtual void OnCreate() {}
    virtual void OnEnable() {}
    virtual void OnStart() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    virtual void OnDestroyRequested() {}
    virtual void OnApplicationQuit() {}
    virtual void OnApplicationFocus(bool /*hasFocus*/) {}
    virtual void OnApplicationPause(bool /*paused*/) {}
    virtual void Tick() {}
    virtual void LateTick() {}
    virtual void FixedTick() {}

    // Declares which ticks this component receives; call from the constructor.
    void EnableTicks(uint8_t kinds) { _tickKinds = kinds; }

private:
    friend class SceneObject;
    friend class Engine;
    friend class ComponentSteps;
    friend class World;

    // What the frame and the teardown read, together near the start of the object.
    SceneObject* _owner = nullptr;
    bool _enabled = true;
    bool _created = false;
    bool _enableState = false;  // OnEnable called and OnDisable not since
    bool _started = false;
    bool _startQueued = false;
    bool _destroyQueued = false;
    bool _destroyed = false;
    bool _ownedRoutines = false;  // a routine was ever started with this component as its owner
    uint8_t _tickKinds = kNoTicks;
    int32_t _place = -1;  // in its object's components
    int32_t _tickSlot[3] = {-1, -1, -1};
};

}  // namespace engine
