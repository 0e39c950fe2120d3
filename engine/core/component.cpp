/*
 * Passes a component's lookups, transform and name on to its owning scene object, and its routines
 * to the World singleton, so the component itself holds little beyond flags. Storage comes from
 * the object pool. The forwarding calls dereference the owner without a check, so they need a
 * component that already has one; SetEnabled copes with a null owner.
 */
#include "engine/core/component.h"

#include "engine/core/object_pool.h"
#include "engine/core/routine.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"

namespace engine {

void* Component::operator new(std::size_t size) {
    return PoolAllocate(size);
}
// A delete through Component* passes the full size of the derived object, because the destructor
// is virtual, so PoolFree gets the same size that PoolAllocate was given.
void Component::operator delete(void* p, std::size_t size) noexcept {
    PoolFree(p, size);
}

Component::Component() = default;
Component::~Component() = default;

void Component::Describe(ClassBuilder<Component>& c) {
    c.Name("Component").Namespace("Engine")
        .Property("enabled", &Component::Enabled, &Component::SetEnabled)
        .Property("isActiveAndEnabled", &Component::IsActiveAndEnabled)
        .Property("sceneObject", [](const Component& self) { return &self.Owner(); })
        .Property("transform", [](const Component& self) { return &self.GetTransform(); })
        .Method("GetComponent", &Component::FindComponent)
        .Method("GetComponents", &Component::FindComponents)
        .Method("GetComponentInChildren", &Component::FindComponentInChildren, Defaults(false))
        .Method("AddComponent", &Component::AddComponentNamed);
}

Component* Component::FindComponent(std::string_view typeName) const { return _owner->FindComponent(typeName); }
std::vector<Component*> Component::FindComponents(std::string_view typeName) const {
    return _owner->FindComponents(typeName);
}
Component* Component::FindComponentInChildren(std::string_view typeName, bool includeInactive) const {
    return _owner->FindComponentInChildren(typeName, includeInactive);
}
Component* Component::AddComponentNamed(std::string_view typeName) { return _owner->AddComponentNamed(typeName); }

Transform& Component::GetTransform() const { return _owner->GetTransform(); }
const std::string& Component::Name() const { return _owner->Name(); }

void Component::SetEnabled(bool enabled) {
    // Setting the value it already has must not trigger another refresh of the owner.
    if (_enabled == enabled) return;
    _enabled = enabled;
    // The flag is stored either way; with no owner, or a detached one, there is no active state to
    // bring up to date here.
    if (_owner && !_owner->IsDetached()) _owner->RefreshActiveState();
}

RoutineHandle Component::StartRoutine(Routine routine) {
    return World::Instance().StartRoutine(this, std::move(routine));
}

void Component::StopRoutine(const RoutineHandle& handle) {
    // A handle without a state has nothing to stop, so it is ignored.
    if (handle.State()) World::Instance().StopRoutine(handle.State());
}

void Component::StopAllRoutines() { World::Instance().StopRoutinesOf(this); }

}  // namespace engine
