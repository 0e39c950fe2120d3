// Collider sizes: refused when not positive, wherever they are given; shapes follow size and scale.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "engine/content/content_error.h"
#include "engine/content/template_loader.h"
#include "physics_fixture.h"

using namespace engine;
using namespace engine::physics;
using engine::physics::testing::PhysicsTest;

namespace {

class ColliderTest : public PhysicsTest {};

// ValueError is the refusal expected of the size setters; the direction check further down looks
// for std::invalid_argument.
TEST_F(ColliderTest, SettersRefuseSizesThatAreNotPositive) {
    BoxCollider& box = Make<BoxCollider>("Box", {0, 0, 0});
    SphereCollider& sphere = Make<SphereCollider>("Sphere", {5, 0, 0});
    CapsuleCollider& capsule = Make<CapsuleCollider>("Capsule", {10, 0, 0});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN is in the list because each ordered comparison with it is false. A guard written as
    // "refuse when value <= 0" would let it through, while "accept only when value > 0" stops it.
    for (float bad : {0.0f, -1.0f, nan}) {
        // One bad axis among good ones is enough to refuse the whole vector.
        EXPECT_THROW(box.SetSize({1, bad, 1}), ValueError) << bad;
        EXPECT_THROW(sphere.SetRadius(bad), ValueError) << bad;
        EXPECT_THROW(capsule.SetRadius(bad), ValueError) << bad;
        EXPECT_THROW(capsule.SetHeight(bad), ValueError) << bad;
    }
    EXPECT_THROW(capsule.SetDirection(3), std::invalid_argument);
    // Nothing was changed by a refused value.
    EXPECT_EQ(box.Size(), Vector3::one);
    // 0.5 is the radius the sphere was made with, so the three refused calls left no trace.
    EXPECT_FLOAT_EQ(sphere.Radius(), 0.5f);
    // And the fields, as scripts and copies write them, refuse the same.
    const FieldInfo* size = box.Class().FindField("size");
    // An ASSERT, since the next line dereferences the pointer.
    ASSERT_NE(size, nullptr);
    EXPECT_THROW(size->set(box, Value(Vector3(1, -2, 1))), ValueError);
}

// The load is refused as a whole, and the message must let an author find the faulty entry: the
// template's label, the field in quotes and the reason.
TEST_F(ColliderTest, TemplateWithABadSizeIsRefusedNamingTemplateAndField) {
    struct Case {
        const char* component;
        const char* field;
    };
    // Each entry is one component as JSON with the field its error must name. Zero and negative
    // values both appear.
    const Case cases[] = {
        {R"({"type":"Engine.BoxCollider","fields":{"size":[1,0,1]}})", "size"},
        {R"({"type":"Engine.SphereCollider","fields":{"radius":-0.5}})", "radius"},
        {R"({"type":"Engine.CapsuleCollider","fields":{"height":0}})", "height"},
    };
    for (const Case& c : cases) {
        const std::string json = std::string(R"({"name":"Crate","components":[)") + c.component + "]}";
        // EXPECT_THROW cannot look at the message, so the exception is caught by hand, and
        // reaching ADD_FAILURE means the bad size was accepted.
        try {
            content::BuildObjectTemplate(json, "template 'Props/Crate'", nullptr);
            ADD_FAILURE() << "accepted " << c.component;
        } catch (const content::ContentError& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find("Props/Crate"), std::string::npos) << what;
            // The quotes are part of the search, so the bare word "size" or "height" elsewhere in
            // the message does not satisfy it.
            EXPECT_NE(what.find(std::string("'") + c.field + "'"), std::string::npos) << what;
            EXPECT_NE(what.find("greater than zero"), std::string::npos) << what;
        }
    }
    // A good template loads, and its copies keep the sizes.
    auto made = content::BuildObjectTemplate(
        R"({"name":"Crate","components":[{"type":"Engine.BoxCollider","fields":{"size":[2,3,4],"isTrigger":true}}]})",
        "template 'Props/Crate'", nullptr);
    // The checks are made on an instance and not on the template, so they cover both the reading
    // of the fields and the copying of them.
    SceneObject* copy = made->Instantiate();
    auto* box = copy->GetComponent<BoxCollider>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->Size(), Vector3(2, 3, 4));
    EXPECT_TRUE(box->IsTrigger());
}

TEST_F(ColliderTest, BoundsFollowSizeScaleRotationAndCentre) {
    BoxCollider& box = Make<BoxCollider>("Box", {1, 2, 3});
    box.SetSize({2, 4, 6});
    box.SetCenter({0, 1, 0});
    box.GetTransform().SetLocalScale({2, 1, 1});
    // The position, scale and rotation are written to the transform, and this hands them to the
    // physics world before the bounds are read.
    World().SyncTransforms();
    Bounds b = box.GetBounds();
    // The centre offset is scaled and then added to the position: x = 1 + 0 * 2 = 1, y = 2 + 1 * 1
    // = 3.
    EXPECT_NEAR(b.center.x, 1, 1e-4);
    EXPECT_NEAR(b.center.y, 3, 1e-4);
    // Extents are half sizes after scaling: x = 2 * 2 / 2 = 2, z = 6 * 1 / 2 = 3.
    EXPECT_NEAR(b.extents.x, 2, 1e-3);
    EXPECT_NEAR(b.extents.z, 3, 1e-3);
    // A quarter turn about y swaps x and z.
    box.GetTransform().SetRotation(Quaternion::Euler(0, 90, 0));
    World().SyncTransforms();
    b = box.GetBounds();
    EXPECT_NEAR(b.extents.x, 3, 1e-3);
    EXPECT_NEAR(b.extents.z, 2, 1e-3);
    // A sphere keeps round under uneven scale; a capsule shorter than its caps is a sphere.
    SphereCollider& sphere = Make<SphereCollider>("Sphere", {0, 0, 0});
    sphere.GetTransform().SetLocalScale({1, 3, 1});
    CapsuleCollider& capsule = Make<CapsuleCollider>("Capsule", {10, 0, 0});
    capsule.SetHeight(0.5f);
    World().SyncTransforms();
    // The largest scale factor counts for the whole sphere: 0.5 * 3 = 1.5, even along x where the
    // scale is 1.
    EXPECT_NEAR(sphere.GetBounds().extents.x, 1.5f, 1e-3);
    // Half the height would be 0.25; the cap radius of 0.5 wins.
    EXPECT_NEAR(capsule.GetBounds().extents.y, 0.5f, 1e-3);
}

// No sync or step stands between a switch and the next cast, so each change must count at once.
// Switching back on in between keeps the two causes apart.
TEST_F(ColliderTest, CollidersTakePartOnlyWhileActiveAndEnabled) {
    BoxCollider& box = Make<BoxCollider>("Box", {0, 0, 5});
    const Ray ray({0, 0, 0}, {0, 0, 1});
    RaycastHit hit;
    EXPECT_TRUE(World().Raycast(ray, hit));
    box.SetEnabled(false);
    EXPECT_FALSE(World().Raycast(ray, hit));
    box.SetEnabled(true);
    box.Owner().SetActive(false);
    EXPECT_FALSE(World().Raycast(ray, hit));
    box.Owner().SetActive(true);
    EXPECT_TRUE(World().Raycast(ray, hit));
    // The box reference dangles from here on, so only the world is asked afterwards.
    SceneObject::DestroyImmediate(&box.Owner());
    EXPECT_FALSE(World().Raycast(ray, hit));
    EXPECT_EQ(World().ColliderCount(), 0u);
}

}  // namespace
