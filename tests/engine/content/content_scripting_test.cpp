// The content catalogue as scripts use it: a load and an instantiation waited on by a script routine,
// released by the script, and the catalogue's counts back where they started.
#include <gtest/gtest.h>

#include "engine/content/content_catalog.h"
#include "engine/content/content_scripting.h"
#include "engine/content/text_asset.h"
#include "engine/core/core_classes.h"
#include "engine/core/scene_object.h"
#include "engine/script/script_routine.h"
#include "engine/script/script_runtime.h"
#include "tests/engine/content/content_test_support.h"

namespace {

using namespace content_test;
using engine::content::ContentCatalog;
using engine::content::ContentScripting;

// The {stem} address is the file name without folder or extension, so lua/Main.lua is loaded as
// "Main" and ui/Panel.json as "Panel", the two addresses the script uses.
const char* kManifest = R"({"buildTarget":"Android","groups":[
  {"name":"lua","entries":[{"path":"lua/*.lua","type":"text","labels":["lua"],"address":"{stem}"}]},
  {"name":"ui","entries":[{"path":"ui/*.json","type":"template","labels":["prefab"],"address":"{stem}"}]}]})";

// Opens a freshly built catalogue for each test and hands it to the script side through a static
// pointer. Members are destroyed in reverse order: the runtime first, then the catalogue, then the
// engine it was built on, and the folder with the cache last.
class ContentScriptingTest : public ::testing::Test {
protected:
    void SetUp() override {
        BuildContentFolder(dir / "src", dir / "builtin", kManifest,
                           {{"lua/Main.lua", "return 42"},
                            {"ui/Panel.json", R"({"name":"Panel","children":[{"name":"Label"}]})"}});
        catalog = std::make_unique<ContentCatalog>(engine);
        // The span does not own its bytes, so the loader copies them into a vector that the asset
        // keeps.
        catalog->RegisterLoader("text", [](std::span<const std::byte> bytes, const engine::content::CatalogEntry& e,
                                           engine::content::LoadContext&) -> std::shared_ptr<engine::Asset> {
            return std::make_shared<engine::content::TextAsset>(e.address,
                                                                std::vector<std::byte>(bytes.begin(), bytes.end()));
        });
        engine::content::ContentCatalogOptions options;
        options.builtInDir = dir / "builtin";
        options.cacheDir = dir / "cache";
        // Initialize only starts the work; the operation finishes while the engine is stepped. A
        // fatal failure here makes gtest skip the test body.
        auto init = catalog->Initialize(options);
        ASSERT_TRUE(PumpUntil(engine, [&] { return init->IsDone(); }));
        ASSERT_TRUE(init->Succeeded()) << init->Error();
        catalog->Release(init);
        ContentScripting::SetCatalog(catalog.get());
        engine::RegisterCoreClasses();
        engine::content::RegisterContentClasses();
        runtime.RegisterAllClasses();
    }
    // Runs before the members are destroyed, so the static pointer never outlives the catalogue.
    void TearDown() override { ContentScripting::SetCatalog(nullptr); }

    TempDir dir;
    engine::Engine engine;
    std::unique_ptr<ContentCatalog> catalog;
    engine::script::ScriptRuntime runtime;
};

// The script reports through three globals: loaded, released and failure. The pcall turns any
// error inside the routine into failure plus released = false, so the wait below ends at once
// instead of running to its 30 second limit.
TEST_F(ContentScriptingTest, ScriptsLoadInstantiateAndReleaseByAddress) {
    auto* parent = engine::SceneObject::Create("Windows");
    runtime.SetGlobal("parent", &parent->GetTransform());
    auto body = runtime.DoString(R"(
return function() local ok, e = pcall(function()
    local C = Engine.Content
    local load = C.LoadAssetAsync("Main")
    assert(not load.isDone and load.asset == nil)
    coroutine.yield(load)
    local missing = C.LoadAssetAsync("Nowhere")
    coroutine.yield(missing)
    local made = C.InstantiateAsync("Panel", parent)
    coroutine.yield(made)
    loaded = {load.succeeded, load.asset ~= nil, missing.succeeded, missing.error ~= "",
              made.succeeded, made.instance and made.instance.transform.parent == parent,
              made.instance and made.instance.transform:Find("Label") ~= nil, load.instance == nil}
    C.Release(load)
    C.Release(missing)
    released = C.ReleaseInstance(made.instance)
    C.Release(made)
end) if not ok then failure = tostring(e) released = false end end
)");
    auto* host = engine::SceneObject::Create("host")->AddComponent<engine::Component>();
    host->StartRoutine(engine::script::RunCoroutine(body.at(0)));
    // No yield follows the assignment of released, so C.Release(made) has run as well by the time
    // the pump looks.
    ASSERT_TRUE(PumpUntil(engine, [&] { return !runtime.GetGlobal("released").IsNil(); }));
    // Checked before loaded is read, because after an error that table may not exist. The streamed
    // text is evaluated only when the assertion fails.
    ASSERT_TRUE(runtime.GetGlobal("failure").IsNil()) << runtime.GetGlobal("failure").AsString();
    // The explicit bounds matter: a failed instantiation puts nil in the table, which leaves its
    // length undefined, while 1 to 8 still yields eight values.
    auto r = runtime.DoString("return table.unpack(loaded, 1, 8)");
    ASSERT_EQ(r.size(), 8u);
    EXPECT_TRUE(r[0].AsBool());
    EXPECT_TRUE(r[1].AsBool());
    // Waiting on an unknown address resumes the routine normally; the failure shows in succeeded
    // and error, not as a raised error.
    EXPECT_FALSE(r[2].AsBool());
    EXPECT_TRUE(r[3].AsBool());
    EXPECT_TRUE(r[4].AsBool());
    EXPECT_TRUE(r[5].AsBool());
    EXPECT_TRUE(r[6].AsBool());
    EXPECT_TRUE(r[7].AsBool());
    EXPECT_TRUE(runtime.GetGlobal("released").AsBool());
    engine.Step(1.0 / 60);
    EXPECT_EQ(catalog->ReferenceCount("Main"), 0);
    EXPECT_EQ(catalog->TrackedInstanceCount(), 0u);
    EXPECT_EQ(parent->GetTransform().ChildCount(), 0u);
}

// SetUp has opened a catalogue, so the test takes it away again. The error comes from the call
// itself, before there is an operation to wait on, and reaches C++ as a ScriptError.
TEST_F(ContentScriptingTest, WithoutACatalogueOperationsRaise) {
    ContentScripting::SetCatalog(nullptr);
    try {
        runtime.DoString("Engine.Content.LoadAssetAsync('Main')");
        FAIL() << "no error";
    } catch (const engine::script::ScriptError& e) {
        EXPECT_NE(e.Message().find("Engine.Content.LoadAssetAsync: no content catalogue is open"), std::string::npos)
            << e.Message();
    }
}

}  // namespace
