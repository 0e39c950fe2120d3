/*
 * Builds one camera's sprite draw list from scratch on each call. Each enabled renderer passes the
 * cheap tests for sprite and layer, then has its corners projected and tested against the clip
 * planes and viewport; survivors get texture coordinates and sort keys. The result shares
 * ownership of sprites and materials but holds plain pointers to the renderers, so it should be
 * used while they still exist.
 */
#include "engine/render/world/world_sprites.h"

#include <algorithm>

#include "engine/core/scene_object.h"
#include "engine/core/transform.h"
#include "engine/render/world/camera.h"
#include "engine/render/world/renderer.h"
#include "engine/ui/texture.h"

namespace engine::render {

std::vector<WorldSpriteDraw> VisibleSprites(const Camera& camera) {
    // Keeps the sort keys beside each draw; they are dropped once the order is settled.
    struct Entry {
        WorldSpriteDraw draw;
        int32_t order;
        float distance;
        size_t enabled;
    };
    std::vector<Entry> entries;
    const Rect view = camera.PixelRect();
    const auto& renderers = SpriteRenderer::AllEnabled();
    for (size_t i = 0; i < renderers.size(); ++i) {
        const SpriteRenderer& r = *renderers[i];
        if (!r.sprite) continue;
        const int32_t layer = r.Owner().Layer();
        // The range check keeps the shift within 32 bits, and the unsigned cast brings in zeros
        // from the left. A mask of -1 passes every layer from 0 to 31.
        if (layer < 0 || layer >= 32 || !((static_cast<uint32_t>(camera.cullingMask) >> layer) & 1u)) continue;
        const ui::Sprite& s = *r.sprite;
        const Vector2 size = s.Size();
        // The pivot is a fraction of the size: pivot (0.5, 0.5) with size (2, 1) gives corners
        // from (-1, -0.5) to (1, 0.5).
        const Vector2 lo = Vector2::Scale(-s.Pivot(), size);
        const Vector2 hi = lo + size;
        const Transform& t = r.GetTransform();
        const Vector3 local[4] = {{lo.x, lo.y, 0}, {lo.x, hi.y, 0}, {hi.x, hi.y, 0}, {hi.x, lo.y, 0}};
        WorldSpriteDraw d;
        d.renderer = &r;
        d.sprite = r.sprite;
        d.material = r.DrawMaterial();
        d.color = r.color;
        // The bounds start inverted, so the first corner replaces them all.
        float minX = 1e30f, minY = 1e30f, maxX = -1e30f, maxY = -1e30f, nearest = 1e30f, farthest = -1e30f;
        for (int k = 0; k < 4; ++k) {
            d.screenCorners[k] = camera.WorldToScreenPoint(t.TransformPoint(local[k]));
            minX = std::min(minX, d.screenCorners[k].x);
            maxX = std::max(maxX, d.screenCorners[k].x);
            minY = std::min(minY, d.screenCorners[k].y);
            maxY = std::max(maxY, d.screenCorners[k].y);
            nearest = std::min(nearest, d.screenCorners[k].z);
            farthest = std::max(farthest, d.screenCorners[k].z);
        }
        // Dropped only when all four corners are nearer than the near plane or all are beyond the
        // far one; a sprite that crosses a plane stays.
        if (farthest < camera.nearClipPlane || nearest > camera.farClipPlane) continue;
        // This tests the bounding box, so a rotated sprite may be kept although only its box
        // touches the viewport.
        if (maxX < view.xMin() || minX > view.xMax() || maxY < view.yMin() || minY > view.yMax()) continue;
        const Rect px = s.GetRect();
        Vector2 texSize{px.width, px.height};
        // Without a texture, the sprite's own rectangle serves as the full size. With one 256
        // wide, a rectangle from x 64 to 96 gives u from 0.25 to 0.375.
        if (const auto& tex = s.GetTexture()) texSize = {float(tex->Width()), float(tex->Height())};
        float u0 = px.xMin() / texSize.x, u1 = px.xMax() / texSize.x;
        float v0 = px.yMin() / texSize.y, v1 = px.yMax() / texSize.y;
        // Swapping coordinates mirrors the picture while the corners stay put, so a flip does not
        // move a sprite with an off-centre pivot.
        if (r.flipX) std::swap(u0, u1);
        if (r.flipY) std::swap(v0, v1);
        d.uv = {Vector2(u0, v0), Vector2(u0, v1), Vector2(u1, v1), Vector2(u1, v0)};
        // Sorting uses the depth of the object's position, which is the pivot, not that of the
        // nearest corner.
        const float distance = camera.WorldToScreenPoint(t.Position()).z;
        entries.push_back({std::move(d), r.sortingOrder, distance, i});
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.order != b.order) return a.order < b.order;
        if (a.distance != b.distance) return a.distance > b.distance;
        return a.enabled < b.enabled;
    });
    std::vector<WorldSpriteDraw> out;
    out.reserve(entries.size());
    for (Entry& e : entries) out.push_back(std::move(e.draw));
    return out;
}

}  // namespace engine::render
