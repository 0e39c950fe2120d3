#pragma once
// The root of an interface tree, drawn over the screen. A root canvas (one with no enabled canvas above it)
// owns its rectangle: it covers the screen, in canvas units, scaled so that the layout made for the
// reference resolution fits the screen, matching the width, the height or a blend of the two (0 = width,
// 1 = height, mixed in log space so that halving one side and doubling the other cancel out). One world unit
// under a root canvas is one screen pixel, with the origin at the bottom-left corner of the screen.
// A canvas nested under another is part of its parent's drawing and leaves its own rectangle alone.
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/ui/fraction.h"

namespace engine::ui {

class RectTransform;

class Canvas : public Component {
public:
    enum class ScaleMode : int32_t {
        Fixed = 0,                // canvas units are scaleFactor pixels
        ReferenceResolution = 1,  // scaled from referenceResolution to the screen
    };

    Canvas();
    static void Describe(ClassBuilder<Canvas>& c);
    const ClassDescription& Class() const override { return ClassOf<Canvas>(); }

    // The screen all root canvases cover, in pixels. Defaults to a portrait phone, 1080 x 1920.
    // Throws std::invalid_argument unless both sides are positive.
    static Vector2 ScreenSize();
    static void SetScreenSize(Vector2 pixels);

    int32_t SortOrder() const { return _sortOrder; }
    void SetSortOrder(int32_t order) { _sortOrder = order; }
    ScaleMode GetScaleMode() const { return _scaleMode; }
    void SetScaleMode(ScaleMode mode);
    Vector2 ReferenceResolution() const { return _referenceResolution; }
    void SetReferenceResolution(Vector2 resolution);
    float MatchWidthOrHeight() const { return _matchWidthOrHeight; }
    void SetMatchWidthOrHeight(float match);
    // In Fixed mode, the factor set; otherwise the factor the screen size gives.
    float ScaleFactor() const;
    void SetScaleFactor(float factor);

    bool IsRootCanvas() const;
    RectTransform* GetRectTransform() const;

    // Places this canvas's rectangle for the current screen (root canvases only) and brings the rectangles
    // below it up to date. Runs by itself on enable and after every frame's late ticks.
    void Refresh();

    // Enabled root canvases, bottom first: by sort order, then by the order they were enabled in.
    static std::vector<Canvas*> RootCanvasesInDrawOrder();
    // Refresh on every enabled root canvas.
    static void RefreshAll();

protected:
    void OnEnable() override;
    void OnDisable() override;
    void LateTick() override { Refresh(); }

private:
    int32_t _sortOrder = 0;
    ScaleMode _scaleMode = ScaleMode::ReferenceResolution;
    Vector2 _referenceResolution{1080.0f, 1920.0f};
    Fraction _matchWidthOrHeight = 0.0f;
    float _scaleFactor = 1.0f;
};

}  // namespace engine::ui
