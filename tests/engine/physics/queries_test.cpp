// Ray casts and overlaps: the nearest hit with its point, normal and distance; layers, triggers, reach.
#include <gtest/gtest.h>

#include "physics_fixture.h"

using namespace engine;
using namespace engine::physics;
using engine::physics::testing::PhysicsTest;

namespace {

class QueryTest : public PhysicsTest {};

// Compares component by component within 0.002, and the label tells which check failed. A failure
// is recorded without ending the calling test.
void ExpectNear(Vector3 a, Vector3 b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 2e-3) << what;
    EXPECT_NEAR(a.y, b.y, 2e-3) << what;
    EXPECT_NEAR(a.z, b.z, 2e-3) << what;
}

TEST_F(QueryTest, RaycastReportsTheNearestEntryOfEachShape) {
    struct Case {
        const char* what;
        float distance;
        Vector3 normal;
    };
    // Made before the nearer box, so a cast that returned the first collider it met would fail
    // here.
    Make<BoxCollider>("Far box", {0, 0, 20});
    BoxCollider& nearBox = Make<BoxCollider>("Box", {0, 0, 10});
    nearBox.SetSize({2, 2, 2});
    RaycastHit hit;
    ASSERT_TRUE(World().Raycast(Ray({0, 0, 0}, {0, 0, 1}), hit));
    EXPECT_EQ(hit.collider, &nearBox);
    // A box 2 deep centred at z = 10 has its front face at 10 - 1 = 9. The normal points back
    // towards the ray's origin.
    EXPECT_NEAR(hit.distance, 9, 2e-3);
    ExpectNear(hit.point, {0, 0, 9}, "box point");
    ExpectNear(hit.normal, {0, 0, -1}, "box normal");

    SphereCollider& sphere = Make<SphereCollider>("Sphere", {5, 0, 0});
    sphere.SetRadius(1);
    ASSERT_TRUE(World().Raycast(Ray({0, 0, 0}, {1, 0, 0}), hit));
    EXPECT_EQ(hit.collider, &sphere);
    // Centre at 5 less radius 1 gives 4.
    EXPECT_NEAR(hit.distance, 4, 2e-3);
    ExpectNear(hit.normal, {-1, 0, 0}, "sphere normal");

    // A standing capsule seen from above: its top cap.
    CapsuleCollider& capsule = Make<CapsuleCollider>("Capsule", {0, 0, -10});
    ASSERT_TRUE(World().Raycast(Ray({0, 10, -10}, {0, -1, 0}), hit));
    EXPECT_EQ(hit.collider, &capsule);
    // The ray starts at y = 10 and travels 9, which puts the top of the cap at y = 1.
    EXPECT_NEAR(hit.distance, 9, 2e-3);
    ExpectNear(hit.normal, {0, 1, 0}, "capsule normal");
}

// Two colliders lie on one ray, the trigger zone in front of the solid wall. Each cast changes one
// filter, so the collider that comes back shows which rule applied.
TEST_F(QueryTest, RaycastFiltersByReachLayerTriggerAndStartInside) {
    BoxCollider& wall = Make<BoxCollider>("Wall", {0, 0, 10}, false, 8);
    BoxCollider& zone = Make<BoxCollider>("Zone", {0, 0, 5}, true);
    const Ray ray({0, 0, 0}, {0, 0, 1});
    RaycastHit hit;
    ASSERT_TRUE(World().Raycast(ray, hit));
    // With the default arguments a trigger counts as a hit.
    EXPECT_EQ(hit.collider, &zone);
    // The last argument leaves triggers out, so the ray passes through the zone.
    ASSERT_TRUE(World().Raycast(ray, hit, PhysicsWorld::kInfinity, PhysicsWorld::kDefaultRaycastLayers, false));
    EXPECT_EQ(hit.collider, &wall);
    // The wall is 1 deep around z = 10, so its face is at 9.5, beyond a reach of 9.
    EXPECT_FALSE(World().Raycast(ray, hit, 9.0f, PhysicsWorld::kDefaultRaycastLayers, false)) << "short of the wall";
    // The mask has one bit per layer, and clearing bit 8 hides the wall.
    EXPECT_FALSE(World().Raycast(ray, hit, PhysicsWorld::kInfinity, ~(1 << 8), false)) << "wall layer masked out";
    EXPECT_FALSE(World().Raycast(ray, hit, 0.0f)) << "no reach";
    // Layer 2 is left out of the default mask.
    zone.Owner().SetLayer(2);
    // Triggers are included again here, so it is the layer alone that hides the zone.
    ASSERT_TRUE(World().Raycast(ray, hit));
    EXPECT_EQ(hit.collider, &wall);
    // From inside the wall, the wall is not hit.
    EXPECT_FALSE(World().Raycast(Ray({0, 0, 10}, {0, 0, 1}), hit));
    // A far hit keeps its precision.
    BoxCollider& far = Make<BoxCollider>("Far", {0, 0, 5000}, false, 9);
    // A mask with just bit 9 set skips the wall and the zone, which lie on the same line.
    ASSERT_TRUE(World().Raycast(ray, hit, PhysicsWorld::kInfinity, 1 << 9));
    EXPECT_EQ(hit.collider, &far);
    // The face is at 5000 - 0.5.
    EXPECT_NEAR(hit.distance, 4999.5f, 0.01f);
}

TEST_F(QueryTest, QueriesSeeTheLastPlacementUntilSynced) {
    BoxCollider& box = Make<BoxCollider>("Box", {0, 0, 5});
    // This changes the transform but not the placement that queries use, which was taken when the
    // box was made.
    box.GetTransform().SetPosition({100, 0, 5});
    const Ray ray({0, 0, 0}, {0, 0, 1});
    RaycastHit hit;
    EXPECT_TRUE(World().Raycast(ray, hit)) << "still where the last placement put it";
    World().SyncTransforms();
    EXPECT_FALSE(World().Raycast(ray, hit));
    // A size given by a setter counts at once, without a sync.
    box.GetTransform().SetPosition({0, 0, 5});
    World().SyncTransforms();
    box.SetSize({1, 1, 6});
    ASSERT_TRUE(World().Raycast(ray, hit));
    // With size 6 along z around z = 5 the box spans 2 to 8, so the ray enters at 2.
    EXPECT_NEAR(hit.distance, 2, 2e-3);
}

// The boxes are made at 3, 9 and 6, so creation order differs from the order by distance that the
// result must have.
TEST_F(QueryTest, RaycastAllGivesEveryHitNearestFirst) {
    BoxCollider& a = Make<BoxCollider>("A", {0, 0, 3});
    BoxCollider& b = Make<BoxCollider>("B", {0, 0, 9});
    BoxCollider& c = Make<BoxCollider>("C", {0, 0, 6});
    Make<BoxCollider>("Aside", {5, 0, 6});
    auto hits = World().RaycastAll(Ray({0, 0, 0}, {0, 0, 1}));
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0].collider, &a);
    EXPECT_EQ(hits[1].collider, &c);
    EXPECT_EQ(hits[2].collider, &b);
}

TEST_F(QueryTest, OverlapsFindTouchingAndEnclosedColliders) {
    BoxCollider& near = Make<BoxCollider>("Near", {1.15f, 0, 0});  // reaches to 0.65
    SphereCollider& inside = Make<SphereCollider>("Inside", {0, 0, 0});
    // Lies wholly within the query sphere without touching its surface, so a test of surfaces
    // alone would miss it.
    inside.SetRadius(0.1f);
    Make<BoxCollider>("Far", {5, 0, 0});
    BoxCollider& masked = Make<BoxCollider>("Masked", {0, 0.5f, 0}, false, 3);
    auto found = World().OverlapSphere({0, 0, 0}, 1.0f, ~(1 << 3));
    ASSERT_EQ(found.size(), 2u);
    // The expected order is not by nearness: Inside sits at the query's centre and still comes
    // second, as it was made second.
    EXPECT_EQ(found[0], &near);
    EXPECT_EQ(found[1], &inside);
    // Without the mask the collider on layer 3 is found as well.
    EXPECT_EQ(World().OverlapSphere({0, 0, 0}, 1.0f).size(), 3u);
    // A box turned 45 degrees reaches further along its diagonal.
    auto turned = World().OverlapBox({0, 0, 0}, {0.5f, 0.5f, 0.5f}, Quaternion::Euler(0, 0, 45), 1 << 0);
    // The half diagonal is 0.5 * 1.414 = 0.707, which passes the 0.65 where Near begins. Unturned,
    // the box would end at 0.5.
    EXPECT_EQ(turned.size(), 2u);
    auto straight = World().OverlapBox({-0.2f, 0, 0}, {0.5f, 0.5f, 0.5f}, Quaternion::identity, 1 << 0);
    // This box ends at x = -0.2 + 0.5 = 0.3, short of Near.
    ASSERT_EQ(straight.size(), 1u);
    EXPECT_EQ(straight[0], &inside);
    (void)masked;
}

}  // namespace
