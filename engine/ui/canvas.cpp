/*
 * Fits root canvases to one screen size shared by the whole process. Enabling a canvas adds it to
 * a list, and the root canvases are picked from that list on demand by looking for enabled
 * canvases above each one. A change of screen size refreshes every root at once; a change to one
 * canvas's scaling refreshes that canvas alone. Refresh also runs on each late tick, so it
 * overwrites whatever else was written to a root's rectangle.
 */
#include "engine/ui/canvas.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/ui/rect_transform.h"

namespace engine::ui {

namespace {
Vector2 g_screenSize{1080.0f, 1920.0f};
// Enabled canvases in the order they were enabled; nested ones too (they may become roots).
std::vector<Canvas*>& EnabledCanvases() {
    static std::vector<Canvas*> canvases;
    return canvases;
}
// NaN fails the comparisons; infinity passes them, so it needs the separate check.
bool Positive(Vector2 v) {
    return v.x > 0.0f && v.y > 0.0f && std::isfinite(v.x) && std::isfinite(v.y);
}
}  // namespace

Canvas::Canvas() {
    EnableTicks(kLateTick);
}

void Canvas::Describe(ClassBuilder<Canvas>& c) {
    c.Name("Canvas")
        .Namespace("Engine")
        .Base<Component>()
        .Field("sortOrder", &Canvas::_sortOrder)
        .Field("scaleMode", &Canvas::_scaleMode)
        .Field("referenceResolution", &Canvas::_referenceResolution)
        .Field("matchWidthOrHeight", &Canvas::_matchWidthOrHeight)
        .Field("scaleFactor", &Canvas::_scaleFactor)
        .Property("isRootCanvas", &Canvas::IsRootCanvas)
        .Property("effectiveScaleFactor", &Canvas::ScaleFactor)
        .StaticMethod("GetScreenSize", &Canvas::ScreenSize)
        .StaticMethod("SetScreenSize", &Canvas::SetScreenSize)
        .Method("Refresh", &Canvas::Refresh)
        .Enum<ScaleMode>("ScaleMode",
                         {{"Fixed", ScaleMode::Fixed}, {"ReferenceResolution", ScaleMode::ReferenceResolution}});
}

Vector2 Canvas::ScreenSize() {
    return g_screenSize;
}

void Canvas::SetScreenSize(Vector2 pixels) {
    if (!Positive(pixels))
        throw std::invalid_argument("screen size must be positive, got " + std::to_string(pixels.x) + " x " +
                                    std::to_string(pixels.y));
    // Stored before the refresh, which reads it for both the scale and the size.
    g_screenSize = pixels;
    RefreshAll();
}

void Canvas::SetScaleMode(ScaleMode mode) {
    _scaleMode = mode;
    Refresh();
}

void Canvas::SetReferenceResolution(Vector2 resolution) {
    if (!Positive(resolution)) throw std::invalid_argument("reference resolution must be positive");
    _referenceResolution = resolution;
    Refresh();
}

void Canvas::SetMatchWidthOrHeight(float match) {
    _matchWidthOrHeight = match;
    Refresh();
}

void Canvas::SetScaleFactor(float factor) {
    // Written as a negated comparison so that NaN is rejected along with zero and negative
    // factors.
    if (!(factor > 0.0f) || !std::isfinite(factor)) throw std::invalid_argument("scale factor must be positive");
    _scaleFactor = factor;
    Refresh();
}

float Canvas::ScaleFactor() const {
    if (_scaleMode == ScaleMode::Fixed) return _scaleFactor > 0.0f && std::isfinite(_scaleFactor) ? _scaleFactor : 1.0f;
    // Fields set through reflection skip the setters' checks: fall back rather than divide by zero.
    Vector2 reference = Positive(_referenceResolution) ? _referenceResolution : g_screenSize;
    // Each log is the number of doublings from reference to screen. A 2160 x 1920 screen against
    // 1080 x 1920 gives 1 and 0; a match of 0.5 blends them to 0.5, and 2^0.5 is a scale of about
    // 1.41.
    float logWidth = std::log2(g_screenSize.x / reference.x);
    float logHeight = std::log2(g_screenSize.y / reference.y);
    return std::exp2(math::LerpUnclamped(logWidth, logHeight, _matchWidthOrHeight));
}

bool Canvas::IsRootCanvas() const {
    // Starts at the parent, so a canvas never counts as being above itself. Disabled canvases are
    // passed over, which makes a nested canvas a root while those above it are off.
    for (Transform* t = GetTransform().Parent(); t; t = t->Parent())
        for (Canvas* above : t->Owner().GetComponents<Canvas>())
            if (above->IsActiveAndEnabled()) return false;
    return true;
}

RectTransform* Canvas::GetRectTransform() const {
    return dynamic_cast<RectTransform*>(&GetTransform());
}

void Canvas::Refresh() {
    if (!IsActiveAndEnabled()) return;
    RectTransform* rect = GetRectTransform();
    if (!rect) return;
    if (!IsRootCanvas()) {
        rect->SyncTree();
        return;
    }
    float scale = ScaleFactor();
    rect->Reshape([&] {
        rect->_anchorMin = Vector2::zero;
        rect->_anchorMax = Vector2::zero;
        rect->_pivot = Vector2(0.5f, 0.5f);
        // The size is in canvas units and the scale below turns it back into pixels: at scale 2, a
        // 1080 x 1920 screen gives 540 x 960. The position stays in pixels, because the
        // rectangle's own scale does not apply to it.
        rect->_sizeDelta = g_screenSize / scale;
        rect->_anchoredPosition.value = g_screenSize * 0.5f;
        rect->_anchoredPosition.assigned = true;
        rect->SetLocalRotation(Quaternion::identity);
        rect->SetLocalScale(Vector3(scale, scale, scale));
    });
}

void Canvas::OnEnable() {
    // Listed even without a RectTransform; RootCanvasesInDrawOrder leaves such canvases out.
    EnabledCanvases().push_back(this);
    if (!GetRectTransform()) {
        Log::Error("Canvas on '" + Name() + "' needs a RectTransform; it will not be drawn or hit");
        return;
    }
    Refresh();
}

void Canvas::OnDisable() {
    std::erase(EnabledCanvases(), this);
}

std::vector<Canvas*> Canvas::RootCanvasesInDrawOrder() {
    std::vector<Canvas*> roots;
    for (Canvas* canvas : EnabledCanvases())
        if (canvas->GetRectTransform() && canvas->IsRootCanvas()) roots.push_back(canvas);
    // The sort must be stable to keep the enabling order among equals: A, B, C with orders 1, 0, 1
    // come out as B, A, C.
    std::stable_sort(roots.begin(), roots.end(),
                     [](const Canvas* a, const Canvas* b) { return a->_sortOrder < b->_sortOrder; });
    return roots;
}

void Canvas::RefreshAll() {
    for (Canvas* canvas : RootCanvasesInDrawOrder()) canvas->Refresh();
}

}  // namespace engine::ui
