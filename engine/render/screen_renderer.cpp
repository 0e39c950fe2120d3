#include "engine/render/screen_renderer.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "engine/render/rasterizer.h"
#include "engine/render/world/camera.h"
#include "engine/render/world/world_sprites.h"
#include "engine/ui/canvas.h"
#include "engine/ui/texture.h"

namespace engine::render {

ScreenRenderer::ScreenRenderer() : ScreenRenderer(FontLibrary::DefaultFontFiles()) {}

ScreenRenderer::ScreenRenderer(std::vector<std::filesystem::path> defaultFonts)
    : _fonts(std::move(defaultFonts)), _shaper(_fonts, _atlas), _cache(_shaper), _builder(_cache) {}

// World sprites go under the interface: every camera by depth, each over the last, its sprites in draw
// order. The sprites of a camera looking straight down (or straight ahead without turning them) are
// axis-aligned on the screen, as the draw list's quads are; others are drawn by their screen box.
void AppendWorldSprites(DrawList& list, int width, int height, std::optional<Color32>& backgroundOut) {
    backgroundOut.reset();
    const std::vector<Camera*> cameras = Camera::AllCameras();
    if (!cameras.empty()) backgroundOut = Color32(cameras.front()->backgroundColor);
    const PixelRect screen{0, 0, width, height};
    for (const Camera* camera : cameras) {
        const Rect view = camera->PixelRect();
        const PixelRect clip =
            screen.Intersect({static_cast<int>(std::floor(view.xMin())), static_cast<int>(std::floor(view.yMin())),
                              static_cast<int>(std::ceil(view.xMax())), static_cast<int>(std::ceil(view.yMax()))});
        if (clip.Empty()) continue;
        for (const WorldSpriteDraw& d : VisibleSprites(*camera)) {
            const ui::Texture& texture = *d.sprite->GetTexture();
            DrawCommand c;
            // Corners: bottom-left, top-left, top-right, bottom-right as drawn; the quad spans the first
            // and third, which keeps flips and quarter turns of the texture's direction.
            c.x0 = d.screenCorners[0].x;
            c.y0 = d.screenCorners[0].y;
            c.x1 = d.screenCorners[2].x;
            c.y1 = d.screenCorners[2].y;
            c.u0 = d.uv[0].x * texture.Width();
            c.v0 = d.uv[0].y * texture.Height();
            c.u1 = d.uv[2].x * texture.Width();
            c.v1 = d.uv[2].y * texture.Height();
            if (c.x0 > c.x1) {
                std::swap(c.x0, c.x1);
                std::swap(c.u0, c.u1);
            }
            if (c.y0 > c.y1) {
                std::swap(c.y0, c.y1);
                std::swap(c.v0, c.v1);
            }
            c.source =
                SourceImage{texture.Pixels().data(), texture.Width(), texture.Height(), SourceImage::Format::Rgba};
            c.tint = Color32(d.color);
            c.clip = clip;
            list.commands.push_back(c);
        }
    }
}

const DrawList& ScreenRenderer::BuildDrawList() {
    const Vector2 screen = ui::Canvas::ScreenSize();
    const int width = static_cast<int>(std::lround(screen.x));
    const int height = static_cast<int>(std::lround(screen.y));
    if (_target.Width() != width || _target.Height() != height) _target.Resize(width, height);
    _list.Clear();
    AppendWorldSprites(_list, width, height, _worldBackground);
    _builder.Build(_list, width, height);
    _cache.EndFrame();
    return _list;
}

const RenderTarget& ScreenRenderer::Rasterize() {
    if (_target.Width() == 0) BuildDrawList();
    _target.Clear(_worldBackground.value_or(background));
    render::Rasterize(_list, _target);
    return _target;
}

const RenderTarget& ScreenRenderer::Render() {
    BuildDrawList();
    return Rasterize();
}

bool ScreenRenderer::Screenshot(const std::filesystem::path& file, std::string& error) {
    Render();
    return WritePng(_target, file, error);
}

}  // namespace engine::render
