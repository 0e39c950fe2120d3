// World sprites in the screen's draw list: under the interface, camera by camera, clipped to viewports.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/render/screen_renderer.h"
#include "engine/render/world/camera.h"
#include "engine/render/world/renderer.h"
#include "engine/ui/canvas.h"
#include "engine/ui/texture.h"

using namespace engine;
using namespace engine::render;

namespace {

// Builds one camera and one tinted sprite, has AppendWorldSprites turn them into draw commands for
// an 800 x 600 screen, and checks the quad's pixels, clip, tint and reported background. A second
// pass with the camera disabled checks the background again. The world and the screen size are
// shared state that outlives the test, so its last lines reset both.
TEST(WorldDrawing, SpritesBecomeQuadsClippedToTheirCamerasViewport) {
    Engine engine;
    ui::Canvas::SetScreenSize({800, 600});
    auto texture = std::make_shared<ui::Texture>("t", 100, 100, std::vector<uint8_t>(100 * 100 * 4, 255));
    auto sprite = std::make_shared<ui::Sprite>("s", texture, Rect(0, 0, 100, 100));
    SceneObject* camObject = SceneObject::Create("Camera");
    camObject->GetTransform().SetPosition({0, 0, -10});
    auto* camera = camObject->AddComponent<Camera>();
    camera->orthographic = true;
    // The size is half the view's height: 600 pixels over 2 * 3 units.
    camera->orthographicSize = 3;      // 100 pixels a unit
    camera->viewportSize = {0.5f, 1};  // the left half
    camera->backgroundColor = Color(0, 0, 1, 1);
    SceneObject* o = SceneObject::Create("Tile");
    o->GetTransform().SetPosition({-1, 0, 0});
    auto* r = o->AddComponent<SpriteRenderer>();
    r->sprite = sprite;
    r->color = Color(1, 0, 0, 1);
    DrawList list;
    std::optional<Color32> background;
    AppendWorldSprites(list, 800, 600, background);
    ASSERT_EQ(list.commands.size(), 1u);
    const DrawCommand& c = list.commands[0];
    // The left half is 400 x 600 pixels at 100 a unit: x = -1 is 100 pixels from its centre.
    EXPECT_NEAR(c.x0, 50, 0.01);
    EXPECT_NEAR(c.x1, 150, 0.01);
    // y = 0 is the middle of 600 pixels, and the quad is one unit high: 300 - 50 to 300 + 50.
    EXPECT_NEAR(c.y0, 250, 0.01);
    EXPECT_NEAR(c.y1, 350, 0.01);
    EXPECT_EQ(c.clip, (PixelRect{0, 0, 400, 600}));
    EXPECT_EQ(c.tint, Color32(255, 0, 0, 255));
    ASSERT_TRUE(background.has_value());
    EXPECT_EQ(*background, Color32(0, 0, 255, 255));
    camera->SetEnabled(false);
    // The optional goes in still holding blue, so the check passes only if the call empties it.
    AppendWorldSprites(list, 800, 600, background);
    EXPECT_FALSE(background.has_value()) << "no camera: the renderer's own background";
    World::Instance().Reset();
    ui::Canvas::SetScreenSize({720, 1280});
}

}  // namespace
