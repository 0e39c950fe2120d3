/*
 * Turns an image and a JSON list of rectangles into sprites that share one texture, and finds them
 * by name. The PNG overload decodes the image and passes the texture to the other overload, which
 * parses the JSON, checks each entry and builds the sprites in list order. AtlasReader carries the
 * atlas name and the current position in the list, so a failure can say where it happened. Loading
 * is all or nothing: the first bad entry throws and no atlas is returned.
 */
#include "engine/ui/sprite_atlas.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <cmath>
#include <optional>
#include <unordered_set>

#include "engine/core/log.h"
#include "engine/ui/sprite.h"
#include "engine/ui/texture.h"

namespace engine::ui {

// Code that builds an atlas without JSON meets the same rules here: a texture must be present, and
// sprite names must differ.
SpriteAtlas::SpriteAtlas(std::string name, std::shared_ptr<Texture> texture,
                         std::vector<std::shared_ptr<Sprite>> sprites)
    : Asset(std::move(name)), _texture(std::move(texture)), _sprites(std::move(sprites)) {
    if (!_texture) throw std::invalid_argument("sprite atlas '" + Name() + "' has no texture");
    std::unordered_set<std::string_view> names;
    for (auto& sprite : _sprites) {
        // Compares the pointers, so a sprite cut from another Texture object with identical pixels
        // is refused too.
        if (!sprite || sprite->GetTexture() != _texture)
            throw std::invalid_argument("sprite atlas '" + Name() + "': every sprite must come from its texture");
        if (!names.insert(sprite->Name()).second)
            throw std::invalid_argument("sprite atlas '" + Name() + "': two sprites are named '" + sprite->Name() +
                                        "'");
    }
}

void SpriteAtlas::Describe(ClassBuilder<SpriteAtlas>& c) {
    c.Name("SpriteAtlas")
        .Namespace("Engine")
        .Property("name", &Asset::Name)
        .Property("texture", &SpriteAtlas::GetTexture)
        .Property("spriteCount", [](const SpriteAtlas& a) { return static_cast<int64_t>(a.SpriteCount()); })
        .Method("GetSprite", &SpriteAtlas::GetSprite);
}

// Searches the list from the front, so the cost grows with the number of sprites; callers that
// need one often can keep the returned pointer.
std::shared_ptr<Sprite> SpriteAtlas::GetSprite(std::string_view name) const {
    for (auto& sprite : _sprites)
        if (sprite->Name() == name) return sprite;
    // The insert succeeds only for a name not yet in the set, so a lookup repeated every frame
    // logs one line. The set is mutable because this method is const.
    if (_missesWarned.emplace(name).second)
        Log::Warning("sprite atlas '" + Name() + "' has no sprite '" + std::string(name) +
                     "'; nothing is drawn for it");
    return nullptr;
}

namespace {

// Reads typed values from the JSON and words the errors. It keeps its own copy of the atlas name,
// so the loader can still move the original into the finished atlas.
class AtlasReader {
public:
    explicit AtlasReader(const std::string& atlasName) : _atlas(atlasName) {}

    // Builds messages such as "sprite atlas 'ui': sprites[2] 'icon': 'border' is wider than the
    // rectangle". The position is left out until At has been called. Being noreturn, it lets
    // callers use a value right after the check that guards it.
    [[noreturn]] void Fail(const std::string& problem) const {
        std::string text = "sprite atlas '" + _atlas + "': ";
        if (!_where.empty()) text += _where + ": ";
        throw SpriteAtlasError(text + problem);
    }
    // The position stays in force until the next call, so it must be set before an entry's members
    // are read.
    void At(std::string where) { _where = std::move(where); }

    // An empty fallback marks the member as required. A fallback replaces only a missing member;
    // one that is present with the wrong type still fails.
    float Number(const rapidjson::Value& object, const char* key, std::optional<float> fallback) const {
        auto it = object.FindMember(key);
        if (it == object.MemberEnd()) {
            if (!fallback) Fail(std::string("'") + key + "' is missing");
            return *fallback;
        }
        // A value of the wrong type becomes NAN, so the single finite test below rejects it with
        // the same message.
        float value = it->value.IsNumber() ? static_cast<float>(it->value.GetDouble()) : NAN;
        if (!std::isfinite(value)) Fail(std::string("'") + key + "' must be a number");
        return value;
    }

    // A missing border gives four zero widths, which Sprite::HasBorder reports as no border.
    SpriteBorder Border(const rapidjson::Value& object) const {
        auto it = object.FindMember("border");
        if (it == object.MemberEnd()) return {};
        const rapidjson::Value& v = it->value;
        if (!v.IsArray() || v.Size() != 4) Fail("'border' must be an array of four numbers [left, bottom, right, top]");
        float side[4];
        for (rapidjson::SizeType i = 0; i < 4; ++i) {
            side[i] = v[i].IsNumber() ? static_cast<float>(v[i].GetDouble()) : NAN;
            if (!std::isfinite(side[i])) Fail("'border' must be an array of four numbers [left, bottom, right, top]");
            if (side[i] < 0.0f) Fail("'border' widths must not be negative");
        }
        return {side[0], side[1], side[2], side[3]};
    }

private:
    std::string _atlas;
    std::string _where;
};

}  // namespace

std::shared_ptr<SpriteAtlas> LoadSpriteAtlas(std::span<const std::byte> png, std::string_view rectsJson,
                                             std::string name) {
    std::shared_ptr<Texture> texture;
    try {
        texture = LoadTexturePng(png, name);
    } catch (const TextureError& e) {
        // Rewords a decoding failure as SpriteAtlasError, so callers of this overload have one
        // type to catch for bad content. Fail does not return, so the texture is set once the try
        // block is passed.
        AtlasReader(name).Fail(e.what());
    }
    // The name was copied for the texture above, so it is still intact here and the atlas and its
    // texture share it.
    return LoadSpriteAtlas(std::move(texture), rectsJson, std::move(name));
}

std::shared_ptr<SpriteAtlas> LoadSpriteAtlas(std::shared_ptr<Texture> texture, std::string_view rectsJson,
                                             std::string name) {
    AtlasReader reader(name);
    if (!texture) reader.Fail("has no texture");

    rapidjson::Document doc;
    // The iterative parser keeps its state on the heap, so deeply nested input cannot exhaust the
    // call stack. The length is passed because a string_view need not end in a null character.
    doc.Parse<rapidjson::kParseIterativeFlag>(rectsJson.data(), rectsJson.size());
    if (doc.HasParseError())
        reader.Fail("rectangles are not valid JSON at offset " + std::to_string(doc.GetErrorOffset()) + ": " +
                    rapidjson::GetParseError_En(doc.GetParseError()));
    if (!doc.IsObject()) reader.Fail("rectangles must be a JSON object with a 'sprites' array");
    float pixelsPerUnit = reader.Number(doc, "pixelsPerUnit", Sprite::kDefaultPixelsPerUnit);
    if (!(pixelsPerUnit > 0.0f)) reader.Fail("'pixelsPerUnit' must be positive");
    auto list = doc.FindMember("sprites");
    if (list == doc.MemberEnd() || !list->value.IsArray()) reader.Fail("'sprites' must be an array");

    std::vector<std::shared_ptr<Sprite>> sprites;
    // Tested here as well as in the atlas constructor, so that the error can name the entry that
    // repeats a name.
    std::unordered_set<std::string> names;
    const float textureWidth = static_cast<float>(texture->Width());
    const float textureHeight = static_cast<float>(texture->Height());
    for (rapidjson::SizeType i = 0; i < list->value.Size(); ++i) {
        const rapidjson::Value& entry = list->value[i];
        // Set in two stages: by index alone while the name is still unchecked, then with the name
        // added once it is known.
        reader.At("sprites[" + std::to_string(i) + "]");
        if (!entry.IsObject()) reader.Fail("must be an object");
        auto nameMember = entry.FindMember("name");
        if (nameMember == entry.MemberEnd() || !nameMember->value.IsString() ||
            nameMember->value.GetStringLength() == 0)
            reader.Fail("'name' must be a non-empty string");
        // Built with the explicit length, so a null character inside the JSON string does not cut
        // the name short.
        std::string spriteName(nameMember->value.GetString(), nameMember->value.GetStringLength());
        reader.At("sprites[" + std::to_string(i) + "] '" + spriteName + "'");
        if (!names.insert(spriteName).second) reader.Fail("another sprite has the same name");

        // C++ leaves the order of these four calls open, so when several members are missing,
        // which one is reported first is not fixed.
        Rect rect(reader.Number(entry, "x", std::nullopt), reader.Number(entry, "y", std::nullopt),
                  reader.Number(entry, "width", std::nullopt), reader.Number(entry, "height", std::nullopt));
        // From here to the border test the entry meets the limits of the Sprite constructor first,
        // so bad content ends in SpriteAtlasError and not std::invalid_argument. Change the two
        // places together.
        if (!(rect.width > 0.0f) || !(rect.height > 0.0f)) reader.Fail("'width' and 'height' must be positive");
        if (rect.x < 0.0f || rect.y < 0.0f || rect.xMax() > textureWidth || rect.yMax() > textureHeight)
            reader.Fail("rectangle (" + std::to_string(rect.x) + ", " + std::to_string(rect.y) + ", " +
                        std::to_string(rect.width) + ", " + std::to_string(rect.height) + ") leaves the " +
                        std::to_string(texture->Width()) + " x " + std::to_string(texture->Height()) + " texture");
        Vector2 pivot(reader.Number(entry, "pivotX", 0.5f), reader.Number(entry, "pivotY", 0.5f));
        SpriteBorder border = reader.Border(entry);
        if (border.left + border.right > rect.width || border.bottom + border.top > rect.height)
            reader.Fail("'border' is wider than the rectangle");
        // The texture pointer is copied for each sprite, so a sprite keeps the texture alive even
        // after the atlas is gone.
        sprites.push_back(std::make_shared<Sprite>(std::move(spriteName), texture, rect, pivot, border, pixelsPerUnit));
    }
    return std::make_shared<SpriteAtlas>(std::move(name), std::move(texture), std::move(sprites));
}

// No atlas is involved, so a decoding failure reaches the caller as TextureError, unchanged.
std::shared_ptr<Sprite> LoadSpritePng(std::span<const std::byte> png, std::string name) {
    return Sprite::WholeTexture(LoadTexturePng(png, std::move(name)));
}

}  // namespace engine::ui
