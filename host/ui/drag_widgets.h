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
#include "engine/core/routine.h"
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

namespace engine::ui {
class CanvasGroup;
}

namespace UI::Components {

// Keeps a popup inside its parent with paddings: AdjustPosition hides the popup (alpha 0), waits one frame
// for its layout and then, every frame until disabled, moves it back inside and shows it. The popup is
// taken as anchored at its parent's top-left corner with its pivot at its own top-left corner. Left and
// top paddings win over right and bottom ones. Without a canvas group nothing is hidden; without both
// rectangles nothing moves (an error names the object).
class InScreenRect : public engine::Component {
public:
    static void Describe(engine::ClassBuilder<InScreenRect>& c);
    const engine::ClassDescription& Class() const override { return engine::ClassOf<InScreenRect>(); }

    int32_t paddingLeft = 0, paddingRight = 0, paddingTop = 0, paddingDown = 0;
    engine::ObjectRef<engine::ui::RectTransform> parentRT;
    engine::ObjectRef<engine::ui::RectTransform> targetRT;
    engine::ObjectRef<engine::ui::CanvasGroup> canvasGroup;

    void AdjustPosition();
    // One pass of the fitting (the routine runs it every frame).
    void Fit();

private:
    engine::Routine Keep();
};

}  // namespace UI::Components
