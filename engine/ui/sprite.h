#pragma once
// A piece of a texture that images draw: its rectangle in the texture (pixels, origin at the bottom-left),
// the pivot (0..1 of that rectangle), the border that nine-slice drawing keeps unstretched, and how many of
// its pixels make one world unit.
#include <memory>
#include <string>

#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/core/reflection.h"

namespace engine::ui {

class Texture;

// Widths of the four unstretched margins, in texture pixels.
struct SpriteBorder {
    float left = 0.0f;
    float bottom = 0.0f;
    float right = 0.0f;
    float top = 0.0f;

    bool IsZero() const { return left == 0.0f && bottom == 0.0f && right == 0.0f && top == 0.0f; }
    friend bool operator==(const SpriteBorder&, const SpriteBorder&) = default;
};

class Sprite : public Asset {
public:
    static constexpr float kDefaultPixelsPerUnit = 100.0f;

    // Throws std::invalid_argument when the rectangle has no area or leaves the texture, when a border is
    // negative or the borders overlap, or when pixelsPerUnit is not positive.
    Sprite(std::string name, std::shared_ptr<Texture> texture, Rect rect, Vector2 pivot = {0.5f, 0.5f},
           SpriteBorder border = {}, float pixelsPerUnit = kDefaultPixelsPerUnit);
    // A sprite covering all of `texture`, named after it.
    static std::shared_ptr<Sprite> WholeTexture(std::shared_ptr<Texture> texture);

    static void Describe(ClassBuilder<Sprite>& c);
    const ClassDescription& Class() const { return ClassOf<Sprite>(); }

    const std::shared_ptr<Texture>& GetTexture() const { return _texture; }
    Rect GetRect() const { return _rect; }
    Vector2 Pivot() const { return _pivot; }
    SpriteBorder Border() const { return _border; }
    bool HasBorder() const { return !_border.IsZero(); }
    float PixelsPerUnit() const { return _pixelsPerUnit; }
    // The rectangle's size in world units.
    Vector2 Size() const { return _rect.size() / _pixelsPerUnit; }

private:
    std::shared_ptr<Texture> _texture;
    Rect _rect;
    Vector2 _pivot;
    SpriteBorder _border;
    float _pixelsPerUnit;
};

}  // namespace engine::ui
