#pragma once
// The process-wide set of live objects: scene objects and their components, scenes, the tick lists, the
// queues of pending start steps and teardowns, and the routine runner. Main thread only.
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/routine.h"
#include "engine/core/scene.h"
#include "engine/core/tick_batch.h"

namespace engine {

class SceneObject;
namespace detail {
struct WorldBookkeeping;
}

class World {
public:
    static World& Instance();

    SceneManager& Scenes() { return _scenes; }

    // Frame phases (called by the engine in this order).
    void RunFixedStep();        // fixed ticks, then routines waiting for a fixed step
    void RunStartsAndTicks();   // pending start steps, then frame ticks
    void RunRoutines();         // every routine whose wait is over, once
    void RunLateTicks();
    void RunEndOfFrame();       // routines waiting for the end of the frame
    void RunTeardown();         // destroyed objects and components, then pending scene loads
    void RunApplicationQuit();  // quit steps on every live component, then teardown of everything
    // The focus and pause messages on every active and enabled component, scene by scene, depth first.
    void RunApplicationFocus(bool hasFocus);
    void RunApplicationPause(bool paused);

    // Destroys everything at once and forgets all scenes (tests).
    void Reset();

    // Routines.
    RoutineHandle StartRoutine(Component* owner, Routine routine, std::string name = {});
    // A routine owned by nobody: runs until it ends or is stopped (engine services, tests).
    RoutineHandle StartDetachedRoutine(Routine routine, std::string name = {});
    void StopRoutine(const std::shared_ptr<RoutineState>& state);
    void StopRoutinesOf(const Component* owner);
    size_t RoutineCount() const { return _routines.size(); }

    // Batches run once per phase of `kind`, after its component ticks, in the order added. Not part of the
    // world's objects: Reset keeps them, and their owner removes them.
    void AddTickBatch(TickKind kind, TickBatch* batch);
    void RemoveTickBatch(TickKind kind, TickBatch* batch);

    // Counts for diagnostics and benchmarks.
    size_t ObjectCount() const { return _objects.size() - _objectHoles; }
    size_t TickCount() const { return _ticks[0].size(); }

private:
    // Object and component bookkeeping: only scene objects and scenes reach it, through
    // detail::WorldBookkeeping (engine/core/world_private.h).
    friend struct detail::WorldBookkeeping;
    SceneObject* Adopt(std::unique_ptr<SceneObject> object);
    void QueueDestroy(Object* target);
    void DestroyNow(Object* target);
    void QueueStart(Component* component);
    void RegisterTicks(Component* component);
    void UnregisterTicks(Component* component);

    World() = default;
    void Resume(RoutineState& state);
    void ResumeWaiting(WaitKind kind);
    void TearDownObject(SceneObject* object);
    static void FetchAhead(const std::vector<ObjectRef<Object>>& pending, size_t i);
    void TearDownComponent(Component* component, bool removeFromOwner);
    template <class F>
    void DispatchTicks(int list, F&& call);
    void CompactTicks(int list);

    SceneManager _scenes;
    void Forget(SceneObject* object);  // frees it and drops it from the store in O(1)
    void SqueezeObjects();

    // In no order; each knows its place. A forgotten object leaves a null hole until the holes are half.
    std::vector<std::unique_ptr<SceneObject>> _objects;
    size_t _objectHoles = 0;
    std::vector<SceneObject*> _teardownOrder;  // scratch of TearDownObject (which may nest)
    std::vector<Component*> _ticks[3];         // frame, late, fixed; null slots are compacted after dispatch
    std::vector<TickBatch*> _batches[3];
    bool _ticksDirty[3] = {false, false, false};
    std::vector<ObjectRef<Component>> _pendingStarts;
    std::vector<ObjectRef<Object>> _pendingDestroys;
    std::vector<ObjectRef<Object>> _spareDestroys;  // the queue's other buffer, kept between frames
    std::vector<std::shared_ptr<RoutineState>> _routines;
    bool _tearingDown = false;
};

}  // namespace engine
