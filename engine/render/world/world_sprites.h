#pragma once
// What a presenter needs to draw world sprites: for one camera, the visible sprite renderers in draw order
// with their corners already in screen pixels. Cameras are drawn by depth (Camera::AllCameras), each over
// the last, all under the interface.
#include <array>
#include <memory>
#include <vector>

#include "engine/core/color.h"
#include "engine/core/math.h"
#include "engine/ui/material_asset.h"
#include "engine/ui/sprite.h"

namespace engine::render {

class Camera;
class SpriteRenderer;

struct WorldSpriteDraw {
    const SpriteRenderer* renderer = nullptr;
    std::shared_ptr<ui::Sprite> sprite;
    std::shared_ptr<ui::MaterialAsset> material;  // null: the presenter's default sprite material
    Color color;
    // Bottom-left, top-left, top-right, bottom-right of the sprite as drawn (flips applied), in screen
    // pixels; z is the distance in front of the camera.
    std::array<Vector3, 4> screenCorners;
    // The texture rectangle in 0..1 texture coordinates, matching the corners' order.
    std::array<Vector2, 4> uv;
};

// Sprite renderers the camera sees (active and enabled, on a layer of its culling mask, with a sprite, at
// least partly within its viewport and clip planes), in draw order: by sorting order, then far to near,
// then in the order they were enabled.
std::vector<WorldSpriteDraw> VisibleSprites(const Camera& camera);

}  // namespace engine::render
