#pragma once
// One texture holding many sprites, each found by its name.
#include <cstddef>
#include <memory>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/reflection.h"

namespace engine::ui {

class Sprite;
class Texture;

struct SpriteAtlasError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class SpriteAtlas : public Asset {
public:
    // Every sprite must be cut from `texture` and names must be unique; throws std::invalid_argument if not.
    SpriteAtlas(std::string name, std::shared_ptr<Texture> texture, std::vector<std::shared_ptr<Sprite>> sprites);
    static void Describe(ClassBuilder<SpriteAtlas>& c);
    const ClassDescription& Class() const { return ClassOf<SpriteAtlas>(); }

    const std::shared_ptr<Texture>& GetTexture() const { return _texture; }
    // Null when the atlas has no sprite of that name; the first miss of each name is logged as a warning.
    std::shared_ptr<Sprite> GetSprite(std::string_view name) const;
    // In the order they were listed.
    const std::vector<std::shared_ptr<Sprite>>& GetSprites() const { return _sprites; }
    size_t SpriteCount() const { return _sprites.size(); }

private:
    std::shared_ptr<Texture> _texture;
    std::vector<std::shared_ptr<Sprite>> _sprites;
    mutable std::set<std::string, std::less<>> _missesWarned;
};

// Builds an atlas from a PNG and its rectangles, given as JSON:
//   {"pixelsPerUnit": 100,                       (optional, for every sprite; default 100)
//    "sprites": [{"name": "icon", "x": 0, "y": 0, "width": 32, "height": 32,
//                 "pivotX": 0.5, "pivotY": 0.5,  (optional, default 0.5)
//                 "border": [left, bottom, right, top]}]}   (optional, default none)
// Rectangles are in texture pixels with the origin at the bottom-left corner of the image. Other members
// are ignored. Throws SpriteAtlasError naming the atlas, the sprite and the problem (bad PNG included).
std::shared_ptr<SpriteAtlas> LoadSpriteAtlas(std::span<const std::byte> png, std::string_view rectsJson,
                                             std::string name = {});

// The same over a texture already decoded (the atlas's image loaded as content of its own).
std::shared_ptr<SpriteAtlas> LoadSpriteAtlas(std::shared_ptr<Texture> texture, std::string_view rectsJson,
                                             std::string name = {});

// A sprite covering a whole PNG. Throws TextureError for a bad PNG.
std::shared_ptr<Sprite> LoadSpritePng(std::span<const std::byte> png, std::string name = {});

}  // namespace engine::ui
