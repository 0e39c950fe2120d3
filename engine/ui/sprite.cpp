/*
 * Checks a sprite's texture, rectangle, pivot, border and scale once, in the constructor, so the
 * accessors can hand the values out without further tests. WholeTexture goes through the same
 * constructor with a rectangle taken from the texture's size.
 */
#include "engine/ui/sprite.h"

#include <cmath>
#include <stdexcept>

#include "engine/ui/texture.h"

namespace engine::ui {

namespace {
bool Finite(float v) {
    return std::isfinite(v);
}
}  // namespace

Sprite::Sprite(std::string name, std::shared_ptr<Texture> texture, Rect rect, Vector2 pivot, SpriteBorder border,
               float pixelsPerUnit)
    : Asset(std::move(name)),
      _texture(std::move(texture)),
      _rect(rect),
      _pivot(pivot),
      _border(border),
      _pixelsPerUnit(pixelsPerUnit) {
    // Uses Name() because the name parameter has already been moved into the base class.
    auto fail = [this](const std::string& problem) {
        throw std::invalid_argument("sprite '" + Name() + "': " + problem);
    };
    if (!_texture) fail("has no texture");
    // Written as !(x > 0) so that NaN fails along with zero and negatives; the finite tests then
    // stop infinity.
    if (!Finite(rect.x) || !Finite(rect.y) || !(rect.width > 0.0f) || !(rect.height > 0.0f) || !Finite(rect.width) ||
        !Finite(rect.height))
        fail("rectangle must have a positive width and height");
    // Touching the edge is allowed: on a texture 64 pixels wide, x 40 with width 24 fits and width
    // 25 fails.
    if (rect.x < 0.0f || rect.y < 0.0f || rect.xMax() > static_cast<float>(_texture->Width()) ||
        rect.yMax() > static_cast<float>(_texture->Height()))
        fail("rectangle leaves its " + std::to_string(_texture->Width()) + " x " + std::to_string(_texture->Height()) +
             " texture");
    if (!Finite(pivot.x) || !Finite(pivot.y)) fail("pivot must be finite");
    if (!(border.left >= 0.0f) || !(border.bottom >= 0.0f) || !(border.right >= 0.0f) || !(border.top >= 0.0f))
        fail("border widths must not be negative");
    // Also stops an infinite border, which passes the sign test above.
    if (border.left + border.right > rect.width || border.bottom + border.top > rect.height)
        fail("borders are wider than the rectangle");
    if (!(pixelsPerUnit > 0.0f) || !Finite(pixelsPerUnit)) fail("pixels per unit must be positive");
}

std::shared_ptr<Sprite> Sprite::WholeTexture(std::shared_ptr<Texture> texture) {
    if (!texture) throw std::invalid_argument("a sprite needs a texture");
    Rect all(0.0f, 0.0f, static_cast<float>(texture->Width()), static_cast<float>(texture->Height()));
    // Copied before the texture pointer is moved away in the next statement.
    std::string name = texture->Name();
    return std::make_shared<Sprite>(std::move(name), std::move(texture), all);
}

void Sprite::Describe(ClassBuilder<Sprite>& c) {
    c.Name("Sprite")
        .Namespace("Engine")
        .Property("name", &Asset::Name)
        .Property("texture", &Sprite::GetTexture)
        .Property("pivot", &Sprite::Pivot)
        .Property("pixelsPerUnit", &Sprite::PixelsPerUnit)
        .Property("hasBorder", &Sprite::HasBorder)
        .Property("size", &Sprite::Size);
}

}  // namespace engine::ui
