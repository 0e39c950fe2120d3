#pragma once
// A viewport onto a larger content rectangle, moved by dragging, by the scroll wheel or by its scrollbars.
// Content bounds are measured in the viewport's space; the normalized position is 0 at the left or bottom
// edge of the content and 1 at the right or top (both 0 when the content is no larger than the viewport).
// Movement past the edges:
//   Unrestricted  the content goes wherever it is dragged;
//   Elastic       dragging past an edge meets growing resistance, and when let go the content springs back
//                 over `elasticity` seconds;
//   Clamped       the content never leaves the viewport's edges.
// With inertia, content let go while moving keeps moving and slows by `decelerationRate` per second.
// Movement after a release runs in the late tick on unscaled time. Every change of position raises
// onValueChanged with the normalized position.
#include "engine/ui/click_event.h"
#include "engine/ui/pointer_handlers.h"

namespace engine::ui {

class RectTransform;
class Scrollbar;

class ScrollView : public Component,
                   public InitializePotentialDragHandler,
                   public BeginDragHandler,
                   public DragHandler,
                   public EndDragHandler,
                   public ScrollHandler {
public:
    enum class MovementType : int32_t { Unrestricted = 0, Elastic = 1, Clamped = 2 };

    ScrollView();
    static void Describe(ClassBuilder<ScrollView>& c);
    const ClassDescription& Class() const override { return ClassOf<ScrollView>(); }

    ObjectRef<RectTransform> content;
    // The visible area; the scroll view's own rectangle when unset.
    ObjectRef<RectTransform> viewport;
    bool horizontal = true;
    bool vertical = true;
    MovementType movementType = MovementType::Elastic;
    float elasticity = 0.1f;
    bool inertia = true;
    float decelerationRate = 0.135f;
    float scrollSensitivity = 1.0f;
    Vector2Event onValueChanged;

    Scrollbar* HorizontalScrollbar() const { return _horizontalScrollbar.Get(); }
    Scrollbar* VerticalScrollbar() const { return _verticalScrollbar.Get(); }
    void SetHorizontalScrollbar(Scrollbar* bar);
    void SetVerticalScrollbar(Scrollbar* bar);

    Vector2 NormalizedPosition() const;
    void SetNormalizedPosition(Vector2 position);
    float HorizontalNormalizedPosition() const { return NormalizedPosition().x; }
    float VerticalNormalizedPosition() const { return NormalizedPosition().y; }
    void SetHorizontalNormalizedPosition(float x);
    void SetVerticalNormalizedPosition(float y);
    Vector2 Velocity() const { return _velocity; }
    void SetVelocity(Vector2 v) { _velocity = v; }
    // Stops any movement after a release.
    void StopMovement() { _velocity = {}; }
    bool IsDragging() const { return _dragging; }

    // The content's rectangle and the viewport's, both in the viewport's space.
    Rect ContentBounds() const;
    Rect ViewBounds() const;

    void OnInitializePotentialDrag(PointerEvent& event) override;
    void OnBeginDrag(PointerEvent& event) override;
    void OnDrag(PointerEvent& event) override;
    void OnEndDrag(PointerEvent& event) override;
    void OnScroll(PointerEvent& event) override;

protected:
    void OnEnable() override;
    void OnDisable() override;
    void LateTick() override;

private:
    RectTransform* Viewport() const;
    // How far the content must move (in viewport units) to sit inside the view, given an extra move `delta`.
    Vector2 CalculateOffset(Vector2 delta) const;
    void SetContentAnchoredPosition(Vector2 position);
    void BindScrollbar(int axis, Scrollbar* bar);
    void UpdateScrollbars();
    void Notify();

    ObjectRef<Scrollbar> _horizontalScrollbar;
    ObjectRef<Scrollbar> _verticalScrollbar;
    ListenerId _horizontalListener = 0;
    ListenerId _verticalListener = 0;
    bool _dragging = false;
    Vector2 _pointerStart;      // viewport units, where the drag began
    Vector2 _contentStart;      // content anchored position when the drag began
    Vector2 _velocity;          // viewport units per second
    Vector2 _previousPosition;  // content anchored position at the last late tick
    Vector2 _lastNotified{-1e30f, -1e30f};
    bool _updatingBars = false;
};

}  // namespace engine::ui
