#pragma once
// What the pointer hit and what a pointer gesture carries to the handlers.
#include <cstdint>

#include "engine/core/math.h"
#include "engine/core/object.h"

namespace engine {
class SceneObject;
}

namespace engine::ui {

class Canvas;
class Graphic;

// One graphic under a screen point. The pointers are valid until objects are next torn down.
struct GraphicHit {
    Graphic* graphic = nullptr;
    SceneObject* object = nullptr;
    Canvas* canvas = nullptr;  // the root canvas drawing it
    int32_t sortOrder = 0;     // that canvas's sort order
    int32_t depth = 0;         // draw position within the canvas: higher is drawn later, on top
    Vector2 screenPosition;

    bool IsValid() const { return object != nullptr; }
};

enum class PointerButton : int32_t { Left = 0, Right = 1, Middle = 2 };

// One pointer's gesture as the handlers see it. The event system keeps one per pointer id and updates it in
// place, so a handler that keeps a reference sees the gesture move on.
struct PointerEvent {
    int32_t pointerId = 0;
    PointerButton button = PointerButton::Left;
    Vector2 position;
    Vector2 pressPosition;
    Vector2 delta;          // screen pixels moved since the previous position
    Vector2 scrollDelta;    // set only while a scroll is delivered
    GraphicHit currentHit;  // topmost hit at `position`
    GraphicHit pressHit;    // topmost hit when pressed
    // The object that took the press (one with a press handler, else one with a click handler).
    ObjectRef<SceneObject> pressTarget;
    // The object the click goes to if the release lands on it as well; cleared once a drag begins.
    ObjectRef<SceneObject> clickTarget;
    // The object a drag from this press moves: the first one from the pressed hit up with a drag handler.
    ObjectRef<SceneObject> dragTarget;
    // The innermost object the pointer is over (enter was sent to it and its parents).
    ObjectRef<SceneObject> enterTarget;
    int32_t clickCount = 0;
    bool dragging = false;
    // A potential-drag handler may switch this off so that the drag begins with the first movement.
    bool useDragThreshold = true;
    bool used = false;

    void Use() { used = true; }
};

}  // namespace engine::ui
