// The resource service over a real catalogue: preloaded atlases and templates, the sprite cache, atlas
// requests, single loads and instances, release, cleanup and preloading again.
#include "host/assets/resource_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <span>

#include "engine/content/content_catalog.h"
#include "engine/content/text_asset.h"
#include "engine/core/world.h"
#include "host/boot/log_util.h"
#include "tests/host/assets/asset_test_support.h"
#include "tests/host/lifecycle_support/log_capture.h"

namespace {

using assets_test::AtlasFiles;
using assets_test::AtlasRule;
using assets_test::ContentFolder;
using assets_test::PumpUntil;
using assets_test::Rule;
using assets_test::SourceFile;
using engine::LogSeverity;
using engine::ObjectRef;
using engine::SceneObject;
using engine::Vector3;
using Managers::ResourceManager;

// The field is an integer on purpose: one test feeds it text to provoke a load error that names
// the field.
class Health : public engine::Component {
public:
    static void Describe(engine::ClassBuilder<Health>& c) {
        c.Name("Health").Namespace("Test").Base<engine::Component>().Field("hp", &Health::hp);
    }
    const engine::ClassDescription& Class() const override { return engine::ClassOf<Health>(); }
    int64_t hp = 0;
};

// The stored position (1,2,3) differs from the one the tests pass in, so a copy that ignored the
// requested placement would be noticed. The child lets them check that the hierarchy is copied
// too.
const char* kHud =
    R"({"name":"HudRoot","transform":{"localPosition":[1,2,3]},
        "components":[{"type":"Test.Health","fields":{"hp":5}}],"children":[{"name":"Bar"}]})";
// Placed at (0,5,0) so that a copy which keeps the template's own placement can be told from one
// put at the origin.
const char* kPanel = R"({"name":"PanelRoot","transform":{"localPosition":[0,5,0]}})";

// Joins the parts in order, which lets AtlasFiles results and literal lists be mixed in one
// argument.
std::vector<SourceFile> Concat(std::vector<std::vector<SourceFile>> parts) {
    std::vector<SourceFile> all;
    for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Two preloaded atlases, one atlas that is not preloaded, a loose sprite under the preload labels (not an
// atlas, so not preloaded as one), a preloaded template and one that is only loaded on request.
std::string StandardManifest() {
    // AtlasRule gives {path} addresses while the templates use the default {stem}: the Icons atlas
    // is at "atlases/Icons.json" but the Hud template is simply "Hud". The preload tests depend on
    // which entries carry both "preload" and a kind label.
    return assets_test::Manifest(
        {{"atlases",
          {AtlasRule("atlases", "Icons", {"preload", "sprite"}), AtlasRule("atlases", "Shop", {"preload", "sprite"}),
           AtlasRule("late", "Lazy", {"sprite"})}},
         {"ui",
          {Rule("prefabs/Hud.json", "template", {"preload", "prefab"}),
           Rule("prefabs/Panel.json", "template", {"prefab"}), Rule("sprites/*.png", "sprite", {"sprite"}, "{path}"),
           Rule("loose/*.png", "sprite", {"preload", "sprite"}, "{path}")}}});
}

// The paths have to match the rules in StandardManifest. Each atlas brings its own image, and the
// sprite names differ between atlases, so a sprite found shows which atlas it came from.
std::vector<SourceFile> StandardFiles() {
    return Concat({AtlasFiles("atlases", "Icons", {"star", "coin"}),
                   AtlasFiles("atlases", "Shop", {"gem"}),
                   AtlasFiles("late", "Lazy", {"zzz"}),
                   {{"prefabs/Hud.json", kHud},
                    {"prefabs/Panel.json", kPanel},
                    {"sprites/Single.png", assets_test::Png(3, 3)},
                    {"loose/Loose.png", assets_test::Png(1, 1)}}});
}

// The service is reached through a static Instance, unlike the fixture's own members, so whatever
// a test leaves in it would meet the next test.
class ResourceManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::ClassOf<Health>();
        // Lowered so that the preload's progress line is let through to the capture, where one
        // test looks for it.
        LogUtil::SetLevel(LogUtil::LogLevel::Debug);
    }
    void TearDown() override {
        // Runs while the fixture's catalogue is alive, since the service still holds load handles
        // from it. It also empties the service for the next test.
        Resources().Cleanup();
        LogUtil::SetLevel(LogUtil::LogLevel::Warning);
    }

    static ResourceManager& Resources() { return ResourceManager::Instance(); }

    void Use(const std::string& manifest, const std::vector<SourceFile>& files) {
        content = std::make_unique<ContentFolder>(engine, manifest, files);
    }
    // The preload's error text; empty when it ended normally.
    std::string Preload() {
        // The service returns a routine, which Run starts detached; its exception, if it throws
        // one, comes back as text and does not escape into the engine.
        auto result = assets_test::Run(Resources().Preload());
        EXPECT_TRUE(PumpUntil(engine, [&] { return result->done; }));
        return result->error;
    }
    template <class T>
    std::vector<std::string> Keys(const T& map) {
        // Keys keep the map's own iteration order and the tests compare whole lists, so both a
        // missing and an extra entry fail.
        std::vector<std::string> out;
        for (auto& [k, v] : map) out.push_back(k);
        return out;
    }
    engine::content::ContentCatalog& Catalog() { return content->Catalog(); }

    // Declared first and so destroyed last: the capture covers the life of the engine and the
    // catalogue.
    lifecycle_support::LogCapture log;
    engine::Engine engine;
    std::unique_ptr<ContentFolder> content;  // after the engine: the catalogue goes first
};

TEST_F(ResourceManagerTest, PreloadKeepsAtlasesAndTemplatesByName) {
    Use(StandardManifest(), StandardFiles());
    ASSERT_EQ(Preload(), "");

    // Loose carries the same two labels but is a plain sprite, and Lazy lacks "preload"; neither
    // may appear in this list.
    EXPECT_EQ(Keys(Resources().preloadedSpriteAtlas), (std::vector<std::string>{"Icons", "Shop"}));
    EXPECT_EQ(Keys(Resources().cachedSprites), (std::vector<std::string>{"Icons", "Shop"}));
    // Each preloaded atlas starts with an empty sprite cache of its own, which LoadSprite fills by
    // name on demand.
    for (auto& [name, sprites] : Resources().cachedSprites) EXPECT_TRUE(sprites.empty()) << name;
    EXPECT_EQ(Keys(Resources().preloadedTemplates), (std::vector<std::string>{"Hud"}));
    ASSERT_NE(Resources().GetAtlas("Icons"), nullptr);
    EXPECT_EQ(Resources().GetAtlas("Icons")->SpriteCount(), 2u);
    EXPECT_EQ(Resources().GetAtlas("Lazy"), nullptr) << "not labelled for preloading";
    // One handle for the atlas load and one for the template load, however many assets each
    // brought in.
    EXPECT_EQ(Resources().handles.size(), 2u);
    EXPECT_EQ(Catalog().ReferenceCount("Hud"), 1);

    auto debug = log.TextsOf(LogSeverity::Information);
    // The whole line is compared, colour markup included, so a change to the message's text must
    // be made here too.
    EXPECT_NE(std::find(debug.begin(), debug.end(), "<color=white>InternalPreloadSprite Done</color>"), debug.end());
}

TEST_F(ResourceManagerTest, LoadSpriteTakesEachNameFromItsAtlasOnce) {
    Use(StandardManifest(), StandardFiles());
    ASSERT_EQ(Preload(), "");
    // Counted after the preload, so the final check covers only what the LoadSprite calls log.
    const size_t logged = log.Lines().size();

    auto star = Resources().LoadSprite("Icons", "star");
    ASSERT_NE(star, nullptr);
    // Compared by pointer: the cache must hand out the atlas's own sprite and not a copy.
    EXPECT_EQ(star, Resources().GetAtlas("Icons")->GetSprite("star"));
    EXPECT_EQ(Resources().LoadSprite("Icons", "star"), star) << "the same sprite object every time";

    // A miss is remembered too: later calls answer from the cache, not from the atlas.
    EXPECT_EQ(Resources().LoadSprite("Icons", "nope"), nullptr);
    // Taken by reference, so it also shows the effect of the later call. It ends with two entries,
    // the hit "star" and the remembered null for "nope".
    auto& icons = Resources().cachedSprites.at("Icons");
    ASSERT_TRUE(icons.contains("nope"));
    EXPECT_EQ(icons.at("nope"), nullptr);
    EXPECT_EQ(Resources().LoadSprite("Icons", "nope"), nullptr);
    EXPECT_EQ(icons.size(), 2u);

    EXPECT_EQ(Resources().LoadSprite("Lazy", "zzz"), nullptr) << "an atlas that was not preloaded";
    // An unknown atlas must leave no cache entry behind; misses are remembered only within atlases
    // that were preloaded.
    EXPECT_FALSE(Resources().cachedSprites.contains("Lazy"));
    // The atlas warns once about the sprite it lacks; nothing else logs.
    ASSERT_EQ(log.Lines().size(), logged + 1);
    // The second request for "nope" adds no line because it never reaches the atlas, which is what
    // the exact count of one proves.
    EXPECT_EQ(log.Lines().back().severity, LogSeverity::Warning);
    EXPECT_NE(log.Lines().back().text.find("has no sprite 'nope'"), std::string::npos) << log.Lines().back().text;
}

TEST_F(ResourceManagerTest, DuplicateAtlasNameStopsThePreloadAndKeepsTheFirst) {
    // Two atlases share the name Icons in different folders. Their path addresses differ, so the
    // content builds and the clash appears only when the service files them by name.
    Use(assets_test::Manifest({{"atlases",
                                {AtlasRule("atlases", "Icons", {"preload", "sprite"}),
                                 AtlasRule("more", "Icons", {"preload", "sprite"})}},
                               {"ui", {Rule("prefabs/Hud.json", "template", {"preload", "prefab"})}}}),
        Concat({AtlasFiles("atlases", "Icons", {"star", "coin"}),
                AtlasFiles("more", "Icons", {"other"}),
                {{"prefabs/Hud.json", kHud}}}));

    EXPECT_EQ(Preload(), "Duplicated Sprite Atlas Name");
    ASSERT_NE(Resources().GetAtlas("Icons"), nullptr);
    // "star" is only in the atlas under "atlases", which sorts before "more"; the other one holds
    // just "other". Finding it identifies the atlas that was kept.
    EXPECT_NE(Resources().GetAtlas("Icons")->GetSprite("star"), nullptr) << "the first in address order stays";
    EXPECT_TRUE(Resources().handles.empty()) << "the failed bulk load is not kept";
    // Hud is preloadable in this manifest, so an empty map shows that the error ended the routine
    // before its template step.
    EXPECT_TRUE(Resources().preloadedTemplates.empty()) << "the template preload never ran";
}

// Covers two kinds of nothing: labels that match no entry, and a match whose files cannot be read.
// Neither makes Preload throw.
TEST_F(ResourceManagerTest, FailedBulkLoadsCountAsEmpty) {
    // No atlas carries the preload labels, and the only preloaded template's bundle is gone after the build.
    const std::string manifest =
        assets_test::Manifest({{"atlases", {AtlasRule("atlases", "Icons", {"sprite"})}},
                               {"broken", {Rule("prefabs/Hud.json", "template", {"preload", "prefab"})}}});
    // Built directly because the fixture's Use takes no afterBuild step, which is needed here to
    // delete files before the catalogue opens them.
    content = std::make_unique<ContentFolder>(
        engine, manifest, Concat({AtlasFiles("atlases", "Icons", {"star"}), {{"prefabs/Hud.json", kHud}}}),
        [](const std::filesystem::path& out) {
            // The template's group is called "broken" and built files begin with the group's name,
            // so the atlas group stays whole.
            for (auto& f : std::filesystem::directory_iterator(out))
                if (f.path().filename().string().starts_with("broken_")) std::filesystem::remove(f.path());
        });

    EXPECT_EQ(Preload(), "");
    EXPECT_TRUE(Resources().preloadedSpriteAtlas.empty());
    EXPECT_TRUE(Resources().preloadedTemplates.empty());
    ASSERT_EQ(Resources().handles.size(), 2u);
    // Atlases load first, so handle 0 is theirs: matching no entry still counts as success.
    EXPECT_TRUE(Resources().handles[0]->Succeeded());
    EXPECT_FALSE(Resources().handles[1]->Succeeded()) << "the load failed and is still held for Cleanup";
}

TEST_F(ResourceManagerTest, PreloadedTemplateCopiesAreLocalUntrackedAndDestroyedOnRelease) {
    Use(StandardManifest(), StandardFiles());
    ASSERT_EQ(Preload(), "");
    SceneObject* parent = SceneObject::Create("Parent");
    // The parent is moved away from the origin so that local and world placement differ: local
    // (4,5,6) under (10,0,0) is (14,5,6) in the world. Reading the argument as a world position
    // would fail the check.
    parent->GetTransform().SetPosition({10, 0, 0});

    SceneObject* copy = Resources().InstantiatePreloadSceneObject("Hud", &parent->GetTransform(), {4, 5, 6});
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Name(), "HudRoot") << "the engine's copy name";
    EXPECT_EQ(copy->GetTransform().Parent(), &parent->GetTransform());
    EXPECT_LT(Vector3::Distance(copy->GetTransform().LocalPosition(), {4, 5, 6}), 1e-5f);
    ASSERT_NE(copy->GetComponent<Health>(), nullptr);
    EXPECT_EQ(copy->GetComponent<Health>()->hp, 5);
    EXPECT_EQ(copy->GetTransform().ChildCount(), 1u);
    // The catalogue keeps no record of this copy, so ReleaseInstance has to destroy it by itself.
    EXPECT_EQ(Catalog().TrackedInstanceCount(), 0u);

    // A raw pointer could not be tested after the release; this reference turns false once the
    // object is gone.
    ObjectRef<SceneObject> ref(copy);
    Resources().ReleaseInstance(copy);
    engine.Step(1.0 / 60.0);
    EXPECT_FALSE(ref) << "a plain copy is destroyed";
    // Destroying a copy must not give back the template: the count of 1 belongs to the bulk load
    // and stays until Cleanup.
    EXPECT_EQ(Catalog().ReferenceCount("Hud"), 1) << "the preload still holds the template";

    // Drops earlier lines, so the list compared below holds just the error of the failed lookup.
    log.Clear();
    // A name that was not preloaded gives null and one error line; it is not loaded on demand.
    EXPECT_EQ(Resources().InstantiatePreloadSceneObject("Nope", nullptr, {}), nullptr);
    EXPECT_EQ(log.TextsOf(LogSeverity::Error),
              (std::vector<std::string>{"<color=white>Preloaded Asset Not Found:Nope</color>"}));
}

TEST_F(ResourceManagerTest, AtlasRequestsAreAnsweredFromThePreloadedSetOnly) {
    // Entries whose loader asks the catalogue for the atlas its bytes name, as a late-bound sprite does.
    Use(assets_test::Manifest(
            {{"atlases",
              {AtlasRule("atlases", "Icons", {"preload", "sprite"}), AtlasRule("atlases", "Shop", {"sprite"})}},
             {"requests", {Rule("requests/*.txt", "text", {}, "{stem}")}}}),
        Concat({AtlasFiles("atlases", "Icons", {"star"}),
                AtlasFiles("atlases", "Shop", {"gem"}),
                {{"requests/Icons.txt", "Icons"}, {"requests/Ghost.txt", "Ghost"}, {"requests/Again.txt", "Icons"}}}));
    // Keeps the answer together with the number of warnings logged by then, the only way to see
    // afterwards which of the two came first.
    struct Reply {
        std::shared_ptr<engine::Asset> atlas;
        size_t warningsBefore = 0;
    };
    // Callbacks write here by reference and a request can wait in the catalogue, so every request
    // must be answered before this test returns.
    std::map<std::string, Reply> replies;
    // Replaces the way "text" entries load for this catalogue. Each one asks for the atlas named
    // by its bytes and still returns an ordinary text asset, so the load itself succeeds whatever
    // the answer is.
    Catalog().RegisterLoader("text", [&](std::span<const std::byte> bytes, const engine::content::CatalogEntry& entry,
                                         engine::content::LoadContext& context) {
        // Built with an explicit length because the bytes carry no terminator.
        std::string tag(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        // The address is copied into the callback, since the answer may come long after the loader
        // has returned and its entry reference can no longer be relied on.
        context.RequestAtlas(tag, [&, address = entry.address](std::shared_ptr<engine::Asset> atlas) {
            replies[address] = {atlas, log.Of(LogSeverity::Warning).size()};
        });
        return std::make_shared<engine::content::TextAsset>(entry.address,
                                                            std::vector<std::byte>(bytes.begin(), bytes.end()));
    });
    auto load = [&](const std::string& address) {
        auto op = Catalog().LoadAsset(address);
        EXPECT_TRUE(PumpUntil(engine, [&] { return op->IsDone(); }));
        // Released at once: the tests look at the reply only, and a request left waiting must not
        // depend on the asset being held.
        Catalog().Release(op);
    };
    ASSERT_EQ(Preload(), "");

    // This is the text entry, whose address is its file stem. The Icons atlas has a path address,
    // so the two do not collide.
    load("Icons");
    ASSERT_TRUE(replies.contains("Icons"));
    EXPECT_EQ(replies["Icons"].atlas, Resources().GetAtlas("Icons"));
    EXPECT_TRUE(log.Of(LogSeverity::Warning).empty());

    load("Ghost");
    ASSERT_TRUE(replies.contains("Ghost"));
    // Shop would be no different from Ghost here: it exists in the content but lacks the "preload"
    // label, and only preloaded atlases are offered.
    EXPECT_EQ(replies["Ghost"].atlas, nullptr);
    EXPECT_EQ(replies["Ghost"].warningsBefore, 0u) << "the reply comes before the warning";
    EXPECT_EQ(log.TextsOf(LogSeverity::Warning), (std::vector<std::string>{"RequestAtlas tag = Ghost missing"}));

    // Between Cleanup and the next Preload the service answers nothing: the catalogue keeps the request.
    Resources().Cleanup();
    // Asks for Icons, which was preloaded until a moment ago, so a reply here would mean that
    // Cleanup left the handler subscribed.
    load("Again");
    EXPECT_FALSE(replies.contains("Again"));
    // The catalogue hands a waiting request to the next handler as soon as it subscribes, which Preload does
    // before its atlases are back: so that request is answered with none.
    ASSERT_EQ(Preload(), "");
    ASSERT_TRUE(replies.contains("Again"));
    // The null is final for that request: Icons is available once Preload ends, but the callback
    // is not called a second time with it.
    EXPECT_EQ(replies["Again"].atlas, nullptr);
    EXPECT_NE(Resources().GetAtlas("Icons"), nullptr);
}

// Runs without a preload, as single loads go to the catalogue by address and need none of the
// preloaded sets.
TEST_F(ResourceManagerTest, SingleLoadsCallBackWithTheAssetOrNull) {
    Use(StandardManifest(), StandardFiles());
    struct Case {
        std::string address;
        bool loads;
    };
    // The three cases are a real sprite, an address that does not exist, and an address that
    // exists with the wrong type. The last two must look the same to the caller.
    for (const Case& c : std::vector<Case>{{"sprites/Single.png", true},
                                           {"sprites/Missing.png", false},
                                           {"Panel", false}}) {  // a template is not a sprite
        // Two levels of empty: no value means the callback has not run yet, while a null pointer
        // inside means that it ran and the load failed.
        std::optional<std::shared_ptr<engine::ui::Sprite>> got;
        Resources().LoadSpriteAsync(c.address, [&](std::shared_ptr<engine::ui::Sprite> s) { got = s; });
        ASSERT_TRUE(PumpUntil(engine, [&] { return got.has_value(); })) << c.address;
        EXPECT_EQ(*got != nullptr, c.loads) << c.address;
        if (*got) {
            EXPECT_EQ((*got)->Name(), "Single");
            EXPECT_EQ(Catalog().ReferenceCount(c.address), 1) << "the caller holds it";
            // Given back through the sprite itself, without its address or operation, so the
            // service has to find the matching load from the pointer.
            Resources().ReleaseSprite(*got);
            EXPECT_EQ(Catalog().ReferenceCount(c.address), 0);
        }
    }
    Resources().ReleaseSprite(nullptr);  // ignored

    // A clip load hands an audio clip or null, never another kind of asset, and names the address once.
    for (const std::string address : {"Missing.ogg", "sprites/Single.png"}) {
        // Without this the second pass would count the warning of the first.
        log.Clear();
        std::optional<std::shared_ptr<engine::audio::AudioClip>> clip;
        Resources().LoadAudioClipAsync(address, [&](std::shared_ptr<engine::audio::AudioClip> a) { clip = a; });
        ASSERT_TRUE(PumpUntil(engine, [&] { return clip.has_value(); })) << address;
        EXPECT_EQ(*clip, nullptr) << address;
        const auto warnings = log.TextsOf(LogSeverity::Warning);
        ASSERT_EQ(warnings.size(), 1u) << address;
        EXPECT_NE(warnings[0].find("'" + address + "'"), std::string::npos) << warnings[0];
    }
    // Covers the wrong-type loads as well: an asset that was loaded but not handed over must have
    // been released by the service.
    EXPECT_EQ(Catalog().LoadedAssetCount(), 0u);
}

// No preload here either; both calls copy the template straight from the catalogue, which tracks
// the copies.
TEST_F(ResourceManagerTest, CatalogueInstancesArePlacedTrackedAndReleasedThroughTheCatalogue) {
    Use(StandardManifest(), StandardFiles());
    SceneObject* parent = SceneObject::Create("Parent");
    // Moved and turned so that each reading of the position gives a different result: world or
    // local, with or without the parent's rotation.
    parent->GetTransform().SetPosition({1, 0, 0});
    parent->GetTransform().SetRotation(engine::Quaternion::Euler(0, 90, 0));
    engine::Transform* parentT = &parent->GetTransform();

    // Takes a function that starts the request with a given callback, so one helper serves two
    // calls with different arguments. It returns null both for a failed request and for a callback
    // that never came; the second is reported by the pump check.
    auto instantiate = [&](auto start) {
        std::optional<SceneObject*> got;
        start([&](SceneObject* o) { got = o; });
        EXPECT_TRUE(PumpUntil(engine, [&] { return got.has_value(); }));
        return got.value_or(nullptr);
    };

    SceneObject* placed = instantiate([&](auto cb) {
        Resources().InstantiateSceneObjectAsync("Panel", parentT, {3, 4, 5}, cb);
    });
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed->GetTransform().Parent(), parentT);
    // The position is a world position: the copy is at (3,4,5) although its parent is at (1,0,0).
    // Read as local, it would have been rotated and shifted.
    EXPECT_LT(Vector3::Distance(placed->GetTransform().Position(), {3, 4, 5}), 1e-4f);
    // No rotation is passed, and the copy is expected to take the parent's, 90 degrees about y.
    EXPECT_LT(engine::Quaternion::Angle(placed->GetTransform().Rotation(), parentT->Rotation()), 0.01f);

    SceneObject* local =
        instantiate([&](auto cb) { Resources().InstantiateSceneObjectAsync_Overload1("Panel", parentT, cb); });
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->GetTransform().Parent(), parentT);
    // This overload takes no position, so Panel keeps its stored (0,5,0) relative to the parent,
    // which puts it at (1,5,0) in the world.
    EXPECT_LT(Vector3::Distance(local->GetTransform().LocalPosition(), {0, 5, 0}), 1e-5f)
        << "template's local placement";
    EXPECT_EQ(Catalog().TrackedInstanceCount(), 2u);

    // A failed request still calls back, with null; a caller waiting for the callback would
    // otherwise hang.
    EXPECT_EQ(instantiate([&](auto cb) { Resources().InstantiateSceneObjectAsync("Missing", parentT, {}, cb); }),
              nullptr);
    EXPECT_EQ(instantiate([&](auto cb) { Resources().InstantiateSceneObjectAsync_Overload1("Missing", nullptr, cb); }),
              nullptr);

    // Made before the release, because afterwards the raw pointers must not be used.
    ObjectRef<SceneObject> placedRef(placed), localRef(local);
    Resources().ReleaseInstance(placed);
    Resources().ReleaseInstance(local);
    engine.Step(1.0 / 60.0);
    EXPECT_FALSE(placedRef);
    EXPECT_FALSE(localRef);
    EXPECT_EQ(Catalog().TrackedInstanceCount(), 0u);
    // The tracked copies were what held the template, so releasing both brings it down to 0,
    // unlike a preloaded template, which its bulk load keeps.
    EXPECT_EQ(Catalog().ReferenceCount("Panel"), 0);
}

TEST_F(ResourceManagerTest, AFailedInstanceLogsItsCause) {
    // "hp" gets a text where the class has an integer, so the template is found and read but
    // cannot be turned into an object.
    Use(assets_test::Manifest({{"ui", {Rule("prefabs/Broken.json", "template", {"prefab"})}}}),
        {{"prefabs/Broken.json", R"({"name":"Broken","components":[{"type":"Test.Health","fields":{"hp":"lots"}}]})"}});
    struct Case {
        std::string address;
        std::vector<std::string> cause;
    };
    // Each cause is a list of fragments looked up one by one: the log must name the file, the
    // field and the expected type, but the wording around them is free.
    const Case cases[] = {{"Broken", {"prefabs/Broken.json", "'hp'", "integer"}}, {"Missing", {"Missing"}}};
    // Two addresses by two entry points make four runs, so both overloads must report both kinds
    // of failure alike.
    for (const Case& c : cases)
        for (bool placed : {true, false}) {
            // Each run needs an empty log, since exactly one error is expected from it.
            log.Clear();
            std::optional<SceneObject*> got;
            auto done = [&](SceneObject* o) { got = o; };
            if (placed) {
                Resources().InstantiateSceneObjectAsync(c.address, nullptr, {}, done);
            } else {
                Resources().InstantiateSceneObjectAsync_Overload1(c.address, nullptr, done);
            }
            ASSERT_TRUE(PumpUntil(engine, [&] { return got.has_value(); })) << c.address;
            EXPECT_EQ(*got, nullptr);
            const auto errors = log.TextsOf(LogSeverity::Error);
            ASSERT_EQ(errors.size(), 1u) << c.address;
            EXPECT_NE(errors[0].find("'" + c.address + "'"), std::string::npos) << errors[0];
            for (const std::string& part : c.cause) EXPECT_NE(errors[0].find(part), std::string::npos) << errors[0];
        }
}

TEST_F(ResourceManagerTest, CleanupGivesEverythingBackAndPreloadWorksAgain) {
    Use(StandardManifest(), StandardFiles());
    ASSERT_EQ(Preload(), "");
    // Fills the sprite cache, so that the null after Cleanup shows the cache was dropped along
    // with the atlas.
    ASSERT_NE(Resources().LoadSprite("Icons", "star"), nullptr);

    Resources().Cleanup();
    EXPECT_EQ(Resources().GetAtlas("Icons"), nullptr);
    EXPECT_EQ(Resources().LoadSprite("Icons", "star"), nullptr);
    // Checked without a catalogue reload: after Cleanup the name is simply unknown, as if it had
    // never been preloaded.
    EXPECT_EQ(Resources().InstantiatePreloadSceneObject("Hud", nullptr, {}), nullptr);
    EXPECT_TRUE(Resources().handles.empty());
    EXPECT_EQ(Catalog().LoadedAssetCount(), 0u) << "every bulk load was released";

    // A second preload on the same service must work from the emptied state; an atlas name left
    // over would stop it with the duplicate name error.
    ASSERT_EQ(Preload(), "");
    EXPECT_NE(Resources().GetAtlas("Icons"), nullptr);
    EXPECT_NE(Resources().InstantiatePreloadSceneObject("Hud", nullptr, {}), nullptr);
}

// Calls go through the class description with engine::Value arguments, so they also cover the
// conversion of strings, objects, assets and vectors both ways.
TEST_F(ResourceManagerTest, ScriptsReachTheOperationsThroughTheDescription) {
    Use(StandardManifest(), StandardFiles());
    ASSERT_EQ(Preload(), "");
    const engine::ClassDescription& cls = engine::ClassOf<ResourceManager>();
    EXPECT_EQ(cls.FullName(), "Managers.ResourceManager");

    // The getter takes an object even though Instance is static on the C++ side; the value must be
    // the same singleton.
    const engine::Value self = cls.FindProperty("Instance")->get(Resources());
    EXPECT_EQ(std::get<engine::Object*>(self), &Resources());
    const engine::Value atlasArgs[] = {std::string("Icons")};
    const engine::Value atlas = cls.FindMethod("GetAtlas")->invoke(&Resources(), atlasArgs);
    EXPECT_EQ(std::get<std::shared_ptr<engine::Asset>>(atlas), Resources().GetAtlas("Icons"));
    // The empty Value in the second place stands for a null parent, so the copy is made without
    // one.
    const engine::Value copyArgs[] = {std::string("Hud"), engine::Value{}, Vector3(1, 1, 1)};
    const engine::Value copy = cls.FindMethod("InstantiatePreloadSceneObject")->invoke(&Resources(), copyArgs);
    // Object results come back as the base pointer and have to be cast down; a null or a different
    // class fails the next check.
    auto* made = dynamic_cast<SceneObject*>(std::get<engine::Object*>(copy));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->Name(), "HudRoot");

    // These are looked up by name only and not called, which guards against one being renamed or
    // dropped from the description.
    for (const char* name :
         {"Preload", "Cleanup", "LoadSprite", "LoadSpriteAsync", "LoadAudioClipAsync", "InstantiateSceneObjectAsync",
          "InstantiateSceneObjectAsync_Overload1", "ReleaseInstance", "ReleaseSprite"})
        EXPECT_NE(cls.FindMethod(name), nullptr) << name;
    // Only the address is required, so a script may start a load with a single argument.
    EXPECT_EQ(cls.FindMethod("LoadSpriteAsync")->minArity, 1u) << "the callback may be left out";
}

}  // namespace
