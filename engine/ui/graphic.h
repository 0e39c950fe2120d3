#pragma once
// Something a canvas draws: the base of images and text labels. A graphic with raycastTarget takes part in
// pointer hit tests over its rectangle, whether or not it draws anything.
#include <string>

#include "engine/core/component.h"
#include "engine/core/math.h"

namespace engine::ui {

class Canvas;
class RectTransform;

class Graphic : public Component {
public:
    static void Describe(ClassBuilder<Graphic>& c);
    const ClassDescription& Class() const override { return ClassOf<Graphic>(); }

    Color color = Color::white;
    bool raycastTarget = true;
    // Name of the material the presenter draws with; empty for its default.
    std::string materialName;

    // Null when the object's transform is not a rectangle (the graphic is then neither drawn nor hit).
    RectTransform* GetRectTransform() const;
    // The nearest enabled canvas on this object or above it, or null.
    Canvas* GetCanvas() const;
    // The tint with every canvas group's alpha multiplied in: what a presenter draws.
    Color EffectiveColor() const;

    // A further test after the rectangle test, for graphics whose shape is not their whole rectangle.
    virtual bool IsRaycastLocationValid(Vector2 /*screenPoint*/) const { return true; }
};

}  // namespace engine::ui
