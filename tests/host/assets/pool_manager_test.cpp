// Object pools over a real catalogue: the preloaded copies, taking and returning, the stack order, errors,
// template components, cleanup and preloading again.
#include "host/assets/pool_manager.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/content/content_catalog.h"
#include "engine/core/world.h"
#include "tests/host/assets/asset_test_support.h"
#include "tests/host/lifecycle_support/log_capture.h"

namespace {

using assets_test::ContentFolder;
using assets_test::PumpUntil;
using assets_test::Rule;
using engine::ObjectRef;
using engine::SceneObject;
using engine::Vector3;
using Managers::PoolManager;

// Its described namespace and name form "Test.Armor", the type text in kEnemy; the field name
// "value" must match that JSON as well.
class Armor : public engine::Component {
public:
    static void Describe(engine::ClassBuilder<Armor>& c) {
        c.Name("Armor").Namespace("Test").Base<engine::Component>().Field("value", &Armor::value);
    }
    const engine::ClassDescription& Class() const override { return engine::ClassOf<Armor>(); }
    int64_t value = 0;
};

// On none of the templates here, so asking Enemy for it shows what a known but absent component
// gives.
class Wheel : public engine::Component {
public:
    static void Describe(engine::ClassBuilder<Wheel>& c) {
        c.Name("Wheel").Namespace("Test").Base<engine::Component>();
    }
    const engine::ClassDescription& Class() const override { return engine::ClassOf<Wheel>(); }
};

// The root's name differs from the key "Enemy", which comes from the file's stem. That lets the
// tests tell a preloaded copy, renamed to its key, from a grown one, which stays EnemyRoot.
const char* kEnemy =
    R"({"name":"EnemyRoot","transform":{"localPosition":[0,1,0]},
        "components":[{"type":"Test.Armor","fields":{"value":3}}]})";

// Enemy and Bullet are pooled; Hud is a template that is not.
std::string PoolManifest(const std::string& enemyGroup = "pool") {
    // Enemy sits alone in its group, so a test can rename that group and delete its built files
    // without touching Bullet.
    return assets_test::Manifest({{enemyGroup, {Rule("pool/Enemy.json", "template", {"prefab", "pool-asset"})}},
                                  {"more",
                                   {Rule("more/Bullet.json", "template", {"prefab", "pool-asset"}),
                                    Rule("more/Hud.json", "template", {"prefab", "preload"})}}});
}
std::vector<assets_test::SourceFile> PoolFiles() {
    return {{"pool/Enemy.json", kEnemy}, {"more/Bullet.json", R"({"name":"BulletRoot"})"}, {"more/Hud.json", "{}"}};
}

// Turns a throw into its text. A call that returns gives "no error", so a missing exception shows
// up as a plain text mismatch.
std::string ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

class PoolManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Called for their effect, the results being unused: both classes are described before a
        // template or a lookup names them by text.
        engine::ClassOf<Armor>();
        engine::ClassOf<Wheel>();
        ComponentSingletonBase<PoolManager>::ResetShutdownForTests();
        pools = SceneObject::Create("Managers")->AddComponent<PoolManager>();
    }
    void TearDown() override {
        // Pools must give back their handles while the catalogue still exists, so this comes
        // before the members are destroyed. A test that never called Use has no catalogue and
        // skips it.
        if (content) pools->Cleanup();
    }

    void Use(std::function<void(const std::filesystem::path&)> afterBuild = {},
             const std::string& enemyGroup = "pool") {
        content = std::make_unique<ContentFolder>(engine, PoolManifest(enemyGroup), PoolFiles(), afterBuild);
    }
    std::string Preload() {
        auto result = assets_test::Run(pools->Preload());
        // A preload that never ends is reported here; the error text alone would look like
        // success, since it is still empty.
        EXPECT_TRUE(PumpUntil(engine, [&] { return result->done; }));
        return result->error;
    }
    // Throws std::out_of_range for a key without a pool, which fails the test instead of adding an
    // entry as operator[] would.
    PoolManager::Pooler& Pool(const std::string& key) { return *pools->objectPools.at(key); }
    SceneObject* Take(const std::string& key, Vector3 at = {}) { return pools->GetInstantiatedPoolAsset(key, at); }
    engine::content::ContentCatalog& Catalog() { return content->Catalog(); }

    // Members are destroyed from the bottom up: the content folder with its catalogue goes before
    // the engine it was built on, and the log capture outlives both.
    lifecycle_support::LogCapture log;
    engine::Engine engine;
    std::unique_ptr<ContentFolder> content;
    PoolManager* pools = nullptr;
};

// Enemy and Bullet come from different groups, so the two pools also show that the load goes by
// label across groups.
TEST_F(PoolManagerTest, PreloadMakesOneIdleCopyOfEachPooledTemplateUnderAPersistentRoot) {
    Use();
    ASSERT_EQ(Preload(), "");

    SceneObject* root = pools->poolRoot.Get();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->Name(), "ObjectPool");
    EXPECT_EQ(root->GetScene(), &engine.Scenes().PersistentScene());
    ASSERT_EQ(pools->objectPools.size(), 2u);
    EXPECT_TRUE(pools->objectPools.contains("Enemy"));
    EXPECT_TRUE(pools->objectPools.contains("Bullet"));
    EXPECT_EQ(root->GetTransform().ChildCount(), 2u);
    for (const char* key : {"Enemy", "Bullet"}) {
        ASSERT_EQ(Pool(key).freeInstances.size(), 1u) << key;
        SceneObject* idle = Pool(key).freeInstances[0].Get();
        ASSERT_NE(idle, nullptr);
        EXPECT_EQ(idle->Name(), key) << "named exactly like its template";
        EXPECT_FALSE(idle->ActiveSelf());
        EXPECT_EQ(idle->GetTransform().Parent(), &root->GetTransform());
        EXPECT_FALSE(pools->IsObjectInPool(idle)) << "idle copies are not handed out";
    }
    // Hud shares the "prefab" label with the pooled templates, so a count of 0 shows that this
    // label alone does not get a template loaded.
    EXPECT_EQ(Catalog().ReferenceCount("Hud"), 0) << "not pooled";
}

// Preload leaves one idle Enemy. The first take uses it up and the second has to grow the pool.
TEST_F(PoolManagerTest, EmptyPoolsGrowAndTheLastReturnedCopyComesBackFirst) {
    Use();
    ASSERT_EQ(Preload(), "");
    SceneObject* preloaded = Pool("Enemy").freeInstances[0].Get();

    SceneObject* first = Take("Enemy", {1, 2, 3});
    EXPECT_EQ(first, preloaded);
    EXPECT_TRUE(first->ActiveSelf());
    EXPECT_LT(Vector3::Distance(first->GetTransform().Position(), {1, 2, 3}), 1e-5f);
    EXPECT_TRUE(pools->IsObjectInPool(first));

    SceneObject* second = Take("Enemy", {4, 5, 6});
    EXPECT_NE(second, first) << "an empty pool makes a new copy";
    EXPECT_EQ(second->Name(), "EnemyRoot") << "a grown copy keeps the engine's copy name";
    EXPECT_EQ(second->GetTransform().Parent(), &pools->poolRoot->GetTransform());
    EXPECT_LT(Vector3::Distance(second->GetTransform().Position(), {4, 5, 6}), 1e-5f);
    ASSERT_NE(second->GetComponent<Armor>(), nullptr);
    EXPECT_EQ(second->GetComponent<Armor>()->value, 3);

    // The return order sets up the stack check: the free list becomes first, second, so the next
    // takes give second and then first.
    pools->FreeInstantiateAsset(first);
    pools->FreeInstantiateAsset(second);
    EXPECT_FALSE(first->ActiveSelf());
    EXPECT_FALSE(pools->IsObjectInPool(second));
    EXPECT_EQ(Pool("Enemy").freeInstances.size(), 2u);
    EXPECT_EQ(Take("Enemy"), second) << "last returned, first out";
    EXPECT_EQ(Take("Enemy"), first);
    EXPECT_EQ(Pool("Enemy").freeInstances.size(), 0u);
}

TEST_F(PoolManagerTest, BadKeysAndBadReturnsRaiseFixedTextsAndChangeNothing) {
    Use();
    EXPECT_EQ(ErrorOf([&] { Take("Enemy"); }), "Invalid Search Key: Enemy") << "before Preload";
    ASSERT_EQ(Preload(), "");

    // Taken and returned once, so the object is a real pool copy with no record of being out.
    // Accepting it again would list it twice and hand one object to two users.
    SceneObject* taken = Take("Enemy");
    pools->FreeInstantiateAsset(taken);
    SceneObject* foreign = SceneObject::Create("Foreign");
    const struct {
        std::function<void()> call;
        std::string error;
    } cases[] = {
        {[&] { Take("Nope"); }, "Invalid Search Key: Nope"},
        {[&] { pools->GetUnInstantiatedComponent<Armor>("Nope"); }, "Invalid Search Key: Nope"},
        {[&] { pools->FreeInstantiateAsset(taken); }, "No Pooler Record Found for the GameObject: Enemy"},
        {[&] { pools->FreeInstantiateAsset(foreign); }, "No Pooler Record Found for the GameObject: Foreign"},
    };
    // After each refused call the free list must still hold its single copy and the map of
    // handed-out objects must be empty, so a failure leaves no half-made record.
    for (const auto& c : cases) {
        EXPECT_EQ(ErrorOf(c.call), c.error);
        EXPECT_EQ(Pool("Enemy").freeInstances.size(), 1u) << c.error;
        EXPECT_TRUE(pools->instantiatedObject2PoolerMapping.empty()) << c.error;
    }
    EXPECT_EQ(foreign->GetTransform().Parent(), nullptr);
}

TEST_F(PoolManagerTest, TemplateComponentsAreReadAndChangedWithoutMakingACopy) {
    Use();
    ASSERT_EQ(Preload(), "");
    // Baseline count: the component lookup that follows must not add an object to the world.
    const size_t objects = engine::World::Instance().ObjectCount();

    Armor* armor = pools->GetUnInstantiatedComponent<Armor>("Enemy");
    ASSERT_NE(armor, nullptr);
    EXPECT_EQ(&armor->Owner(), &Pool("Enemy").Origin()->Root()) << "the template's own component";
    EXPECT_EQ(engine::World::Instance().ObjectCount(), objects);
    EXPECT_EQ(pools->GetUnInstantiatedComponent<Wheel>("Enemy"), nullptr);
    EXPECT_EQ(pools->GetUnInstantiatedComponentOfClass("Enemy", "Test.Armor"), armor) << "the scripts' form";
    EXPECT_EQ(pools->GetUnInstantiatedComponentOfClass("Enemy", "Test.Wheel"), nullptr);

    armor->value = 9;
    // Uses up the idle copy, so the next take has to copy the template as it is now, with 9 in
    // place of 3.
    Take("Enemy");  // the copy made at preload, before the change
    EXPECT_EQ(Take("Enemy")->GetComponent<Armor>()->value, 9) << "copies made afterwards carry the change";
}

TEST_F(PoolManagerTest, CleanupTakesTheRootWithItAndLeavesMovedCopies) {
    Use();
    ASSERT_EQ(Preload(), "");
    ObjectRef<SceneObject> oldRoot(pools->poolRoot.Get());
    // The id is saved now because the old root cannot be asked for it once Cleanup has destroyed
    // it.
    const uint64_t oldRootId = oldRoot->InstanceId();
    ObjectRef<SceneObject> idle(Pool("Bullet").freeInstances[0].Get());
    // Gets the preloaded copy; the later take grows a second one, so one stays under the root and
    // the other is moved out.
    ObjectRef<SceneObject> leftUnderRoot(Take("Enemy"));
    SceneObject* elsewhere = SceneObject::Create("Elsewhere");
    ObjectRef<SceneObject> moved(Take("Enemy"));
    moved->GetTransform().SetParent(&elsewhere->GetTransform());

    pools->Cleanup();
    // One frame is stepped before the references are tested, so destruction that waits for the
    // frame has been carried out.
    engine.Step(1.0 / 60.0);
    EXPECT_FALSE(oldRoot);
    EXPECT_FALSE(idle);
    EXPECT_FALSE(leftUnderRoot);
    ASSERT_TRUE(moved) << "a copy moved away from the root survives as a plain object";
    EXPECT_FALSE(pools->IsObjectInPool(moved.Get()));
    EXPECT_TRUE(pools->objectPools.empty());
    EXPECT_EQ(Catalog().LoadedAssetCount(), 0u) << "the bulk load was given back";
    EXPECT_EQ(ErrorOf([&] { Take("Enemy"); }), "Invalid Search Key: Enemy");

    ASSERT_EQ(Preload(), "");
    ASSERT_TRUE(pools->poolRoot);
    // Compared by identity: the allocator may well hand the new root the old one's address.
    EXPECT_NE(pools->poolRoot->InstanceId(), oldRootId);
    EXPECT_EQ(Pool("Enemy").freeInstances.size(), 1u);
}

// The failure stays inside Preload: the error is empty and the root exists, but it has no
// children.
TEST_F(PoolManagerTest, FailedBulkLoadMakesNoPoolsButIsStillGivenBack) {
    // Enemy's bundle is gone after the build: Bullet loads, Enemy does not, so the bulk load fails.
    Use(
        [](const std::filesystem::path& out) {
            // Built files carry their group's name before an underscore, so this prefix hits the
            // "broken" group and leaves "more" alone.
            for (auto& f : std::filesystem::directory_iterator(out))
                if (f.path().filename().string().starts_with("broken_")) std::filesystem::remove(f.path());
        },
        "broken");
    EXPECT_EQ(Preload(), "");
    EXPECT_TRUE(pools->objectPools.empty());
    ASSERT_TRUE(pools->poolRoot);
    EXPECT_EQ(pools->poolRoot->GetTransform().ChildCount(), 0u);
    // Bullet did load and stays referenced through the failed operation, so Cleanup has to release
    // failed handles as well or the asset would stay loaded.
    EXPECT_EQ(Catalog().ReferenceCount("Bullet"), 1) << "held by the kept handle";

    pools->Cleanup();
    EXPECT_EQ(Catalog().LoadedAssetCount(), 0u);
}

}  // namespace
