#include "engine/ui/event_system.h"

#include <algorithm>

#include "engine/core/scene_object.h"
#include "engine/ui/graphic_raycast.h"
#include "engine/ui/pointer_handlers.h"

namespace engine::ui {

namespace {
std::vector<EventSystem*>& EnabledSystems() {
    static std::vector<EventSystem*> systems;
    return systems;
}
}  // namespace

void EventSystem::Describe(ClassBuilder<EventSystem>& c) {
    c.Name("EventSystem")
        .Namespace("Engine")
        .Base<Component>()
        .StaticMethod("GetCurrent", &EventSystem::Current)
        .Method("PointerDown", &EventSystem::PointerDown)
        .Method("PointerUp", &EventSystem::PointerUp)
        .Method("Click", &EventSystem::Click);
}

EventSystem* EventSystem::Current() {
    return EnabledSystems().empty() ? nullptr : EnabledSystems().back();
}

void EventSystem::OnEnable() {
    EnabledSystems().push_back(this);
}

void EventSystem::OnDisable() {
    std::erase(EnabledSystems(), this);
    _pointers.clear();
}

std::vector<GraphicHit> EventSystem::RaycastAll(Vector2 screenPoint) const {
    return ui::RaycastAll(screenPoint);
}

bool EventSystem::PointerDown(Vector2 screenPoint, int32_t pointerId) {
    PointerEvent event;
    event.pointerId = pointerId;
    event.position = screenPoint;
    event.pressPosition = screenPoint;
    std::vector<GraphicHit> hits = RaycastAll(screenPoint);
    if (!hits.empty()) event.currentHit = hits.front();
    event.pressHit = event.currentHit;

    SceneObject* hit = event.currentHit.object;
    SceneObject* clickTarget = FindHandlerObject<PointerClickHandler>(hit);
    event.clickTarget = clickTarget;
    SceneObject* pressTarget =
        DeliverUpHierarchy<PointerDownHandler>(hit, [&](PointerDownHandler& h) { h.OnPointerDown(event); });
    event.pressTarget = pressTarget ? pressTarget : clickTarget;
    bool taken = event.pressTarget.Get() != nullptr;
    _pointers[pointerId] = std::move(event);
    return taken;
}

SceneObject* EventSystem::PointerUp(Vector2 screenPoint, int32_t pointerId) {
    auto it = _pointers.find(pointerId);
    if (it == _pointers.end()) return nullptr;
    PointerEvent event = std::move(it->second);
    _pointers.erase(it);
    event.position = screenPoint;
    std::vector<GraphicHit> hits = RaycastAll(screenPoint);
    event.currentHit = hits.empty() ? GraphicHit{} : hits.front();

    if (SceneObject* pressed = event.pressTarget.Get())
        DeliverTo<PointerUpHandler>(pressed, [&](PointerUpHandler& h) { h.OnPointerUp(event); });
    SceneObject* clickTarget = event.clickTarget.Get();
    if (!clickTarget || FindHandlerObject<PointerClickHandler>(event.currentHit.object) != clickTarget) return nullptr;
    event.clickCount = 1;
    bool delivered =
        DeliverTo<PointerClickHandler>(clickTarget, [&](PointerClickHandler& h) { h.OnPointerClick(event); });
    return delivered ? clickTarget : nullptr;
}

SceneObject* EventSystem::Click(Vector2 screenPoint, int32_t pointerId) {
    PointerDown(screenPoint, pointerId);
    return PointerUp(screenPoint, pointerId);
}

}  // namespace engine::ui
