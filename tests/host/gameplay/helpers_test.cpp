// The display helpers: planar shadow, auto-rotation by time, platform switch, canvas scaler.
#include <gtest/gtest.h>

#include <memory>

#include "engine/core/application.h"
#include "engine/core/engine.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/render/world/renderer.h"
#include "engine/ui/canvas.h"
#include "engine/ui/rect_transform.h"
#include "host/gameplay/display_helpers.h"

using namespace engine;

namespace {

// Gives each test an engine and puts back the process-wide state that the tests change: the world,
// the screen size and the platform name.
class HelpersTest : public ::testing::Test {
protected:
    // The destructor body runs before the engine member is destroyed, so the world is reset while
    // its engine still exists.
    ~HelpersTest() override {
        World::Instance().Reset();
        ui::Canvas::SetScreenSize({1080, 1920});
        Application::platform = "Linux";
    }
    Engine engine;
};

TEST_F(HelpersTest, PlanarShadowSetsItsRenderersOwnMaterialAtStart) {
    auto shared = std::make_shared<ui::MaterialAsset>("Shadow");
    SceneObject* o = SceneObject::Create("Hero");
    auto* renderer = o->AddComponent<render::SpriteRenderer>();
    renderer->sharedMaterial = shared;
    o->AddComponent<PlanarShadow>()->planeHeight = 0.25f;
    EXPECT_FALSE(renderer->HasMaterialInstance()) << "nothing before the start step";
    engine.Step(1.0 / 30);
    // The fallback of -1 would show up if the value had not been set. The shared material must
    // stay untouched, because other renderers may draw with it.
    EXPECT_FLOAT_EQ(renderer->DrawMaterial()->GetFloat("planeHeight", -1), 0.25f);
    EXPECT_FALSE(shared->HasFloat("planeHeight"));
    SceneObject::Create("NoRenderer")->AddComponent<PlanarShadow>();
    engine.Step(1.0 / 30);  // nothing to set, nothing fails
}

// The first step runs the start step and is left out of the measured angle. After it, 15 steps of
// 1/60 and 4 of 1/16 make 0.25 s each, so 0.5 s at 24 degrees a second gives 12 degrees.
TEST_F(HelpersTest, AutoRotationTurnsByTimeAboutItsForwardAxis) {
    SceneObject* o = SceneObject::Create("Wheel");
    o->AddComponent<AutoRotation>();
    engine.Step(1.0 / 30);  // start step
    const float before = o->GetTransform().LocalEulerAngles().z;
    for (int i = 0; i < 15; ++i) engine.Step(1.0 / 60);  // a quarter second at 60 frames a second
    for (int i = 0; i < 4; ++i) engine.Step(1.0 / 16);   // another at 16
    const float turned = o->GetTransform().LocalEulerAngles().z - before;
    EXPECT_NEAR(turned, 12.0f, 0.05f) << "24 degrees a second whatever the frame rate";
    EXPECT_NEAR(o->GetTransform().LocalEulerAngles().x, 0, 1e-3);
}

TEST_F(HelpersTest, PlatformDependentDisplayShowsOnlyOnItsPlatforms) {
    struct Case {
        const char* platforms;
        const char* running;
        bool shown;
    };
    // Names are split at commas, trimmed and compared whole: "AndroidTV" does not match Android.
    // An empty list shows the object nowhere, and a trailing comma does no harm.
    const Case cases[] = {
        {"Android, IPhonePlayer", "Android", true},
        {"Android, IPhonePlayer", "IPhonePlayer", true},
        {"Android", "Linux", false},
        {"", "Android", false},
        {"Android,", "Android", true},
        {"AndroidTV", "Android", false},
    };
    for (const Case& c : cases) {
        Application::platform = c.running;
        SceneObject* o = SceneObject::Create("Badge");
        // The component decides when the object becomes active, without an engine step, so the
        // list has to be set while the object is still inactive.
        o->SetActive(false);
        o->AddComponent<PlatformDependentDisplay>()->platforms = c.platforms;
        o->SetActive(true);
        EXPECT_EQ(o->ActiveSelf(), c.shown) << c.platforms << " on " << c.running;
    }
}

TEST_F(HelpersTest, CanvasScalerHelperMatchesHeightOnlyOnWiderScreens) {
    struct Case {
        Vector2 screen;
        float match;
    };
    // Reference 1080 x 1920.
    const Case cases[] = {{{1080, 1920}, 0}, {{540, 960}, 0}, {{1080, 2400}, 0}, {{1440, 1920}, 1}, {{2000, 1000}, 1}};
    for (const Case& c : cases) {
        ui::Canvas::SetScreenSize(c.screen);
        ui::RectTransform& rect = ui::RectTransform::CreateObject("Canvas");
        rect.Owner().SetActive(false);
        auto* canvas = rect.Owner().AddComponent<ui::Canvas>();
        // 0.5 is neither expected result, so a final 0 or 1 proves that the helper wrote the
        // value.
        canvas->SetMatchWidthOrHeight(0.5f);
        rect.Owner().AddComponent<CanvasScalerHelper>();
        rect.Owner().SetActive(true);
        EXPECT_FLOAT_EQ(canvas->MatchWidthOrHeight(), c.match) << c.screen.x << " x " << c.screen.y;
    }
}

}  // namespace
