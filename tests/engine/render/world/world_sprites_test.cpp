// The list of world sprites a presenter draws through a camera: culling, draw order, corners and flips.
#include "engine/render/world/world_sprites.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/core/engine.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/render/world/camera.h"
#include "engine/render/world/renderer.h"
#include "engine/ui/canvas.h"
#include "engine/ui/texture.h"

using namespace engine;
using namespace engine::render;

namespace {

// Places sprites in front of an orthographic camera and checks the draw list that VisibleSprites
// builds: which sprites are in it, in what order, and with which corners and texture coordinates.
// All renderers share one sprite asset, and Names reduces the list to object names for comparison.
// The last test covers how a renderer gets its own copy of a shared material. The screen size is
// shared static state, so the fixture restores it after emptying the world.
class WorldSpritesTest : public ::testing::Test {
protected:
    WorldSpritesTest() {
        ui::Canvas::SetScreenSize({800, 600});
        // Four bytes per pixel. The contents do not matter, because the tests inspect the draw
        // list and never draw it.
        auto texture = std::make_shared<ui::Texture>("tiles", 200, 100, std::vector<uint8_t>(200 * 100 * 4));
        // 100 x 100 pixels at 100 per unit: one unit square, pivot in the middle.
        sprite = std::make_shared<ui::Sprite>("tile", texture, Rect(100, 0, 100, 100));
        SceneObject* o = SceneObject::Create("Camera");
        o->SetTag("MainCamera");
        // With no rotation the camera looks along +z, so a larger z is farther away and anything
        // below -10 is behind it.
        o->GetTransform().SetPosition({0, 0, -10});
        camera = o->AddComponent<Camera>();
        camera->orthographic = true;
        camera->orthographicSize = 3;  // 100 pixels per unit on a 600-pixel screen
    }
    ~WorldSpritesTest() override {
        World::Instance().Reset();
        ui::Canvas::SetScreenSize({1080, 1920});
    }
    SpriteRenderer& Sprite(const char* name, Vector3 at, int32_t order = 0) {
        SceneObject* o = SceneObject::Create(name);
        o->GetTransform().SetPosition(at);
        auto* r = o->AddComponent<SpriteRenderer>();
        r->sprite = sprite;
        r->sortingOrder = order;
        return *r;
    }
    static std::vector<std::string> Names(const std::vector<WorldSpriteDraw>& draws) {
        std::vector<std::string> out;
        for (const auto& d : draws) out.push_back(d.renderer->Owner().Name());
        return out;
    }
    Engine engine;
    std::shared_ptr<ui::Sprite> sprite;
    Camera* camera = nullptr;
};

TEST_F(WorldSpritesTest, OrderIsSortingOrderThenFarToNear) {
    Sprite("Near", {0, 0, 1});
    Sprite("Far", {0, 0, 5});
    Sprite("Front", {0, 0, 9}, 2);
    Sprite("Ground", {0, 0, 0}, -1);
    // Ties with Near in both order and depth; the expected list has the two in order of creation.
    Sprite("SameAsNear", {1, 0, 1});
    // Sorting order wins over distance: Ground comes first although it is the nearest, and Front
    // comes last although it is the farthest. Far and Near share order 0, so there the farther one
    // is drawn first.
    EXPECT_EQ(Names(VisibleSprites(*camera)),
              (std::vector<std::string>{"Ground", "Far", "Near", "SameAsNear", "Front"}));
}

TEST_F(WorldSpritesTest, CullsOffscreenBehindMaskedDisabledAndEmpty) {
    Sprite("Seen", {0, 0, 0});
    Sprite("Edge", {4.4f, 0, 0});  // half a unit wide: reaches into the 4-unit half width
    // Covers x from 5.5 to 6.5, wholly past the half width of 4.
    Sprite("Offscreen", {6, 0, 0});
    Sprite("Behind", {0, 0, -20});
    Sprite("Masked", {0, 0, 0}).Owner().SetLayer(7);
    Sprite("Disabled", {0, 0, 0}).SetEnabled(false);
    Sprite("Empty", {0, 0, 0}).sprite = nullptr;
    // Clears only bit 7, the layer of Masked, and leaves every other layer visible.
    camera->cullingMask = ~(1 << 7);
    EXPECT_EQ(Names(VisibleSprites(*camera)), (std::vector<std::string>{"Seen", "Edge"}));
}

TEST_F(WorldSpritesTest, CornersAreScreenPixelsAndFlipsSwapTextureCoordinates) {
    SpriteRenderer& r = Sprite("Tile", {1, 0, 0});
    // Scaling doubles the width only: x = 1 maps to 400 + 100 = 500, and 100 pixels to each side
    // give 400 to 600. Corners 0 and 2 are the lower-left and upper-right ones.
    r.GetTransform().SetLocalScale({2, 1, 1});
    auto draws = VisibleSprites(*camera);
    ASSERT_EQ(draws.size(), 1u);
    // Centre at (500, 300); two units (200 px) wide and one (100 px) tall.
    EXPECT_NEAR(draws[0].screenCorners[0].x, 400, 1e-2);
    EXPECT_NEAR(draws[0].screenCorners[0].y, 250, 1e-2);
    EXPECT_NEAR(draws[0].screenCorners[2].x, 600, 1e-2);
    EXPECT_NEAR(draws[0].screenCorners[2].y, 350, 1e-2);
    // The sprite's rectangle starts at pixel 100 of 200, so u runs from 0.5 to 1; flipX swaps
    // these two values.
    EXPECT_NEAR(draws[0].uv[0].x, 0.5f, 1e-6);  // the right half of the texture
    EXPECT_NEAR(draws[0].uv[2].x, 1.0f, 1e-6);
    r.flipX = true;
    draws = VisibleSprites(*camera);
    EXPECT_NEAR(draws[0].uv[0].x, 1.0f, 1e-6);
    EXPECT_NEAR(draws[0].uv[2].x, 0.5f, 1e-6);
}

TEST_F(WorldSpritesTest, MaterialInstanceIsTheRenderersOwnCopy) {
    auto shared = std::make_shared<ui::MaterialAsset>("Shadow", "planar-shadow");
    shared->SetFloat("planeHeight", 0);
    SpriteRenderer& a = Sprite("A", {0, 0, 0});
    SpriteRenderer& b = Sprite("B", {0, 0, 0});
    a.sharedMaterial = shared;
    b.sharedMaterial = shared;
    // Until a asks for its own material, it draws with the shared object itself, not with a copy.
    EXPECT_EQ(a.DrawMaterial(), shared);
    // The call to Material() makes the copy, which keeps the shader and from then on is what a
    // draws with. Writing through sharedMaterial instead would change b too.
    a.Material()->SetFloat("planeHeight", 2.5f);
    EXPECT_FLOAT_EQ(a.DrawMaterial()->GetFloat("planeHeight"), 2.5f);
    EXPECT_EQ(a.DrawMaterial()->Shader(), "planar-shadow");
    EXPECT_FLOAT_EQ(shared->GetFloat("planeHeight"), 0) << "the shared material is untouched";
    EXPECT_EQ(b.DrawMaterial(), shared);
    EXPECT_EQ(a.Material(), a.Material()) << "made once";
}

}  // namespace
