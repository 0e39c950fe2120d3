/*
 * Reduces a rectangle to its screen bounds and derives the other two measures from those,
 * answering with a fixed value where a zero extent would mean dividing by zero.
 */
#include "engine/ui/ui_geometry.h"

#include "engine/ui/rect_transform.h"

namespace engine::ui {

Rect ScreenRect(const RectTransform& rect) {
    auto corners = rect.GetWorldCorners();
    // Corners 0 and 2 are taken as the minimum and the maximum, which holds only while the
    // rectangle is unrotated.
    return Rect::MinMaxRect(corners[0].x, corners[0].y, corners[2].x, corners[2].y);
}

Vector2 NormalizedPointIn(const RectTransform& rect, Vector2 screenPoint) {
    const Rect r = ScreenRect(rect);
    const float w = r.width, h = r.height;
    return {w != 0.0f ? (screenPoint.x - r.xMin()) / w : 0.0f, h != 0.0f ? (screenPoint.y - r.yMin()) / h : 0.0f};
}

Vector2 PixelsPerUnit(const RectTransform& rect) {
    const Rect local = rect.GetRect();
    const Rect screen = ScreenRect(rect);
    // A rectangle 100 units wide that covers 200 pixels gives 2.
    return {local.width != 0.0f ? screen.width / local.width : 1.0f,
            local.height != 0.0f ? screen.height / local.height : 1.0f};
}

}  // namespace engine::ui
