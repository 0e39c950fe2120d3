// Mouse messages of world objects: enter, exit, down, drag and up through the main camera.
#include "engine/render/world/world_pointer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/physics/collider.h"
#include "engine/render/world/camera.h"
#include "engine/ui/canvas.h"

using namespace engine;
using namespace engine::render;

namespace {

// Records the mouse messages that WorldPointer sends to objects with colliders and compares them
// with the expected lines. Each MouseRecorder appends to the journal this pointer refers to, which
// the fixture sets to its own vector. Enter, Exit, Down and Up arrive during the pointer calls,
// whereas Drag, and hover changes caused by moving objects, need an engine step. Take empties the
// journal, so each check sees only what happened since the last one. WorldPointer is a singleton,
// so its state has to be cleared between tests.
std::vector<std::string>* g_journal = nullptr;

class MouseRecorder : public Component, public MouseHandler {
public:
    static void Describe(ClassBuilder<MouseRecorder>& c) { c.Name("MouseRecorder").Base<Component>(); }
    const ClassDescription& Class() const override { return ClassOf<MouseRecorder>(); }
    void OnMouseDown() override { Note("Down"); }
    void OnMouseUp() override { Note("Up"); }
    void OnMouseEnter() override { Note("Enter"); }
    void OnMouseExit() override { Note("Exit"); }
    void OnMouseDrag() override { Note("Drag"); }

private:
    // Writes lines such as "Down A". The journal must be set, which holds only during the life of
    // a WorldPointerTest fixture.
    void Note(const char* what) { g_journal->push_back(std::string(what) + " " + Owner().Name()); }
};

using Lines = std::vector<std::string>;

class WorldPointerTest : public ::testing::Test {
protected:
    WorldPointerTest() {
        g_journal = &journal;
        ui::Canvas::SetScreenSize({800, 600});
        // Looking down at the ground from above, one unit per 50 pixels.
        SceneObject* o = SceneObject::Create("Camera");
        o->SetTag("MainCamera");
        o->GetTransform().SetPosition({0, 10, 0});
        o->GetTransform().SetRotation(Quaternion::Euler(90, 0, 0));
        camera = o->AddComponent<Camera>();
        camera->orthographic = true;
        // Half the view height: 600 / (2 * 6) = 50 pixels per unit. The view covers 16 x 12 units,
        // so every point used in the tests is on screen.
        camera->orthographicSize = 6;
    }
    ~WorldPointerTest() override {
        // Ends any press and hover first, while the objects and the journal still exist to receive
        // a message. Only then is the world emptied, and the journal pointer is cleared last.
        WorldPointer::Instance().PointerUp({0, 0});
        WorldPointer::Instance().PointerLeave();
        World::Instance().Reset();
        ui::Canvas::SetScreenSize({1080, 1920});
        g_journal = nullptr;
    }
    SceneObject& Box(const char* name, Vector3 at) {
        SceneObject* o = SceneObject::Create(name);
        o->GetTransform().SetPosition(at);
        o->AddComponent<physics::BoxCollider>();
        o->AddComponent<MouseRecorder>();
        return *o;
    }
    std::vector<std::string> Take() { return std::exchange(journal, {}); }
    // Drops the distance in z, as the pointer calls take plain screen positions.
    Vector2 ScreenOf(Vector3 world) const { return Vector2(camera->WorldToScreenPoint(world)); }

    Engine engine;
    Camera* camera = nullptr;
    std::vector<std::string> journal;
};

TEST_F(WorldPointerTest, HoverPressDragAndReleaseFollowTheObjectThatTookThePress) {
    SceneObject& a = Box("A", {0, 0, 0});
    Box("B", {3, 0, 0});
    WorldPointer& pointer = WorldPointer::Instance();
    pointer.PointerMove(ScreenOf({5, 0, 5}));
    EXPECT_EQ(Take(), Lines{});
    pointer.PointerMove(ScreenOf({0, 0, 0}));
    EXPECT_EQ(Take(), Lines{"Enter A"});
    EXPECT_EQ(pointer.Hovered(), &a);
    pointer.PointerDown(ScreenOf({0, 0, 0}));
    EXPECT_EQ(Take(), Lines{"Down A"});
    // Holding the button sends nothing by itself; the drag message comes once with the frame.
    engine.Step(0.02);
    EXPECT_EQ(Take(), Lines{"Drag A"});
    // Dragging onto B: hover moves, the drag stays with A.
    pointer.PointerMove(ScreenOf({3, 0, 0}));
    engine.Step(0.02);
    EXPECT_EQ(Take(), (Lines{"Exit A", "Enter B", "Drag A"}));
    // The pointer is over B now, but the release goes to A, which took the press.
    pointer.PointerUp(ScreenOf({3, 0, 0}));
    EXPECT_EQ(Take(), Lines{"Up A"});
    engine.Step(0.02);
    EXPECT_EQ(Take(), Lines{}) << "no drag after the release";
}

TEST_F(WorldPointerTest, AnObjectMovingUnderAStillPointerGetsEnterAndExit) {
    SceneObject& a = Box("A", {4, 0, 0});
    WorldPointer& pointer = WorldPointer::Instance();
    // A is still four units away, so nothing is hovered. What follows involves no pointer call,
    // only engine steps.
    pointer.PointerMove(ScreenOf({0, 0, 0}));
    a.GetTransform().SetPosition({0, 0, 0});
    engine.Step(0.02);  // the fixed step places the collider, then the frame re-casts the pointer
    EXPECT_EQ(Take(), Lines{"Enter A"});
    SceneObject::Destroy(&a);
    engine.Step(0.02);
    engine.Step(0.02);
    // The hover is dropped without an Exit message, so no pointer to the destroyed object remains.
    EXPECT_EQ(pointer.Hovered(), nullptr);
    EXPECT_EQ(Take(), Lines{}) << "a destroyed object hears nothing";
}

TEST_F(WorldPointerTest, NoMainCameraOrAPressOnNothingReachesNoObject) {
    Box("A", {0, 0, 0});
    WorldPointer& pointer = WorldPointer::Instance();
    // The press hits no object, so the step below has nothing to send a drag to.
    pointer.PointerDown(ScreenOf({5, 0, 5}));
    engine.Step(0.02);
    pointer.PointerUp(ScreenOf({0, 0, 0}));
    EXPECT_EQ(Take(), Lines{"Enter A"}) << "the release moved the pointer over A; A never took a press";
    camera->Owner().SetTag("Untagged");
    // One pixel is 0.02 units, so the pointer is still over A. The Exit comes from the main camera
    // being gone, not from the movement.
    pointer.PointerMove(ScreenOf({0, 0, 0}) + Vector2(1, 0));
    EXPECT_EQ(Take(), Lines{"Exit A"});
}

}  // namespace
