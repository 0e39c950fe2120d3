#pragma once
// Draws the interface as the screen shows it: the draw list of every root canvas, rasterized in software
// over a background into a target of the screen's size (Canvas::ScreenSize). The window presenter shows
// the target; the offscreen one writes it to PNG. Same code, so a screenshot is what a window shows.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/render/draw_list.h"
#include "engine/render/draw_list_builder.h"
#include "engine/render/font_library.h"
#include "engine/render/glyph_atlas.h"
#include "engine/render/render_target.h"
#include "engine/render/text_layout.h"

namespace engine::render {

class ScreenRenderer {
public:
    ScreenRenderer();
    explicit ScreenRenderer(std::vector<std::filesystem::path> defaultFonts);

    // Builds the draw list and rasterizes it; returns the target.
    const RenderTarget& Render();
    // The two halves, for measuring them apart.
    const DrawList& BuildDrawList();
    const RenderTarget& Rasterize();

    // Renders now and writes a PNG. False with `error` naming the file and the cause.
    bool Screenshot(const std::filesystem::path& file, std::string& error);

    const RenderTarget& Target() const { return _target; }
    const DrawList& LastDrawList() const { return _list; }
    TextShaper& Shaper() { return _shaper; }
    TextCache& Texts() { return _cache; }
    FontLibrary& Fonts() { return _fonts; }
    Color32 background{0, 0, 0, 255};

private:
    FontLibrary _fonts;
    GlyphAtlas _atlas;
    TextShaper _shaper;
    TextCache _cache;
    DrawListBuilder _builder;
    DrawList _list;
    RenderTarget _target;
    std::optional<Color32> _worldBackground;  // the first camera's background, when a camera draws
};

// Appends the world sprites every camera sees, cameras by depth, and gives the first camera's background.
void AppendWorldSprites(DrawList& list, int width, int height, std::optional<Color32>& background);

}  // namespace engine::render
