/*
 * Keeps every scene object in one store and drives the engine's frame phases over it: component
 * start steps and ticks, tick batches, routines, and queued destruction. Enabled work reaches a
 * phase through per-kind lists that store each entry's own index on the component, so leaving a
 * list is a constant-time write of null. Engine steps and routines can call back into the world at
 * almost any point, so loops here run by index, over a fixed count or over a swapped-out buffer,
 * and removal is deferred to a sweep after the loop.
 */
#include "engine/core/world.h"

#include <algorithm>
#include <exception>
#include <string>
#include <typeinfo>

#include "engine/core/component_steps.h"
#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"

namespace engine {

World& World::Instance() {
    static World world;
    return world;
}

// Takes ownership and records the index on the object, which lets Forget find it without a search.
// The store is squeezed first when holes exceed half: with 10 slots, 6 holes trigger it and 5 do
// not, so the cost of a squeeze is spread over many removals.
SceneObject* World::Adopt(std::unique_ptr<SceneObject> object) {
    if (_objectHoles * 2 > _objects.size()) SqueezeObjects();
    SceneObject* raw = object.get();
    raw->_storePlace = static_cast<int32_t>(_objects.size());
    _objects.push_back(std::move(object));
    return raw;
}

// Does nothing if the recorded place is negative, out of range or held by another object.
// Otherwise the object is freed on return, so the caller's pointer is dead afterwards.
void World::Forget(SceneObject* object) {
    const int32_t place = object->_storePlace;
    if (place < 0 || static_cast<size_t>(place) >= _objects.size() ||
        _objects[static_cast<size_t>(place)].get() != object)
        return;
    // A hole, squeezed out later in one pass: moving the last object into the place would read one more
    // object's memory for every object torn down.
    std::unique_ptr<SceneObject> owned = std::move(_objects[static_cast<size_t>(place)]);
    // The slot is already null and the count correct before the destructor runs at the end of the
    // scope, so code reached from it finds a consistent store.
    ++_objectHoles;
    owned->_storePlace = -1;
}

// Closes the holes in one forward pass and renumbers the survivors: A, null, B becomes A, B, with
// B's place going from 2 to 1.
void World::SqueezeObjects() {
    size_t out = 0;
    for (auto& o : _objects) {
        if (!o) continue;
        o->_storePlace = static_cast<int32_t>(out);
        // With no hole before it, a pointer is moved onto itself, which unique_ptr handles without
        // losing the object.
        _objects[out++] = std::move(o);
    }
    _objects.resize(out);
    _objectHoles = 0;
}

// ---- ticks ---------------------------------------------------------------------------------------------

void World::RegisterTicks(Component* c) {
    // One bit per list: a value of 5 puts the component in list 0 (frame) and list 2 (fixed), and
    // leaves out list 1 (late).
    uint8_t kinds = ComponentSteps::TickKinds(*c);
    for (int list = 0; list < 3; ++list) {
        if (!(kinds & (1 << list))) continue;
        int32_t& slot = ComponentSteps::TickSlot(*c, list);
        // A slot of zero or more means it is already listed; adding it again would tick it twice
        // and orphan the first entry.
        if (slot >= 0) continue;
        slot = static_cast<int32_t>(_ticks[list].size());
        _ticks[list].push_back(c);
    }
}

void World::UnregisterTicks(Component* c) {
    for (int list = 0; list < 3; ++list) {
        int32_t& slot = ComponentSteps::TickSlot(*c, list);
        if (slot < 0) continue;
        // The entry is nulled rather than erased because DispatchTicks may be walking this list,
        // and erasing would shift the components it has yet to reach.
        _ticks[list][slot] = nullptr;
        slot = -1;
        _ticksDirty[list] = true;
    }
}

void World::CompactTicks(int list) {
    if (!_ticksDirty[list]) return;
    auto& v = _ticks[list];
    size_t out = 0;
    for (size_t i = 0; i < v.size(); ++i) {
        if (!v[i]) continue;
        // The component's slot has to follow its entry, or a later UnregisterTicks would null
        // someone else's. Relative order is kept.
        ComponentSteps::TickSlot(*v[i], list) = static_cast<int32_t>(out);
        v[out++] = v[i];
    }
    v.resize(out);
    _ticksDirty[list] = false;
}

namespace {
int ListOf(TickKind kind) {
    return kind == kFrameTick ? 0 : kind == kLateTick ? 1 : 2;
}
}  // namespace

// Adding the same batch twice to one list has no effect. The world holds a bare pointer, so the
// batch must be removed before it is destroyed.
void World::AddTickBatch(TickKind kind, TickBatch* batch) {
    auto& batches = _batches[ListOf(kind)];
    if (std::find(batches.begin(), batches.end(), batch) == batches.end()) batches.push_back(batch);
}

void World::RemoveTickBatch(TickKind kind, TickBatch* batch) {
    std::erase(_batches[ListOf(kind)], batch);
}

template <class F>
void World::DispatchTicks(int list, F&& call) {
    auto& v = _ticks[list];
    // Components registered during dispatch are appended and wait for the next frame.
    const size_t count = v.size();
    // The components are scattered over the heap: fetch a few ahead so that the misses overlap.
    constexpr size_t kAhead = 32;
    for (size_t i = 0; i < count; ++i) {
        if (i + kAhead < count) __builtin_prefetch(v[i + kAhead]);
        Component* c = v[i];
        // An entry is null if its component was unregistered, perhaps by an earlier call in this
        // loop. A listed component gets no ticks until its start step has begun.
        if (c && ComponentSteps::Started(*c)) call(*c);
    }
    // Compaction waits until the loop is over, since it moves entries to lower indices.
    CompactTicks(list);
    // The size is read again on each pass, so a batch added by a running batch still runs in this
    // phase, unlike a component registered during dispatch.
    for (size_t i = 0; i < _batches[list].size(); ++i) {
        TickBatch* batch = _batches[list][i];
        // An exception is logged with the batch's name and stops there, so the remaining batches
        // still run.
        try {
            batch->RunTicks();
        } catch (const std::exception& e) {
            Log::Exception(e.what(), std::string(batch->BatchName()) + "\n" + TraceFor(e));
        } catch (...) {
            Log::Exception("unknown exception", std::string(batch->BatchName()) + "\n" + CurrentStackTrace(1));
        }
    }
}

void World::QueueStart(Component* c) {
    ComponentSteps::StartQueued(*c) = true;
    _pendingStarts.emplace_back(c);
}

// ---- frame phases --------------------------------------------------------------------------------------

void World::RunFixedStep() {
    DispatchTicks(2, [](Component& c) { ComponentSteps::FixedTick(c); });
    ResumeWaiting(WaitKind::FixedStep);
}

void World::RunStartsAndTicks() {
    // Start steps may enable further components; they start in this frame too.
    while (!_pendingStarts.empty()) {
        // The queue is emptied into a local first, because start steps can append to it and would
        // otherwise invalidate this iteration.
        auto pending = std::move(_pendingStarts);
        _pendingStarts.clear();
        for (auto& ref : pending) {
            Component* c = ref.Get();
            if (!c) continue;
            // Cleared before the active check, so that a component skipped for being disabled can
            // be queued again later.
            ComponentSteps::StartQueued(*c) = false;
            if (ComponentSteps::Started(*c) || !c->IsActiveAndEnabled()) continue;
            // Set before the step runs, so a second queue entry for the same component, or one
            // made during its own start, does not start it again.
            ComponentSteps::Started(*c) = true;
            ComponentSteps::Start(*c);
        }
    }
    DispatchTicks(0, [](Component& c) { ComponentSteps::Tick(c); });
}

void World::RunLateTicks() {
    DispatchTicks(1, [](Component& c) { ComponentSteps::LateTick(c); });
}

void World::RunRoutines() {
    const double now = Time::RealtimeSinceStartup();
    // Routines started during this pass have already run to their first wait inside StartRoutine;
    // the fixed count leaves them for the next pass.
    const size_t count = _routines.size();
    for (size_t i = 0; i < count; ++i) {
        RoutineState& s = *_routines[i];
        if (s.finished || s.running) continue;
        bool due = false;
        switch (s.wait) {
            case WaitKind::None:
            // A routine that began waiting in frame 10 becomes due in frame 11, never within the
            // same frame.
            case WaitKind::NextFrame: due = Time::frameCount > s.waitFrame; break;
            case WaitKind::ScaledSeconds: due = Time::time >= s.waitUntil; break;
            case WaitKind::RealSeconds: due = now >= s.waitUntil; break;
            // A missing operation, routine or predicate counts as done, so an empty wait cannot
            // hang a routine.
            case WaitKind::Operation: due = !s.waitOperation || s.waitOperation->IsDone(); break;
            case WaitKind::Routine: due = !s.waitRoutine || s.waitRoutine->finished; break;
            case WaitKind::Predicate: due = !s.waitPredicate || s.waitPredicate(); break;
            case WaitKind::EndOfFrame:
            // These two are never due here; RunEndOfFrame and RunFixedStep resume them through
            // ResumeWaiting.
            case WaitKind::FixedStep: break;
        }
        if (due) Resume(*_routines[i]);
    }
    // Entries are dropped only after the loop so indices stay valid, and a state that is still
    // running is kept because Resume is using it further up the stack.
    std::erase_if(_routines, [](const auto& s) { return s->finished && !s->running; });
}

void World::RunEndOfFrame() { ResumeWaiting(WaitKind::EndOfFrame); }

// Each index is visited once, so a routine that asks for the same wait again while being resumed
// continues on the next call, not in this one.
void World::ResumeWaiting(WaitKind kind) {
    const size_t count = _routines.size();
    for (size_t i = 0; i < count; ++i) {
        RoutineState& s = *_routines[i];
        if (!s.finished && !s.running && s.wait == kind) Resume(s);
    }
    std::erase_if(_routines, [](const auto& s) { return s->finished && !s->running; });
}

// A teardown of thousands reads each object's memory cold: fetch the objects a few places ahead, then, once
// an object is near, the parts it will read (its transform and components).
void World::FetchAhead(const std::vector<ObjectRef<Object>>& pending, size_t i) {
    // The distances are staggered so each stage reads what the previous one fetched. At i = 10,
    // entry 18 has its object fetched, entry 14 its transform and component array, and entry 12
    // its components at indices 1 to 3.
    constexpr size_t kObjectAhead = 8, kPartsAhead = 4, kComponentsAhead = 2;
    auto near = [&](size_t ahead) -> const SceneObject* {
        if (i + ahead >= pending.size()) return nullptr;
        Object* next = pending[i + ahead].Get();
        return next && typeid(*next) == typeid(SceneObject) ? static_cast<const SceneObject*>(next) : nullptr;
    };
    if (i + kObjectAhead < pending.size()) {
        const ObjectRef<Object>& ahead = pending[i + kObjectAhead];
        ahead.PrefetchLiveness();
        // A scene object spans three cache lines.
        const char* raw = reinterpret_cast<const char*>(ahead.Raw());
        // Only the address is used here, and a prefetch of an invalid address does not fault, so
        // the target may already be gone.
        for (size_t line = 0; line < sizeof(SceneObject); line += 64) __builtin_prefetch(raw + line);
    }
    if (const SceneObject* o = near(kPartsAhead)) {
        __builtin_prefetch(o->_transform);
        __builtin_prefetch(o->_components.data());
    }
    if (const SceneObject* o = near(kComponentsAhead))
        for (size_t k = 1; k < o->_components.size() && k < 4; ++k) __builtin_prefetch(o->_components[k].get());
}

void World::RunTeardown() {
    // Teardown steps may destroy more; keep going until nothing is pending. The queue keeps its buffer from
    // one frame to the next.
    for (int round = 0; round < 64 && !_pendingDestroys.empty(); ++round) {
        // The spare buffer, emptied but with its capacity, becomes the new queue while the old
        // queue is worked through, so destroys requested meanwhile land in the next round. After
        // 64 rounds whatever is left stays queued for the next call.
        std::vector<ObjectRef<Object>> pending = std::move(_spareDestroys);
        pending.clear();
        pending.swap(_pendingDestroys);
        for (size_t i = 0; i < pending.size(); ++i) {
            FetchAhead(pending, i);
            // A queued child whose parent was torn down earlier in the list no longer resolves and
            // is skipped.
            if (Object* target = pending[i].Get()) DestroyNow(target);
        }
        pending.clear();
        _spareDestroys = std::move(pending);
    }
    if (_objectHoles * 2 > _objects.size()) SqueezeObjects();
    _scenes.ProcessPendingLoads();
}

void World::RunApplicationQuit() {
    // All quit steps run before any teardown, so a quit step can still reach objects in other
    // scenes.
    for (Scene* scene : _scenes.LoadedScenes()) {
        auto roots = scene->Roots();
        for (SceneObject* root : roots) {
            for (Component* c : root->GetComponentsInChildren<Component>(true))
                if (c->IsAlive() && c->Created()) ComponentSteps::Quit(*c);
        }
    }
    for (Scene* scene : _scenes.LoadedScenes()) {
        auto roots = scene->Roots();
        for (SceneObject* root : roots)
            if (root->IsAlive()) TearDownObject(root);
    }
}

namespace {
template <class Step>
void ForEachActiveComponent(SceneManager& scenes, Step&& step) {
    for (Scene* scene : scenes.LoadedScenes()) {
        auto roots = scene->Roots();
        for (SceneObject* root : roots) {
            // A snapshot: a message may add or destroy objects; those destroyed meanwhile are skipped.
            std::vector<ObjectRef<Component>> components;
            for (Component* c : root->GetComponentsInChildren<Component>(false)) components.emplace_back(c);
            // State is checked again just before each call, so a component disabled by an earlier
            // message gets none.
            for (auto& ref : components)
                if (Component* c = ref.Get(); c && c->Created() && c->IsActiveAndEnabled()) step(*c);
        }
    }
}
}  // namespace

void World::RunApplicationFocus(bool hasFocus) {
    ForEachActiveComponent(_scenes, [&](Component& c) { ComponentSteps::Focus(c, hasFocus); });
}

void World::RunApplicationPause(bool paused) {
    ForEachActiveComponent(_scenes, [&](Component& c) { ComponentSteps::Pause(c, paused); });
}

void World::Reset() {
    // Routines end before the objects do. Destroying a suspended coroutine runs the destructors of
    // its locals but no more of its body.
    for (auto& s : _routines) {
        s->finished = true;
        if (s->root && !s->running) s->root.destroy();
        s->root = {};
    }
    _routines.clear();
    // Teardown comes before the store is cleared so that disable and destroy steps run while the
    // world is still whole.
    for (Scene* scene : _scenes.LoadedScenes()) {
        auto roots = scene->Roots();
        for (SceneObject* root : roots)
            if (root->IsAlive()) TearDownObject(root);
    }
    _objects.clear();
    _objectHoles = 0;
    for (auto& list : _ticks) list.clear();
    _pendingStarts.clear();
    _pendingDestroys.clear();
    _scenes.Clear();
    Time::Reset();
}

// ---- destruction ---------------------------------------------------------------------------------------

namespace {
// Most targets are scene objects, which no class derives from: a type compare before the cast.
SceneObject* AsSceneObject(Object* target) {
    return typeid(*target) == typeid(SceneObject) ? static_cast<SceneObject*>(target)
                                                  : dynamic_cast<SceneObject*>(target);
}
}  // namespace

// Marks the target and defers its teardown to RunTeardown; the flags make repeated requests
// collapse into one entry. The target must not be null, since the type compare dereferences it.
void World::QueueDestroy(Object* target) {
    if (auto* object = AsSceneObject(target)) {
        if (object->_destroyQueued) return;
        object->_destroyQueued = true;
    } else if (auto* component = dynamic_cast<Component*>(target)) {
        if (dynamic_cast<Transform*>(component)) {
            Log::Error("A transform cannot be destroyed on its own; destroy its scene object instead");
            return;
        }
        if (ComponentSteps::DestroyQueued(*component)) return;
        ComponentSteps::DestroyQueued(*component) = true;
        // Runs at once, at the time of the request, while the disable and destroy steps wait for
        // the teardown.
        ComponentSteps::DestroyRequested(*component);
    } else {
        return;  // assets are released, not destroyed
    }
    _pendingDestroys.emplace_back(target);
}

// Tears down immediately and ignores the queued flags, which are already set on targets coming
// from RunTeardown. A transform is passed over silently.
void World::DestroyNow(Object* target) {
    if (auto* object = AsSceneObject(target)) {
        TearDownObject(object);
    } else if (auto* component = dynamic_cast<Component*>(target)) {
        if (!dynamic_cast<Transform*>(component)) TearDownComponent(component, true);
    }
}

namespace {
// Appends parents before their children: A with children B and D, where B has child C, gives A, B,
// C, D.
void CollectTree(SceneObject& o, std::vector<SceneObject*>& order) {
    order.push_back(&o);
    for (Transform* child : o.GetTransform().Children()) CollectTree(child->Owner(), order);
}
}  // namespace

void World::TearDownComponent(Component* c, bool removeFromOwner) {
    if (ComponentSteps::Destroyed(*c)) return;
    ComponentSteps::DestroyQueued(*c) = true;
    if (ComponentSteps::EnableState(*c)) {
        // Cleared before the step so that the disable step cannot be entered a second time from
        // within itself.
        ComponentSteps::EnableState(*c) = false;
        UnregisterTicks(c);
        StopRoutinesOf(c);
        ComponentSteps::Disable(*c);
    }
    // Repeated because the disable step may have registered ticks or started routines, and because
    // a component that was not enabled skips the block above.
    UnregisterTicks(c);
    StopRoutinesOf(c);
    // Set before the destroy step, so a nested teardown of the same component returns at the top.
    ComponentSteps::Destroyed(*c) = true;
    if (ComponentSteps::Created(*c)) ComponentSteps::Destroy(*c);
    ComponentSteps::Kill(*c);
    // False when the whole object goes, as TearDownObject is then walking the component list by
    // index.
    if (removeFromOwner) {
        c->Owner().RemoveComponent(c);
    }
}

void World::TearDownObject(SceneObject* object) {
    if (!object->IsAlive()) return;
    // The tree, in a shared scratch list: a step below may tear down other objects, which append after
    // this range and truncate back to it, so the range is read by index.
    const size_t begin = _teardownOrder.size();
    CollectTree(*object, _teardownOrder);
    const size_t end = _teardownOrder.size();
    // Reads through the vector each time because a nested teardown may reallocate it. If this tree
    // holds 0 to 4, a nested one uses 5 onwards and shrinks the list back to 5.
    auto at = [&](size_t i) { return _teardownOrder[i]; };
    for (size_t i = begin; i < end; ++i) {
        // The whole tree is marked before any step runs, so steps see it as inactive and their
        // requests to destroy its objects are dropped as duplicates.
        at(i)->_destroyQueued = true;
        at(i)->_activeInHierarchy = false;
    }
    // Disable steps for the whole tree first, then destroy steps, parents before children.
    for (size_t k = begin; k < end; ++k) {
        SceneObject* o = at(k);
        for (size_t i = 0; i < o->_components.size(); ++i) {
            if (!o->_components[i]) continue;
            Component& c = *o->_components[i];
            if (ComponentSteps::EnableState(c)) {
                ComponentSteps::EnableState(c) = false;
                UnregisterTicks(&c);
                StopRoutinesOf(&c);
                ComponentSteps::Disable(c);
            }
        }
    }
    for (size_t k = begin; k < end; ++k) {
        SceneObject* o = at(k);
        // The size is re-read, so components added to this object by a step are torn down too;
        // TearDownComponent also disables one that was enabled after the first pass.
        for (size_t i = 0; i < o->_components.size(); ++i)
            if (o->_components[i]) TearDownComponent(o->_components[i].get(), false);
    }
    // Leave the hierarchy.
    Transform& t = object->GetTransform();
    // Only the top object is unlinked, since its descendants are freed along with it.
    if (Transform* parent = t.Parent()) {
        parent->_children.Remove(&t);
        t._parent = nullptr;
    } else if (Scene* scene = object->GetScene()) {
        scene->_roots.Remove(object);
    }
    // Frees children before parents, the reverse of the collected order.
    for (size_t k = end; k-- > begin;) Forget(at(k));
    _teardownOrder.resize(begin);
}

// ---- routines ------------------------------------------------------------------------------------------

RoutineHandle World::StartRoutine(Component* owner, Routine routine, std::string name) {
    // A null owner is allowed and means a detached routine; an inactive owner yields an empty
    // handle.
    if (owner && !owner->IsActiveAndEnabled()) {
        Log::Error("Routine '" + name + "' could not be started: component on '" + owner->Name() +
                   "' is inactive or disabled");
        return {};
    }
    auto state = std::make_shared<RoutineState>();
    state->root = routine.Release();
    if (!state->root) return {};
    state->root.promise().state = state.get();
    // Resume continues the coroutine in current, while destruction goes through root.
    state->current = state->root;
    state->owner = ObjectRef<Component>(owner);
    if (owner) owner->_ownedRoutines = true;
    // Kept apart from the weak reference, so Resume can tell an owner that has died from one that
    // never existed.
    state->hasOwner = owner != nullptr;
    state->name = std::move(name);
    state->waitFrame = Time::frameCount;
    // Listed before its first run, so StopRoutinesOf can already find it if that run tears down
    // the owner.
    _routines.push_back(state);
    Resume(*state);  // runs up to its first wait
    return RoutineHandle(state);
}

RoutineHandle World::StartDetachedRoutine(Routine routine, std::string name) {
    return StartRoutine(nullptr, std::move(routine), std::move(name));
}

void World::Resume(RoutineState& s) {
    if (s.hasOwner && !s.owner) {  // owner torn down without stopping us: end quietly
        s.finished = true;
        if (s.root) s.root.destroy();
        s.root = {};
        return;
    }
    // The old wait is cleared first, as the coroutine sets its next one while it runs.
    s.wait = WaitKind::None;
    s.waitOperation.reset();
    s.waitRoutine.reset();
    s.waitPredicate = nullptr;
    // While this is set, StopRoutine only records the request; it is carried out below once
    // control returns.
    s.running = true;
    s.current.resume();
    s.running = false;
    if (s.finished && s.error) {
        std::string what = "routine failed";
        try {
            // Rethrown only to read its message; the failure is logged and does not reach the
            // frame loop.
            std::rethrow_exception(s.error);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
        std::string trace = s.name.empty() ? std::string() : "routine " + s.name + "\n";
        trace += s.errorTrace;
        s.error = nullptr;
        Log::Exception(what, trace);
    }
    if (s.stopRequested || s.finished) {
        s.finished = true;
        if (s.root) {
            s.root.destroy();
            s.root = {};
        }
    }
}

void World::StopRoutine(const std::shared_ptr<RoutineState>& state) {
    if (!state || state->finished) return;
    // Destroying a coroutine that is not suspended is undefined behaviour.
    if (state->running) {
        state->stopRequested = true;  // destroyed once it suspends
        return;
    }
    // Set before the frame is destroyed, so a stop issued by a destructor inside it returns early.
    // The entry itself stays listed until a later sweep.
    state->finished = true;
    if (state->root) {
        state->root.destroy();
        state->root = {};
    }
}

void World::StopRoutinesOf(const Component* owner) {
    if (!owner || !owner->_ownedRoutines) return;  // most components never own one: skip the scan
    for (size_t i = 0; i < _routines.size(); ++i) {
        // The copied pointer keeps the state alive, and the index stays usable, if destroying the
        // frame starts routines and the list reallocates.
        auto state = _routines[i];
        if (state->hasOwner && state->owner.Raw() == owner) StopRoutine(state);
    }
}

}  // namespace engine
