// Cameras: world and screen points both ways through both projections and viewports; the main camera.
#include "engine/render/world/camera.h"

#include <gtest/gtest.h>

#include "engine/core/engine.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/ui/canvas.h"

using namespace engine;
using namespace engine::render;

namespace {

// Checks how Camera maps points between world and screen, and how the main camera and the camera
// order are chosen. The tests attach cameras to new scene objects, project known points and
// compare them within 0.01. A screen point carries its distance from the camera in z, which is
// what lets it be turned back into a world point. The screen size is shared static state, so the
// fixture sets 800 x 600 and puts 1080 x 1920 back at the end.
void ExpectNear(Vector3 a, Vector3 b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-2) << what;
    EXPECT_NEAR(a.y, b.y, 1e-2) << what;
    EXPECT_NEAR(a.z, b.z, 1e-2) << what;
}

class CameraTest : public ::testing::Test {
protected:
    CameraTest() { ui::Canvas::SetScreenSize({800, 600}); }
    // This body runs before the engine member is destroyed, so the world is emptied while the
    // Engine still exists.
    ~CameraTest() override {
        World::Instance().Reset();
        ui::Canvas::SetScreenSize({1080, 1920});
    }
    Camera& Make(const char* name, Vector3 at, Quaternion turn = Quaternion::identity) {
        SceneObject* o = SceneObject::Create(name);
        o->GetTransform().SetPosition(at);
        o->GetTransform().SetRotation(turn);
        return *o->AddComponent<Camera>();
    }
    Engine engine;
};

TEST_F(CameraTest, PointsRoundTripThroughBothProjectionsAndViewports) {
    struct Case {
        const char* what;
        bool orthographic;
        Vector2 viewportOrigin, viewportSize;
    };
    const Case cases[] = {
        {"perspective, full screen", false, {0, 0}, {1, 1}},
        {"orthographic, full screen", true, {0, 0}, {1, 1}},
        {"perspective, right half", false, {0.5f, 0}, {0.5f, 1}},
        {"orthographic, top quarter", true, {0, 0.75f}, {1, 0.25f}},
    };
    // Above the field looking straight down, its up along world +z.
    Camera& cam = Make("Camera", {3, 20, 4}, Quaternion::Euler(90, 0, 0));
    for (const Case& c : cases) {
        cam.orthographic = c.orthographic;
        cam.viewportOrigin = c.viewportOrigin;
        cam.viewportSize = c.viewportSize;
        // The right half covers x from 400 to 800, with its centre at (600, 300); the top quarter
        // covers y from 450 to 600, with its centre at (400, 525).
        const Rect px = cam.PixelRect();
        // The point below the camera is at the viewport's centre, 20 units away.
        ExpectNear(cam.WorldToScreenPoint({3, 0, 4}), Vector3(px.center(), 20), c.what);
        for (Vector3 world : {Vector3(5, 0, 6), Vector3(-1, 2, 3)}) {
            const Vector3 screen = cam.WorldToScreenPoint(world);
            ExpectNear(cam.ScreenToWorldPoint(screen), world, c.what);
            // The pointer's ray through that point passes through the world point.
            const Ray ray = cam.ScreenPointToRay(screen);
            // Projects the world point onto the ray. The point found there equals the world point
            // only if the ray really passes through it.
            const float along = Vector3::Dot(world - ray.origin, ray.direction);
            ExpectNear(ray.GetPoint(along), world, c.what);
        }
    }
}

TEST_F(CameraTest, ProjectionsScaleAsExpected) {
    Camera& cam = Make("Camera", {0, 0, 0});
    cam.orthographic = true;
    cam.orthographicSize = 5;  // 10 units tall over 600 pixels; 800/600 wide
    EXPECT_FLOAT_EQ(cam.Aspect(), 800.0f / 600.0f);
    // 600 pixels over 10 units is 60 pixels per unit, so y = 5 lands at 300 + 5 * 60 = 600.
    ExpectNear(cam.WorldToScreenPoint({0, 5, 10}), {400, 600, 10}, "top edge");
    ExpectNear(cam.WorldToScreenPoint({0, 5, 99}), {400, 600, 99}, "orthographic ignores distance");
    cam.orthographic = false;
    cam.fieldOfView = 90;  // at distance d the half-height is d
    ExpectNear(cam.WorldToScreenPoint({0, 10, 10}), {400, 600, 10}, "top edge at 10");
    // At distance 20 the half-height is 20, so y = 10 lands at 300 + 300 * 10 / 20 = 450.
    ExpectNear(cam.WorldToScreenPoint({0, 10, 20}), {400, 450, 20}, "halfway at 20");
    EXPECT_TRUE(cam.Sees({0, 0, 10}));
    EXPECT_FALSE(cam.Sees({0, 0, -10})) << "behind";
    EXPECT_FALSE(cam.Sees({0, 0, 0.1f})) << "nearer than the near plane";
}

TEST_F(CameraTest, MainCameraIsTheTaggedOneAndCamerasSortByDepth) {
    Camera& ui = Make("UI", {0, 0, 0});
    ui.Owner().SetTag("UICamera");
    ui.depth = 10;
    // An enabled camera with another tag does not stand in for the main one.
    EXPECT_EQ(Camera::Main(), nullptr);
    Camera& main = Make("Main", {0, 0, 0});
    main.Owner().SetTag("MainCamera");
    main.depth = -1;
    Camera& extra = Make("Extra", {0, 0, 0});
    EXPECT_EQ(Camera::Main(), &main);
    // Lowest depth first: main at -1, then extra with its default depth, then ui at 10, although
    // ui was created first.
    EXPECT_EQ(Camera::AllCameras(), (std::vector<Camera*>{&main, &extra, &ui}));
    // Disabling the tagged camera leaves no main camera, even with two others still enabled.
    main.SetEnabled(false);
    EXPECT_EQ(Camera::Main(), nullptr);
}

}  // namespace
