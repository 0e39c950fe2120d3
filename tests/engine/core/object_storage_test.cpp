// The storage under scene objects: liveness cells reused by later objects, pooled blocks that cross
// threads, and the world's store after a teardown leaves holes in it.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/object_pool.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"

using namespace engine;

namespace {

class Marker : public Component {
public:
    static void Describe(ClassBuilder<Marker>& c) { c.Name("StorageMarker").Base<Component>(); }
    const ClassDescription& Class() const override { return ClassOf<Marker>(); }
};

class ObjectStorageTest : public ::testing::Test {
protected:
    void TearDown() override { World::Instance().Reset(); }
    Engine engine;
};

TEST_F(ObjectStorageTest, ReferencesToADeadObjectStayDeadWhenLaterObjectsTakeItsCell) {
    SceneObject* gone = SceneObject::Create("gone");
    ObjectRef<SceneObject> object(gone);
    ObjectRef<Component> component(gone->AddComponent<Marker>());
    const Liveness token = gone->AliveToken();
    SceneObject::DestroyImmediate(gone);
    ASSERT_FALSE(object);
    ASSERT_FALSE(component);

    // Enough objects to take every free cell, the dead ones included, several times over.
    std::vector<ObjectRef<SceneObject>> later;
    for (int round = 0; round < 3; ++round) {
        std::vector<SceneObject*> made;
        for (int i = 0; i < 2000; ++i) made.push_back(SceneObject::Create("later"));
        for (SceneObject* o : made) later.emplace_back(o);
        EXPECT_FALSE(object) << "round " << round;
        EXPECT_FALSE(component) << "round " << round;
        EXPECT_FALSE(token.Alive());
        for (SceneObject* o : made) SceneObject::Destroy(o);
        engine.Step(1.0 / 60.0);
    }
    for (const auto& ref : later) EXPECT_FALSE(ref);
    EXPECT_TRUE(Liveness().Empty());
    EXPECT_FALSE(Liveness().Alive());
}

TEST_F(ObjectStorageTest, BlocksAndAssetsMadeOnAnotherThreadAreFreedHereAndNeverHandedOutTwice) {
    constexpr size_t kSize = 48;
    std::vector<void*> blocks;
    std::vector<std::shared_ptr<Asset>> assets;
    std::vector<ObjectRef<Asset>> assetRefs;
    // The worker ends before the main thread goes on: objects are made on one thread at a time.
    std::thread worker([&] {
        for (int i = 0; i < 3000; ++i) blocks.push_back(PoolAllocate(kSize));
        for (int i = 0; i < 700; ++i) assets.push_back(std::make_shared<Asset>("a"));
    });
    worker.join();
    for (const auto& a : assets) assetRefs.emplace_back(a.get());
    for (void* b : blocks) PoolFree(b, kSize);
    assets.clear();
    for (const auto& ref : assetRefs) EXPECT_FALSE(ref);

    // What came back (from this thread's frees and the ended worker's caches) is handed out once each.
    std::set<uintptr_t> seen;
    std::vector<void*> again;
    for (int i = 0; i < 8000; ++i) {
        void* b = PoolAllocate(kSize);
        EXPECT_TRUE(seen.insert(reinterpret_cast<uintptr_t>(b)).second) << "block handed out twice";
        again.push_back(b);
    }
    for (void* b : again) PoolFree(b, kSize);

    std::vector<std::shared_ptr<Asset>> fresh;
    for (int i = 0; i < 2000; ++i) fresh.push_back(std::make_shared<Asset>("b"));
    for (const auto& a : fresh) EXPECT_TRUE(a->IsAlive());
    for (const auto& ref : assetRefs) EXPECT_FALSE(ref);
}

TEST_F(ObjectStorageTest, TheStoreCountsAndKeepsTheObjectsLeftAfterATeardown) {
    const size_t before = World::Instance().ObjectCount();
    std::vector<SceneObject*> made;
    for (int i = 0; i < 100; ++i) made.push_back(SceneObject::Create("o" + std::to_string(i)));
    for (int i = 0; i < 100; ++i)
        if (i % 10 != 0) SceneObject::Destroy(made[static_cast<size_t>(i)]);
    engine.Step(1.0 / 60.0);
    EXPECT_EQ(World::Instance().ObjectCount(), before + 10);
    for (int i = 0; i < 100; i += 10) {
        SceneObject* found = SceneObject::Find("o" + std::to_string(i));
        ASSERT_EQ(found, made[static_cast<size_t>(i)]);
        // Each survivor can still be destroyed on its own after the store was squeezed.
        SceneObject::DestroyImmediate(found);
    }
    EXPECT_EQ(World::Instance().ObjectCount(), before);
    SceneObject* next = SceneObject::Create("next");
    EXPECT_EQ(World::Instance().ObjectCount(), before + 1);
    EXPECT_EQ(SceneObject::Find("next"), next);
}

}  // namespace
