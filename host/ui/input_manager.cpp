/*
 * Answers questions about the pointer and the interface, and produces clicks from code. Init looks
 * up the canvas that SimulateClick casts into, so it has to run first; the multi-touch switch and
 * the pointer test go straight to the event system and do not depend on it.
 */
#include "host/ui/input_manager.h"

#include "engine/core/scene_object.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic_raycast.h"
#include "engine/ui/pointer_handlers.h"

namespace Managers {

void InputManager::Describe(engine::ClassBuilder<InputManager>& c) {
    c.Name("InputManager")
        .Namespace("Managers")
        .Base<engine::Component>()
        .StaticProperty("Instance", [] { return InputManager::Instance(); })
        .Method("Init", &InputManager::Init)
        .Method("Cleanup", &InputManager::Cleanup)
        .Method("EnableMultiTouch", &InputManager::EnableMultiTouch)
        .Method("SimulateClick", &InputManager::SimulateClick, engine::Defaults(int32_t{0}))
        .Method("IsPointerOverUI", &InputManager::IsPointerOverUI);
}

void InputManager::Init() {
    _eventSystem = engine::ui::EventSystem::Current();
    // Cleared before the search, so a repeated Init that finds no tagged object does not keep the
    // earlier canvas.
    _rayCaster = nullptr;
    if (engine::SceneObject* canvas = engine::SceneObject::FindWithTag("Canvas"))
        _rayCaster = canvas->GetComponent<engine::ui::Canvas>();
}

void InputManager::EnableMultiTouch(bool enable) {
    engine::ui::EventSystem::multiTouchEnabled = enable;
}

// Returns how many objects took the click, or 0 without a canvas or a hit. Only the click handler
// is called; no press or release is sent.
int32_t InputManager::SimulateClick(engine::Vector2 clickPos, int32_t penetrateCount) {
    engine::ui::Canvas* canvas = _rayCaster.Get();
    if (!canvas) return 0;
    std::vector<engine::ui::GraphicHit> hits;
    engine::ui::RaycastCanvas(*canvas, clickPos, hits);
    if (hits.empty()) return 0;
    engine::ui::PointerEvent event;
    event.position = event.pressPosition = clickPos;
    // Every delivery shares this one event, so objects further back also see the front hit here.
    event.currentHit = event.pressHit = hits.front();
    event.clickCount = 1;
    // penetrateCount is the number of hits to go through behind the front one: 2 with 5 hits tries
    // 3, and negative values count as 0. The cast to size_t comes before the + 1, so the largest
    // int32_t cannot overflow.
    const size_t n = std::min(static_cast<size_t>(std::max(penetrateCount, 0)) + 1, hits.size());
    int32_t clicked = 0;
    for (size_t i = 0; i < n; ++i) {
        engine::SceneObject* object = hits[i].object;
        // Checked on each pass, since a handler called earlier in the loop may have destroyed an
        // object behind it. Skipped hits still use up the count.
        if (!object || !object->IsAlive()) continue;
        if (!engine::ui::HasHandler<engine::ui::PointerClickHandler>(*object)) continue;
        if (engine::ui::DeliverTo<engine::ui::PointerClickHandler>(
                object, [&](engine::ui::PointerClickHandler& h) { h.OnPointerClick(event); }))
            ++clicked;
    }
    return clicked;
}

// Looks at pointer 0 only, and gives false when there is no event system or no such pointer.
bool InputManager::IsPointerOverUI() const {
    engine::ui::EventSystem* system = engine::ui::EventSystem::Current();
    if (!system || !system->HasPointer(0)) return false;
    return !system->RaycastAll(system->PointerPosition(0)).empty();
}

}  // namespace Managers
