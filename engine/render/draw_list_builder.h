#pragma once
// Builds a frame's draw list from the interface tree: every enabled root canvas, bottom first, each depth
// first (a parent under its children, earlier siblings under later ones), as the pointer hit test orders
// them. Images become quads (simple, sliced, tiled, filled in each method), labels their glyphs; canvas
// groups multiply their alpha in and masks clip what lies below them.
#include "engine/render/draw_list.h"

namespace engine {
class SceneObject;
}

namespace engine::ui {
class Canvas;
class Image;
class TextLabel;
}  // namespace engine::ui

namespace engine::render {

class TextCache;

class DrawListBuilder {
public:
    explicit DrawListBuilder(TextCache& text) : _text(text) {}

    // Appends every enabled root canvas, drawn over a screen of the given size in pixels.
    void Build(DrawList& list, int screenWidth, int screenHeight);
    void AppendCanvas(const ui::Canvas& canvas, DrawList& list, PixelRect clip);

private:
    void Visit(const SceneObject& object, float alpha, PixelRect clip, DrawList& list);
    // `greyed`: a control on the graphic's object takes no input (its target graphic is drawn tinted).
    void AppendImage(const ui::Image& image, float alpha, bool greyed, PixelRect clip, DrawList& list);
    void AppendText(const ui::TextLabel& label, float alpha, bool greyed, PixelRect clip, DrawList& list);

    TextCache& _text;
};

}  // namespace engine::render
