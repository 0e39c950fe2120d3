#include "engine/render/screen_renderer.h"

#include <cmath>

#include "engine/render/rasterizer.h"
#include "engine/ui/canvas.h"

namespace engine::render {

ScreenRenderer::ScreenRenderer() : ScreenRenderer(FontLibrary::DefaultFontFiles()) {}

ScreenRenderer::ScreenRenderer(std::vector<std::filesystem::path> defaultFonts)
    : _fonts(std::move(defaultFonts)), _shaper(_fonts, _atlas), _cache(_shaper), _builder(_cache) {}

const DrawList& ScreenRenderer::BuildDrawList() {
    const Vector2 screen = ui::Canvas::ScreenSize();
    const int width = static_cast<int>(std::lround(screen.x));
    const int height = static_cast<int>(std::lround(screen.y));
    if (_target.Width() != width || _target.Height() != height) _target.Resize(width, height);
    _list.Clear();
    _builder.Build(_list, width, height);
    _cache.EndFrame();
    return _list;
}

const RenderTarget& ScreenRenderer::Rasterize() {
    if (_target.Width() == 0) BuildDrawList();
    _target.Clear(background);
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
