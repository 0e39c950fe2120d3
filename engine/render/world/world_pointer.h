#pragma once
// The mouse messages of world objects: the pointer is cast through the main camera at colliders (its
// culling mask and the layers ray casts see, triggers included), and the object of the nearest collider hit
// is the one under the pointer.
//   Enter / Exit: when the object under the pointer changes, exit to the old one, then enter to the new.
//   Down: on a press, to the object under the pointer; it keeps the press until the release.
//   Drag: every frame while the press lasts, to the object that took it, wherever the pointer is.
//   Up: on the release, to the object that took the press.
// A point over the interface (a graphic of the current event system accepts hits there) is over no world
// object. The pointer is re-cast every frame, so an object moving under a still pointer gets enter and exit.
// Input comes from the presenter (or a test) through PointerMove, PointerDown and PointerUp.
#include <cstdint>
#include <optional>

#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/core/reflection.h"
#include "engine/core/scene_object.h"
#include "engine/core/tick_batch.h"

namespace engine::render {

class MouseHandler {
public:
    virtual ~MouseHandler() = default;
    virtual void OnMouseDown() = 0;
    virtual void OnMouseUp() = 0;
    virtual void OnMouseEnter() = 0;
    virtual void OnMouseExit() = 0;
    virtual void OnMouseDrag() = 0;
};

class WorldPointer final : public TickBatch {
public:
    static WorldPointer& Instance();
    // Scripts (Engine.WorldPointer): where the pointer is, in screen pixels, and whether it is known.
    static void Describe(ClassBuilder<WorldPointer>& c);

    void PointerMove(Vector2 screen);
    void PointerDown(Vector2 screen);
    void PointerUp(Vector2 screen);
    // The pointer left the window: the hovered object gets exit.
    void PointerLeave();

    SceneObject* Hovered() const { return _hovered.Get(); }
    SceneObject* Pressed() const { return _pressed.Get(); }
    bool IsPressed() const { return _down; }
    std::optional<Vector2> Position() const { return _position; }
    // The object under a screen point as the pointer sees it, or null.
    static SceneObject* ObjectAt(Vector2 screen);

    void RunTicks() override;
    const char* BatchName() const override { return "world pointer"; }

private:
    WorldPointer();
    void Rehover();

    std::optional<Vector2> _position;
    bool _down = false;
    ObjectRef<SceneObject> _hovered;
    ObjectRef<SceneObject> _pressed;
};

}  // namespace engine::render
