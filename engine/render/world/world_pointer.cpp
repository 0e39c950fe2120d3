/*
 * Turns pointer positions and presses into calls on the MouseHandler components of world objects.
 * PointerMove records the position and Rehover compares the object there with the hovered one;
 * presses and releases go through PointerMove first, so enter and exit come before down and up.
 * RunTicks repeats the comparison every frame and adds the drag. Deliver makes the calls.
 */
#include "engine/render/world/world_pointer.h"

#include <exception>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics_world.h"
#include "engine/render/world/camera.h"
#include "engine/ui/event_system.h"

namespace engine::render {

namespace {

// Calls every enabled handler on the target. The handlers are collected as references first,
// because a call may add, remove or destroy components; each is looked up again just before its
// turn. An exception is logged and the remaining handlers still get the message.
template <class F>
void Deliver(SceneObject* target, const char* message, F&& call) {
    if (!target || !target->IsAlive() || target->IsBeingDestroyed()) return;
    std::vector<ObjectRef<Component>> handlers;
    for (size_t i = 0; i < target->ComponentCount(); ++i)
        if (dynamic_cast<MouseHandler*>(target->ComponentAt(i))) handlers.emplace_back(target->ComponentAt(i));
    for (const auto& ref : handlers) {
        Component* c = ref.Get();
        if (!c || !c->IsActiveAndEnabled()) continue;
        try {
            call(*dynamic_cast<MouseHandler*>(c));
        } catch (const std::exception& e) {
            Log::Exception(e.what(), c->Class().FullName() + " " + message + " (object '" + target->Name() + "')\n" +
                                         CurrentStackTrace(2));
        }
    }
}

}  // namespace

void WorldPointer::Describe(ClassBuilder<WorldPointer>& c) {
    c.Name("WorldPointer")
        .Namespace("Engine")
        .StaticProperty("position", [] { return Instance().Position().value_or(Vector2::zero); })
        .StaticProperty("hasPosition", [] { return Instance().Position().has_value(); })
        .StaticProperty("isPressed", [] { return Instance().IsPressed(); })
        .StaticMethod("ObjectAt", &WorldPointer::ObjectAt);
}

WorldPointer& WorldPointer::Instance() {
    // Because it is never deleted, the pointer registered with the World in the constructor stays
    // valid through shutdown.
    static WorldPointer* instance = new WorldPointer();  // lives to the end of the process, like the World
    return *instance;
}

WorldPointer::WorldPointer() {
    World::Instance().AddTickBatch(kFrameTick, this);
}

SceneObject* WorldPointer::ObjectAt(Vector2 screen) {
    // The interface is asked first: any graphic hit at the point hides the world behind it.
    if (auto* events = ui::EventSystem::Current(); events && !events->RaycastAll(screen).empty()) return nullptr;
    const Camera* camera = Camera::Main();
    if (!camera) return nullptr;
    const Ray ray = camera->ScreenPointToRay(Vector3(screen, 0));
    physics::RaycastHit hit;
    // The ray starts on the near plane, not at the camera, so the near distance comes off: 1000 -
    // 0.3 = 999.7 with the defaults.
    const float reach = camera->farClipPlane - camera->nearClipPlane;
    if (!physics::PhysicsWorld::Instance().Raycast(ray, hit, reach,
                                                   camera->cullingMask & physics::PhysicsWorld::kDefaultRaycastLayers))
        return nullptr;
    return &hit.collider->Owner();
}

void WorldPointer::Rehover() {
    SceneObject* now = _position ? ObjectAt(*_position) : nullptr;
    SceneObject* before = _hovered.Get();
    if (now == before) return;
    // Stored before the messages go out, so a handler that reads Hovered() or moves the pointer
    // sees the new state and the same change is not announced twice.
    _hovered = now;
    Deliver(before, "mouse exit", [](MouseHandler& h) { h.OnMouseExit(); });
    Deliver(now, "mouse enter", [](MouseHandler& h) { h.OnMouseEnter(); });
}

void WorldPointer::PointerMove(Vector2 screen) {
    _position = screen;
    Rehover();
}

void WorldPointer::PointerDown(Vector2 screen) {
    PointerMove(screen);
    // A further press while one is held, such as a second button, does not hand the press to
    // another object.
    if (_down) return;
    _down = true;
    _pressed = _hovered;
    Deliver(_pressed.Get(), "mouse down", [](MouseHandler& h) { h.OnMouseDown(); });
}

void WorldPointer::PointerUp(Vector2 screen) {
    PointerMove(screen);
    if (!_down) return;
    _down = false;
    SceneObject* pressed = _pressed.Get();
    // Cleared before delivery, so during OnMouseUp both Pressed() and IsPressed() already report
    // no press.
    _pressed = nullptr;
    Deliver(pressed, "mouse up", [](MouseHandler& h) { h.OnMouseUp(); });
}

void WorldPointer::PointerLeave() {
    // The press itself is kept: drags pause while there is no position, and a later PointerUp
    // still delivers the mouse up.
    _position.reset();
    Rehover();
}

void WorldPointer::RunTicks() {
    if (!_position) return;
    Rehover();
    if (_down) Deliver(_pressed.Get(), "mouse drag", [](MouseHandler& h) { h.OnMouseDrag(); });
}

}  // namespace engine::render
