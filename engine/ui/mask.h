#pragma once
// Clips the drawing and the pointer hits of everything below it to its own rectangle (as seen on the
// screen, axis-aligned). Masks nest: what lies under several is clipped to all of them. The mask's own
// graphic, if any, is drawn unless showMaskGraphic is off; it still takes hits either way.
#include "engine/core/component.h"
#include "engine/core/math.h"

namespace engine {
class SceneObject;
}

namespace engine::ui {

class RectTransform;

class Mask : public Component {
public:
    static void Describe(ClassBuilder<Mask>& c);
    const ClassDescription& Class() const override { return ClassOf<Mask>(); }

    bool showMaskGraphic = true;

    // The mask's rectangle on the screen (the bounds of its world corners), or null without a rectangle.
    RectTransform* GetRectTransform() const;
    Rect ScreenRect() const;

    // Whether a screen point survives every enabled mask over `object` (its own masks excluded: a mask
    // clips what is below it).
    static bool PassesMasks(const SceneObject& object, Vector2 screenPoint);
};

}  // namespace engine::ui
