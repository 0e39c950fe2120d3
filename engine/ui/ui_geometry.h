#pragma once
// Screen-space measures of rectangles that controls need: where a screen point falls inside a rectangle,
// and how many screen pixels one canvas unit of a rectangle covers. Rectangles under a screen-space root
// canvas are axis-aligned on the screen, unrotated; that is what the controls assume.
#include "engine/core/math.h"

namespace engine::ui {

class RectTransform;

// (0, 0) at the bottom-left corner, (1, 1) at the top-right; not clamped. A rectangle with no width (or no
// height) gives 0 along that axis.
Vector2 NormalizedPointIn(const RectTransform& rect, Vector2 screenPoint);
// Screen pixels per canvas unit along x and y (1 when the rectangle has no extent).
Vector2 PixelsPerUnit(const RectTransform& rect);
// The rectangle's screen-space bounds.
Rect ScreenRect(const RectTransform& rect);

}  // namespace engine::ui
