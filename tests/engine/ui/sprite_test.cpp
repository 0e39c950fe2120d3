// PNG decoding into textures, and atlases cut from a PNG by JSON rectangles.
#include "engine/ui/sprite.h"

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/ui/sprite_atlas.h"
#include "engine/ui/texture.h"

using namespace engine;
using namespace engine::ui;

namespace {

// An RGBA PNG, top row first as image files store it; pixel (x, row) has red x*10, green row*10.
std::vector<std::byte> MakePng(int width, int height) {
    // Pixels go in row by row, four bytes each, so pixel (x, row) starts at byte (row * width + x)
    // * 4. Values stay distinct while x and row are at most 25; 26 * 10 = 260 would wrap to 4 in
    // the cast.
    std::vector<unsigned char> rgba;
    for (int row = 0; row < height; ++row)
        for (int x = 0; x < width; ++x)
            rgba.insert(rgba.end(), {static_cast<unsigned char>(x * 10), static_cast<unsigned char>(row * 10), 7, 200});
    std::vector<std::byte> bytes;
    // The writer takes a plain function pointer, so the lambda captures nothing and the output
    // vector travels through the context pointer. Appending keeps the result right however many
    // pieces the data comes in.
    auto append = [](void* context, void* data, int size) {
        auto* out = static_cast<std::vector<std::byte>*>(context);
        auto* p = static_cast<const std::byte*>(data);
        out->insert(out->end(), p, p + size);
    };
    // The last argument is the distance between rows in bytes; width * 4 says they lie next to
    // each other. The check is EXPECT because ASSERT returns without a value, which this function
    // cannot do.
    EXPECT_NE(stbi_write_png_to_func(append, &bytes, width, height, 4, rgba.data(), width * 4), 0);
    return bytes;
}

// Copies the characters without a terminating zero, so "GIF89a" gives six bytes.
std::vector<std::byte> Bytes(std::string_view text) {
    auto* p = reinterpret_cast<const std::byte*>(text.data());
    return {p, p + text.size()};
}

// The caller names E and F is deduced. An exception of an unrelated type passes through and fails
// the test by itself, and the "(no error)" text matches none of the fragments the tests search
// for.
template <class E, class F>
std::string ErrorOf(F&& f) {
    try {
        f();
    } catch (const E& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(TextureTest, DecodesPngWithTheBottomRowFirst) {
    auto texture = LoadTexturePng(MakePng(2, 3), "tiny");
    EXPECT_EQ(texture->Name(), "tiny");
    EXPECT_EQ(texture->Width(), 2);
    EXPECT_EQ(texture->Height(), 3);
    EXPECT_EQ(texture->Pixels().size(), 2u * 3 * 4);
    EXPECT_EQ(texture->GetPixel(0, 0), Color32(0, 20, 7, 200));  // bottom-left: the file's last row
    EXPECT_EQ(texture->GetPixel(1, 2), Color32(10, 0, 7, 200));  // top-right: the file's first row
    // x = 2 is one past the last column, yet a flat index of 0 * 2 + 2 would still fall inside the
    // six pixels. The coordinates themselves must be checked, not just the buffer's end.
    EXPECT_THROW(texture->GetPixel(2, 0), std::out_of_range);
}

TEST(TextureTest, BadBytesGiveAClearError) {
    std::vector<std::byte> png = MakePng(4, 4);
    std::vector<std::byte> truncated(png.begin(), png.begin() + static_cast<long>(png.size() / 2));
    std::vector<std::byte> corrupt = png;
    // The signature takes 8 bytes and the header chunk 25, so both end at byte 33 and stay intact.
    // The closing chunk is the last 12 bytes and stays as well, so looking at the two ends of the
    // file does not reveal the damage.
    for (size_t i = 40; i < corrupt.size() - 12; ++i) corrupt[i] = std::byte{0xAB};  // the image data
    // The eight signature bytes alone pass for the start of a PNG but have no header after them.
    std::vector<std::byte> signatureOnly(png.begin(), png.begin() + 8);
    const std::pair<const char*, std::vector<std::byte>> cases[] = {
        {"empty", {}},
        {"text", Bytes("definitely not an image")},
        {"signature only", signatureOnly},
        {"truncated", truncated},
        {"corrupt data", corrupt},
    };
    for (const auto& [what, data] : cases) {
        // Before C++20 a lambda cannot capture a structured binding, so it captures this ordinary
        // reference instead.
        const auto& bytes = data;
        std::string error = ErrorOf<TextureError>([&] { LoadTexturePng(bytes, "icon"); });
        EXPECT_NE(error.find("texture 'icon'"), std::string::npos) << what << ": " << error;
        EXPECT_NE(error.find("PNG"), std::string::npos) << what << ": " << error;
    }
}

TEST(SpriteAtlasTest, CutsNamedSpritesFromOneTexture) {
    // "dot" ends exactly at the top edge, 2 + 2 = 4, which must be allowed. "bar" leaves out its
    // pivot to get the default centre, "dot" leaves out its border, and the unknown key "extra"
    // must be ignored.
    auto atlas = LoadSpriteAtlas(MakePng(8, 4), R"({"pixelsPerUnit": 50, "sprites": [
        {"name": "bar", "x": 0, "y": 0, "width": 8, "height": 2, "border": [2, 0, 2, 0]},
        {"name": "dot", "x": 4, "y": 2, "width": 2, "height": 2, "pivotX": 0, "pivotY": 1, "extra": true}]})",
                                 "hud");
    EXPECT_EQ(atlas->Name(), "hud");
    // ASSERT stops the test here, because the next line indexes the list and would read past the
    // end of an empty one.
    ASSERT_EQ(atlas->SpriteCount(), 2u);
    EXPECT_EQ(atlas->GetSprites()[0]->Name(), "bar");
    auto dot = atlas->GetSprite("dot");
    ASSERT_NE(dot, nullptr);
    EXPECT_EQ(dot->GetTexture(), atlas->GetTexture());
    // The rectangle keeps the y written in the JSON. Flipping it for a texture 4 high would give 4
    // - 2 - 2 = 0.
    EXPECT_EQ(dot->GetRect(), Rect(4, 2, 2, 2));
    EXPECT_EQ(dot->Pivot(), Vector2(0, 1));
    EXPECT_FALSE(dot->HasBorder());
    EXPECT_FLOAT_EQ(dot->PixelsPerUnit(), 50);
    auto bar = atlas->GetSprite("bar");
    EXPECT_EQ(bar->Border(), (SpriteBorder{2, 0, 2, 0}));
    EXPECT_EQ(bar->Pivot(), Vector2(0.5f, 0.5f));
    EXPECT_EQ(atlas->GetSprite("missing"), nullptr);

    // Without JSON the sprite covers the entire image, starting at (0, 0).
    auto whole = LoadSpritePng(MakePng(3, 5), "splash");
    EXPECT_EQ(whole->Name(), "splash");
    EXPECT_EQ(whole->GetRect(), Rect(0, 0, 3, 5));
}

TEST(SpriteAtlasTest, BadRectanglesNameTheSpriteAndTheProblem) {
    const std::vector<std::byte> png = MakePng(8, 8);
    // Each entry pairs JSON text with a fragment its error must contain, so the rest of the
    // wording may change. For the limits, x 6 + width 4 = 10 passes the 8-pixel edge, and borders
    // of 1 and 2 add up to 3 on a rectangle 2 wide.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"sprites": [)", "not valid JSON at offset"},
        {R"([1, 2])", "must be a JSON object"},
        {R"({})", "'sprites' must be an array"},
        {R"({"sprites": {}})", "'sprites' must be an array"},
        {R"({"pixelsPerUnit": 0, "sprites": []})", "'pixelsPerUnit' must be positive"},
        {R"({"sprites": [3]})", "sprites[0]: must be an object"},
        {R"({"sprites": [{"x": 0}]})", "sprites[0]: 'name' must be a non-empty string"},
        {R"({"sprites": [{"name": ""}]})", "'name' must be a non-empty string"},
        {R"({"sprites": [{"name": "a", "x": 0, "y": 0, "height": 2}]})", "sprites[0] 'a': 'width' is missing"},
        {R"({"sprites": [{"name": "a", "x": "0", "y": 0, "width": 2, "height": 2}]})", "'x' must be a number"},
        {R"({"sprites": [{"name": "a", "x": 0, "y": 0, "width": -2, "height": 2}]})", "must be positive"},
        {R"({"sprites": [{"name": "a", "x": 6, "y": 0, "width": 4, "height": 2}]})", "leaves the 8 x 8 texture"},
        {R"({"sprites": [{"name": "a", "x": 0, "y": 0, "width": 2, "height": 2, "pivotY": null}]})",
         "'pivotY' must be a number"},
        {R"({"sprites": [{"name": "a", "x": 0, "y": 0, "width": 2, "height": 2, "border": [1, 1, 1]}]})",
         "'border' must be an array of four numbers"},
        {R"({"sprites": [{"name": "a", "x": 0, "y": 0, "width": 2, "height": 2, "border": [1, -1, 0, 0]}]})",
         "must not be negative"},
        {R"({"sprites": [{"name": "a", "x": 0, "y": 0, "width": 2, "height": 2, "border": [1, 0, 2, 0]}]})",
         "'border' is wider than the rectangle"},
        {R"({"sprites": [{"name": "a", "x": 0, "y": 0, "width": 2, "height": 2},
                         {"name": "a", "x": 2, "y": 0, "width": 2, "height": 2}]})",
         "sprites[1] 'a': another sprite has the same name"},
    };
    for (const auto& [text, expected] : cases) {
        const auto& json = text;
        // The image is valid in each case, so an error can only come from the JSON.
        std::string error = ErrorOf<SpriteAtlasError>([&] { LoadSpriteAtlas(png, json, "hud"); });
        EXPECT_NE(error.find("sprite atlas 'hud': "), std::string::npos) << json << "\n" << error;
        EXPECT_NE(error.find(expected), std::string::npos) << json << "\n" << error;
    }
    // Now the JSON is acceptable and the image is not. ErrorOf catches SpriteAtlasError here, so
    // the decoding failure must reach the caller as an atlas error.
    std::string error =
        ErrorOf<SpriteAtlasError>([&] { LoadSpriteAtlas(Bytes("GIF89a"), R"({"sprites": []})", "hud"); });
    EXPECT_NE(error.find("not a PNG image"), std::string::npos) << error;
}

}  // namespace
