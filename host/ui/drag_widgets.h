#pragma once
// Moving a rectangle by dragging (UIDrag) and resizing it by dragging within limits (UIDragAndResize).
// Pointer deltas come in screen pixels; they are turned into canvas units (divided by the root canvas's
// scale factor) before they move or size the rectangle, so the rectangle follows the pointer on every
// screen size. onDragEnd is called only when the drag changed something.
#include <cstdint>
#include <functional>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/ui/pointer_handlers.h"

namespace engine::ui {
class RectTransform;
}

namespace UI::Components {

// A screen-pixel delta in the canvas units of the canvas drawing `rect`.
engine::Vector2 CanvasDelta(const engine::ui::RectTransform& rect, engine::Vector2 pixels);

class UIDrag : public engine::Component,
               public engine::ui::BeginDragHandler,
               public engine::ui::DragHandler,
               public engine::ui::EndDragHandler {
public:
    static void Describe(engine::ClassBuilder<UIDrag>& c);
    const engine::ClassDescription& Class() const override { return engine::ClassOf<UIDrag>(); }

    engine::ObjectRef<engine::ui::RectTransform> target;
    std::function<void()> onDragEnd;

    void OnBeginDrag(engine::ui::PointerEvent& e) override;
    void OnDrag(engine::ui::PointerEvent& e) override;
    void OnEndDrag(engine::ui::PointerEvent& e) override;

private:
    engine::Vector2 _posOnBeginDrag;
};

class UIDragAndResize : public engine::Component,
                        public engine::ui::BeginDragHandler,
                        public engine::ui::DragHandler,
                        public engine::ui::EndDragHandler {
public:
    static void Describe(engine::ClassBuilder<UIDragAndResize>& c);
    const engine::ClassDescription& Class() const override { return engine::ClassOf<UIDragAndResize>(); }

    engine::ObjectRef<engine::ui::RectTransform> target;
    int32_t widthMin = 0, widthMax = 0, heightMin = 0, heightMax = 0;
    std::function<void()> onDragEnd;

    void OnBeginDrag(engine::ui::PointerEvent& e) override;
    void OnDrag(engine::ui::PointerEvent& e) override;
    void OnEndDrag(engine::ui::PointerEvent& e) override;

private:
    engine::Vector2 _posOnBeginDrag, _sizeOnBeginDrag;
};

}  // namespace UI::Components
