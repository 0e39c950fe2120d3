#pragma once
// Geometry components that watch interface rectangles:
//   UIRectViewPort      turns a screen point into a position inside its own rectangle
//   VisibleInRectangle  reports when a rectangle enters or leaves another one
//   FillAmountFollow    slides an edge marker (its own rectangle) along a filled bar
// Rectangles without area are handled: a point in one normalizes to 0, and a visibility rectangle without
// area shows nothing.
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/core/scene_object.h"
#include "engine/ui/click_event.h"

namespace engine::ui {
class Image;
class RectTransform;
}  // namespace engine::ui

namespace UI::Components {

// Interface canvases are drawn in screen space (one world unit is one screen pixel), so the conversion needs
// no camera.
class UIRectViewPort : public engine::Component {
public:
    static void Describe(engine::ClassBuilder<UIRectViewPort>& c);
    const engine::ClassDescription& Class() const override { return engine::ClassOf<UIRectViewPort>(); }

    // The pointer's current screen position ((0, 0) before any pointer was seen).
    engine::Vector2 ScreenPosition() const;
    engine::Vector2 LocalPoint() const { return _localPoint; }
    // (0, 0) at the rectangle's bottom-left corner, (1, 1) at its top-right, clamped; z is 0. Stores the
    // point in the rectangle's own coordinates as LocalPoint.
    engine::Vector3 Convert(engine::Vector2 screenPoint);

protected:
    void OnCreate() override;

private:
    engine::ObjectRef<engine::ui::RectTransform> _rectTransform;
    engine::Vector2 _localPoint;
};

// Every frame, counts the corners of myRect inside visibilityRect (edges included): visible when all four
// are (beFullyVisible) or any is. A change raises IsVisible or IsInVisible. Without visibilityRect at its
// first frame it disables itself (so one added from a script may be given its rectangles first); myRect
// defaults to its own rectangle.
class VisibleInRectangle : public engine::Component {
public:
    static void Describe(engine::ClassBuilder<VisibleInRectangle>& c);
    const engine::ClassDescription& Class() const override { return engine::ClassOf<VisibleInRectangle>(); }

    VisibleInRectangle() { EnableTicks(engine::kFrameTick); }

    engine::ObjectRef<engine::ui::RectTransform> myRect;
    engine::ObjectRef<engine::ui::RectTransform> visibilityRect;
    bool beFullyVisible = false;
    engine::ui::ClickEvent IsVisible;
    engine::ui::ClickEvent IsInVisible;

    // The next frame reports a visible rectangle again.
    void ForceResetVisible() { _visible = false; }
    bool Visible() const { return _visible; }

protected:
    void OnCreate() override;
    void OnStart() override;
    void Tick() override;

private:
    bool _visible = false;
};

// After each frame's regular updates: the marker (this component's object) is active exactly when the bar
// has some fill or HideWhenNotFilled is off, and sits at fill × the bar's width − EdgeMargin along x.
// Without fillBarRect the bar image's own rectangle is measured. Hidden, the marker's object is inactive,
// so it stays hidden until something else shows it.
class FillAmountFollow : public engine::Component {
public:
    static void Describe(engine::ClassBuilder<FillAmountFollow>& c);
    const engine::ClassDescription& Class() const override { return engine::ClassOf<FillAmountFollow>(); }

    FillAmountFollow() { EnableTicks(engine::kLateTick); }

    engine::ObjectRef<engine::ui::Image> fillBar;
    engine::ObjectRef<engine::ui::RectTransform> fillBarRect;
    float EdgeMargin = 20.0f;
    bool HideWhenNotFilled = false;

    // False while HideWhenNotFilled keeps the marker out of sight.
    bool Shown() const { return !_hiding; }

protected:
    void OnCreate() override;
    void LateTick() override;
    void OnDisable() override;

private:
    // An empty bar hides the marker's graphics and child objects, not the marker's own object: this follower
    // lives on it and must keep running to show the marker again once the bar fills. Only what it hid is
    // brought back.
    void SetShown(bool shown);

    engine::ObjectRef<engine::ui::RectTransform> _edgeRect;
    bool _hiding = false;
    std::vector<engine::ObjectRef<engine::Component>> _hidden;
    std::vector<engine::ObjectRef<engine::SceneObject>> _hiddenChildren;
};

}  // namespace UI::Components
