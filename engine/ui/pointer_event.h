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

struct PointerEvent {
    int32_t pointerId = 0;
    Vector2 position;
    Vector2 pressPosition;
    GraphicHit currentHit;  // topmost hit at `position`
    GraphicHit pressHit;    // topmost hit when pressed
    // The object that took the press (one with a press handler, else one with a click handler).
    ObjectRef<SceneObject> pressTarget;
    // The object the click goes to if the release lands on it as well.
    ObjectRef<SceneObject> clickTarget;
    int32_t clickCount = 0;
    bool used = false;

    void Use() { used = true; }
};

}  // namespace engine::ui
