// The content catalogue end to end: real content built by contentc, served from a loopback host, driven frame
// by frame. Faults: tampered bundles, partial files, unsigned catalogues, a full disk, broken files.
#include "engine/content/content_catalog.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "engine/content/content_error.h"
#include "engine/content/durable_file.h"
#include "engine/content/text_asset.h"
#include "engine/core/log.h"
#include "engine/core/object_template.h"
#include "engine/core/scene_object.h"
#include "engine/core/transform.h"
#include "tests/engine/content/content_test_support.h"
#include "tools/contentc/content_builder.h"

using namespace engine::content;
using namespace content_test;

namespace {

class Spinner : public engine::Component {
public:
    enum class Mode { Slow, Fast };
    static void Describe(engine::ClassBuilder<Spinner>& c) {
        // Namespace and Name together give the type string "ContentTest.Spinner" used in
        // ui/Panel.json, and the field names are the JSON keys there. A rename on one side alone
        // breaks the instantiation test.
        c.Name("Spinner")
            .Namespace("ContentTest")
            .Base<engine::Component>()
            .Field("speed", &Spinner::speed)
            .Field("label", &Spinner::label)
            .Field("target", &Spinner::target)
            .Field("icon", &Spinner::icon)
            .Field("mode", &Spinner::mode)
            .Enum<Mode>("Mode", {{"Slow", Mode::Slow}, {"Fast", Mode::Fast}});
    }
    const engine::ClassDescription& Class() const override { return engine::ClassOf<Spinner>(); }
    // The defaults differ from the template's values (0 against 2.5, Slow against Fast), so the
    // asserts prove that the values were really applied.
    float speed = 0;
    std::string label;
    // Filled from "#/Label", the template's own child. Each copy must point at its own Label, not
    // at the one of another copy.
    engine::ObjectRef<engine::SceneObject> target;
    // Filled from "@Main", which makes Panel depend on an entry of the lua group. Panel's download
    // size and the reference count of Main follow from this link.
    std::shared_ptr<TextAsset> icon;
    Mode mode = Mode::Slow;
};

// The same seed gives the same bytes on each call, because the mt19937 sequence is fixed by the
// standard. Rebuilding with an unchanged seed therefore leaves the big group identical. The cast
// keeps the low eight bits of each number.
std::string RandomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
}

const char* kManifest = R"({"buildTarget":"Android","groups":[
  {"name":"lua","entries":[{"path":"lua/*.lua","type":"text","labels":["lua","built-in"],"address":"{stem}"}]},
  {"name":"loc","entries":[
     {"path":"loc/en.json","type":"localization","labels":["localization","en"],"address":"loc_en"},
     {"path":"loc/cn.json","type":"localization","labels":["localization","cn"],"address":"loc_cn"}]},
  {"name":"big","entries":[{"path":"big/*.bin","type":"text","labels":["big"],"address":"{name}"}]},
  {"name":"ui","entries":[{"path":"ui/*.json","type":"template","labels":["prefab"],"address":"{stem}"}]}]})";

// luaVersion reaches only the text of Main.lua and bigSeed only a.bin, so a test can change one
// group and leave the others byte for byte the same. bigSeed must be a decimal number: std::stoul
// throws on anything else.
std::vector<SourceFile> Files(const std::string& luaVersion = "1", const std::string& bigSeed = "1") {
    return {{"lua/Main.lua", "print('main " + luaVersion + "')"},
            {"lua/protoAll.lua", "-- protos"},
            {"loc/en.json", R"({"hello":"Hello"})"},
            {"loc/cn.json", R"({"hello":"Ni hao"})"},
            {"big/a.bin", RandomBytes(700 * 1024, static_cast<unsigned>(std::stoul(bigSeed)))},
            {"big/b.bin", RandomBytes(300 * 1024, 99)},
            {"ui/Panel.json", R"({"name":"Panel","transform":{"localPosition":[1,2,3]},
               "components":[{"type":"ContentTest.Spinner","fields":{"speed":2.5,"label":"spin","target":"#/Label",
                 "icon":"@Main","mode":"Fast"}}],
               "children":[{"name":"Label","tag":"Text"}]})"}};
}

// A test normally runs BuildRemote, StartHost, Open and Update in that order. Open alone knows
// just the built-in catalogue and whatever remote one the cache holds; Update brings in the host's
// current one. Calling Open again plays a restart of the game, since the cache folder stays.
class ContentCatalogTest : public ::testing::Test {
protected:
    // The result is dropped: the call is there so that Spinner's class description exists before a
    // template names the type by its string.
    void SetUp() override { engine::ClassOf<Spinner>(); }

    void BuildRemote(const std::vector<SourceFile>& files, const std::filesystem::path& key = {}) {
        std::filesystem::remove_all(dir / "src");
        BuildContentFolder(dir / "src", remote, kManifest, files, key);
    }
    void StartHost() { host = std::make_unique<ContentHost>(remote); }

    void Open(ContentCatalogOptions options = {}) {
        // The old catalogue must be gone before the new one is constructed, because both work on
        // the same cache folder. Assigning the make_unique result alone would have the two alive
        // together for a moment.
        catalog.reset();
        catalog = std::make_unique<ContentCatalog>(engine);
        options.builtInDir = builtIn;
        // A remote path set by the test wins. Without a running host the path stays empty.
        if (host && options.remoteLoadPath.empty()) options.remoteLoadPath = host->BaseUrl();
        options.cacheDir = cache;
        auto init = catalog->Initialize(options);
        Wait(init);
        // Kept rather than asserted, because the test with a broken built-in catalogue expects an
        // error here.
        initError = init->Error();
    }

    // Runs engine frames until the operation is done. Running out of time records a test failure
    // but still returns, so callers check Succeeded themselves. The returned reference lives only
    // as long as some owner of the operation: Wait(catalog->ClearCache()).Succeeded() works
    // because the temporary pointer lasts until the end of the full expression.
    template <class Op>
    Op& Wait(const std::shared_ptr<Op>& op) {
        EXPECT_TRUE(PumpUntil(engine, [&] { return op->IsDone(); })) << "operation never ended";
        return *op;
    }

    // The ids found by the check are what gets updated. An ASSERT that fails in here leaves this
    // helper only; the calling test goes on with its next line.
    void Update() {
        auto check = catalog->CheckForCatalogUpdates();
        Wait(check);
        ASSERT_TRUE(check->Succeeded()) << check->Error();
        auto update = catalog->UpdateCatalogs(check->CatalogIds());
        Wait(update);
        ASSERT_TRUE(update->Succeeded()) << update->Error();
        catalog->Release(check);
        catalog->Release(update);
    }

    // Intersection keeps entries that carry all the labels, Union those with at least one:
    // {"localization", "en"} gives loc_en alone. An empty type applies no type filter.
    std::vector<ContentLocation> Locations(std::vector<std::string> labels, MergeMode mode = MergeMode::Intersection,
                                           std::string type = {}) {
        auto op = catalog->LoadLocations(std::move(labels), mode, std::move(type));
        Wait(op);
        EXPECT_TRUE(op->Succeeded());
        return op->Result();
    }
    static std::vector<std::string> Addresses(const std::vector<ContentLocation>& locations) {
        std::vector<std::string> out;
        for (auto& l : locations) out.push_back(l.address);
        return out;
    }
    // Bytes that still have to be fetched for these locations. Taking locations instead of labels
    // lets a test measure one and the same set before a download, after it and after a restart.
    int64_t SizeOf(const std::vector<ContentLocation>& locations) {
        auto op = catalog->GetDownloadSize(locations);
        Wait(op);
        return op->Result();
    }
    // Success is left to the caller, since several tests expect a failure and read its error text
    // or status from the returned operation.
    std::shared_ptr<DownloadOperation> Download(const std::vector<ContentLocation>& locations) {
        auto op = catalog->DownloadDependencies(locations);
        Wait(op);
        return op;
    }
    // The address must exist in the remote catalogue, so Update has to come first; the entry
    // pointer is dereferenced unchecked. The name changes with the content, so a test that needs
    // the old name must fetch it before the next update. The same name is the file name in the
    // remote folder and in cache/bundles.
    std::string BundleOf(const std::string& address) {
        auto c = catalog->CatalogById(ContentCatalog::kRemoteCatalogId);
        return std::string(c->BundleName(c->BundleOf(*c->FindEntry(address))));
    }
    uint64_t BundleSize(const std::string& name) { return std::filesystem::file_size(remote / name); }

    // Member order matters. The three paths are built from dir, so it comes first. Destruction
    // runs backwards: the catalogue goes before the host and the engine it uses, and the folder
    // goes last.
    TempDir dir;
    std::filesystem::path remote = dir / "remote";
    std::filesystem::path builtIn = dir / "builtin";
    std::filesystem::path cache = dir / "cache";
    engine::Engine engine;
    std::unique_ptr<ContentHost> host;
    std::unique_ptr<ContentCatalog> catalog;
    std::string initError;
};

TEST_F(ContentCatalogTest, TheLastGoodContentStaysCachedThroughAnUpdateAndCanBeRestored) {
    BuildRemote(Files("1"));
    StartHost();
    Open();
    Update();
    ASSERT_TRUE(Download(Locations({"lua"}))->Succeeded());
    const std::string goodBundle = BundleOf("Main");
    // Marking pins the bundles in use now. Without the mark the next update would prune them, as
    // UpdatePrunesBundlesNoCatalogueNamesAnyMore shows.
    auto mark = catalog->MarkContentGood();
    ASSERT_TRUE(Wait(mark).Succeeded()) << mark->Error();
    const std::string goodHash = catalog->GoodContentHash();
    EXPECT_EQ(goodHash.size(), 64u);

    // New content, not yet started: the update and its pruning keep the good bundle.
    BuildRemote(Files("2"));
    Update();
    ASSERT_TRUE(Download(Locations({"lua"}))->Succeeded());
    // Guards the next check: if the name had not changed, the file would exist anyway and prove
    // nothing about the pin.
    EXPECT_NE(BundleOf("Main"), goodBundle);
    EXPECT_TRUE(std::filesystem::exists(cache / "bundles" / goodBundle)) << "the good content was pruned";

    // Its scripts fail to start: back to the good content, also for a fresh process over the same cache.
    auto back = catalog->RollBackContent();
    ASSERT_TRUE(Wait(back).Succeeded()) << back->Error();
    EXPECT_EQ(back->UpdatedIds(), std::vector<std::string>{"remote"});
    EXPECT_EQ(BundleOf("Main"), goodBundle);
    // A new catalogue over the same cache must come up on the old content without asking the host,
    // so the rollback has to be on disk and not just in memory.
    Open();
    EXPECT_EQ(BundleOf("Main"), goodBundle);
    // Clears the requests of the earlier downloads, so that the zero below speaks for this load
    // alone.
    host->ResetCounts();
    auto main = catalog->LoadAsset<TextAsset>("Main");
    Wait(main);
    ASSERT_TRUE(main->Succeeded()) << main->Error();
    EXPECT_EQ(main->Result()->Text(), "print('main 1')");
    EXPECT_EQ(host->BundleRequests(), 0) << "the good content was still cached";
    catalog->Release(main);

    // Nothing else to go back to: the rollback says so and changes nothing.
    auto none = catalog->RollBackContent();
    ASSERT_TRUE(Wait(none).Succeeded());
    EXPECT_TRUE(none->UpdatedIds().empty());

    // The next check offers the newer content again; once it has reached the game, the old pin goes.
    auto check = catalog->CheckForCatalogUpdates();
    Wait(check);
    EXPECT_EQ(check->CatalogIds(), std::vector<std::string>{"remote"});
    catalog->Release(check);
    Update();
    ASSERT_TRUE(Download(Locations({"lua"}))->Succeeded());
    auto markNew = catalog->MarkContentGood();
    ASSERT_TRUE(Wait(markNew).Succeeded());
    EXPECT_NE(catalog->GoodContentHash(), goodHash);
    // Polled over frames instead of checked once, because the old file may still be there when the
    // mark operation ends.
    ASSERT_TRUE(PumpUntil(engine, [&] { return !std::filesystem::exists(cache / "bundles" / goodBundle); }));
}

// Checks that the size in the catalogue caps what is received, so an endless or oversized answer
// cannot fill the disk before the contents are checked.
TEST_F(ContentCatalogTest, ABundleLargerThanTheCatalogueSaysIsRefused) {
    BuildRemote(Files());
    StartHost();
    Open();
    Update();
    const std::string name = BundleOf("Main");
    const std::string bytes = ReadFile(remote / name);
    WriteFile(remote / name, bytes + std::string(64 * 1024, 'x'));  // the host sends more than promised
    auto download = Download(Locations({"lua"}));
    ASSERT_FALSE(download->Succeeded());
    EXPECT_NE(download->Error().find("sends more than the catalogue's " + std::to_string(bytes.size()) + " bytes"),
              std::string::npos)
        << download->Error();
    // With an error_code a missing file does not throw but yields the largest value, so the
    // comparison passes only for an existing partial file that is no longer than the promised
    // size.
    std::error_code ec;
    EXPECT_LE(std::filesystem::file_size(cache / "bundles" / (name + ".part"), ec), bytes.size());
    // With the right bytes back on the host, the same catalogue must manage the download despite
    // what the refused attempt left in the cache.
    WriteFile(remote / name, bytes);
    ASSERT_TRUE(Download(Locations({"lua"}))->Succeeded());
}

}  // namespace

TEST_F(ContentCatalogTest, LocationsByLabelsWithRemoteEntriesShadowingBuiltInOnes) {
    // Built in: an older Main only.
    BuildContentFolder(dir / "src-builtin", builtIn,
                       R"({"buildTarget":"Android","groups":[{"name":"lua","entries":[
                          {"path":"lua/*.lua","type":"text","labels":["lua","built-in","old"],"address":"{stem}"}]}]})",
                       {{"lua/Main.lua", "print('shipped')"}});
    BuildRemote(Files());
    StartHost();
    Open();
    // Before Update the running catalogue knows the shipped entries only, although the host is
    // already up.
    EXPECT_EQ(Addresses(Locations({"built-in"})), (std::vector<std::string>{"Main"}));
    EXPECT_EQ(Locations({"built-in"})[0].catalogId, "builtin");

    Update();
    EXPECT_EQ(Addresses(Locations({"built-in"})), (std::vector<std::string>{"Main", "protoAll"}));
    EXPECT_EQ(Locations({"built-in"})[0].catalogId, "remote");
    EXPECT_TRUE(Locations({"old"}).empty()) << "the remote Main replaces the built-in one, labels included";
    EXPECT_EQ(Addresses(Locations({"localization", "en"})), (std::vector<std::string>{"loc_en"}));
    EXPECT_EQ(Addresses(Locations({"localization", "cn"})), (std::vector<std::string>{"loc_cn"}));
    // The result does not follow the order of the labels: "en" is asked for first, yet loc_cn
    // comes first.
    EXPECT_EQ(Addresses(Locations({"en", "cn"}, MergeMode::Union)), (std::vector<std::string>{"loc_cn", "loc_en"}));
    // The labels do match entries here, but these have the type "text", so the type filter leaves
    // nothing.
    EXPECT_EQ(Addresses(Locations({"lua", "big"}, MergeMode::Union, "template")), std::vector<std::string>{});
    EXPECT_EQ(Addresses(Locations({"prefab"}, MergeMode::Intersection, "template")),
              (std::vector<std::string>{"Panel"}));

    // The same catalogue again: nothing to update. An unreachable host: the check fails, nothing changes.
    auto again = catalog->CheckForCatalogUpdates();
    Wait(again);
    EXPECT_TRUE(again->Succeeded());
    EXPECT_TRUE(again->CatalogIds().empty());
    host.reset();
    auto down = catalog->CheckForCatalogUpdates();
    Wait(down);
    EXPECT_FALSE(down->Succeeded());
    // The failed check must leave the loaded remote catalogue in place, so both entries are still
    // listed with the host gone.
    EXPECT_EQ(Addresses(Locations({"built-in"})), (std::vector<std::string>{"Main", "protoAll"}));
}

TEST_F(ContentCatalogTest, SizeCountsWhatIsMissingAndIsZeroWithoutARequestOnceCached) {
    // The built-in folder ships the same lua group: its bundle has the same name, so it is never downloaded.
    BuildContentFolder(dir / "src-builtin", builtIn,
                       R"({"buildTarget":"Android","groups":[{"name":"lua","entries":[
                          {"path":"lua/*.lua","type":"text","labels":["lua","built-in"],"address":"{stem}"}]}]})",
                       {{"lua/Main.lua", "print('main 1')"}, {"lua/protoAll.lua", "-- protos"}});
    BuildRemote(Files());
    StartHost();
    Open();
    Update();
    // Seven locations: two lua, two big, two localization and one template.
    const auto all = Locations({"lua", "big", "localization", "prefab"}, MergeMode::Union);
    ASSERT_EQ(all.size(), 7u);
    // One term per bundle, not per entry: loc_en stands for both localization files and a.bin for
    // both big files. The lua bundle adds nothing because it is shipped.
    const int64_t expected = static_cast<int64_t>(BundleSize(BundleOf("loc_en")) + BundleSize(BundleOf("a.bin")) +
                                                  BundleSize(BundleOf("Panel")));
    EXPECT_EQ(SizeOf(all), expected);
    EXPECT_EQ(SizeOf(Locations({"lua"})), 0) << "shipped bundles are never downloaded";
    EXPECT_EQ(SizeOf(Locations({"prefab"})), static_cast<int64_t>(BundleSize(BundleOf("Panel"))))
        << "a template's dependencies are counted with it (Main is built in)";

    ASSERT_TRUE(Download(all)->Succeeded());
    host->ResetCounts();
    EXPECT_EQ(SizeOf(all), 0);
    auto again = Download(all);
    EXPECT_TRUE(again->Succeeded());
    EXPECT_EQ(again->GetDownloadStatus().totalBytes, 0);
    EXPECT_EQ(host->TotalRequests(), 0) << "sizes and downloads of cached content ask the host nothing";

    // A fresh start on the same cache knows what it has.
    Open();
    // The locations were listed by the catalogue object that Open has just replaced, and they
    // still work with the new one.
    EXPECT_EQ(SizeOf(all), 0);
    // The counts were last reset before Open, so this also shows that Initialize itself asks the
    // host nothing.
    EXPECT_EQ(host->TotalRequests(), 0);
}

TEST_F(ContentCatalogTest, DownloadReportsProgressThenItsFinalStatus) {
    BuildRemote(Files());
    StartHost();
    Open();
    Update();
    // Slows the host so that frames fall in the middle of the transfer. The big group holds 1000
    // KiB of payload, about 32 chunks of 32 KiB, so sending takes at least some 60 ms.
    host->SetDelayPerChunk(std::chrono::milliseconds(2), 32 * 1024);
    const auto big = Locations({"big"});
    const int64_t total = SizeOf(big);
    auto op = catalog->DownloadDependencies(big);
    std::vector<DownloadStatus> seen;
    // One sample per poll. The loop below requires the total to be right from the first sample on,
    // and the downloaded bytes never to exceed it or to fall.
    ASSERT_TRUE(PumpUntil(engine, [&] {
        seen.push_back(op->GetDownloadStatus());
        return op->IsDone();
    }));
    ASSERT_TRUE(op->Succeeded()) << op->Error();
    bool intermediate = false;
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].totalBytes, total);
        EXPECT_LE(seen[i].downloadedBytes, total);
        if (i > 0) {
            EXPECT_GE(seen[i].downloadedBytes, seen[i - 1].downloadedBytes);
        }
        intermediate |= seen[i].percent > 0 && seen[i].percent < 1;
    }
    EXPECT_TRUE(intermediate) << "progress was only ever seen at 0 or 1";
    const DownloadStatus end = op->GetDownloadStatus();
    EXPECT_TRUE(end.isDone);
    EXPECT_EQ(end.downloadedBytes, total);
    EXPECT_FLOAT_EQ(end.percent, 1.0f);
    const std::string name = BundleOf("a.bin");
    EXPECT_EQ(ReadFile(cache / "bundles" / name), ReadFile(remote / name));
    EXPECT_FALSE(std::filesystem::exists(cache / "bundles" / (name + ".part")));
}

TEST_F(ContentCatalogTest, PartialFilesResumeWithARangeAndBadPrefixesStartOver) {
    BuildRemote(Files());
    StartHost();
    Open();
    Update();
    const std::string name = BundleOf("a.bin");
    const std::string bytes = ReadFile(remote / name);
    const size_t half = bytes.size() / 2;

    // Plants what an interrupted download would leave behind: the right first half under the .part
    // name.
    WriteFile(cache / "bundles" / (name + ".part"), bytes.substr(0, half));
    ASSERT_TRUE(Download(Locations({"big"}))->Succeeded());
    // The range is open-ended and starts at the first missing byte. A bundle of 1000 bytes with
    // 500 on disk would ask for "bytes=500-".
    EXPECT_EQ(host->RangeHeaders(name), (std::vector<std::string>{"bytes=" + std::to_string(half) + "-"}));
    EXPECT_EQ(ReadFile(cache / "bundles" / name), bytes);

    // A prefix that is not the bundle's: resumed, found wrong at the end, deleted and fetched whole.
    ASSERT_TRUE(Wait(catalog->ClearCache()).Succeeded());
    // Needed for the range headers too: the one from the first half of the test would otherwise
    // make the count below two.
    host->ResetCounts();
    WriteFile(cache / "bundles" / (name + ".part"), std::string(half, 'x'));
    ASSERT_TRUE(Download(Locations({"big"}))->Succeeded());
    // The first request resumes behind the wrong half and the second, without a range, fetches the
    // whole bundle.
    EXPECT_EQ(host->Requests(name), 2);
    EXPECT_EQ(host->RangeHeaders(name).size(), 1u) << "only the first request resumes";
    EXPECT_EQ(ReadFile(cache / "bundles" / name), bytes);
}

TEST_F(ContentCatalogTest, TamperedBundleIsRefusedAndNeverCached) {
    BuildRemote(Files());
    StartHost();
    Open();
    Update();
    const std::string name = BundleOf("Main");
    host->Tamper(name);
    auto op = Download(Locations({"lua"}));
    EXPECT_FALSE(op->Succeeded());
    EXPECT_NE(op->Error().find("failed verification"), std::string::npos) << op->Error();
    EXPECT_EQ(host->Requests(name), 2) << "one retry from scratch, then failure";
    EXPECT_FALSE(std::filesystem::exists(cache / "bundles" / name));
    EXPECT_FALSE(std::filesystem::exists(cache / "bundles" / (name + ".part")));
    // The refused bundle still counts as missing, so its bytes were not booked as cached.
    EXPECT_GT(SizeOf(Locations({"lua"})), 0);

    auto load = catalog->LoadAsset<TextAsset>("Main");
    Wait(load);
    EXPECT_FALSE(load->Succeeded()) << "a load verifies what it downloads too";

    host->ClearFaults();
    // The earlier refusals leave no lasting mark on the bundle: the same catalogue object fetches
    // it again once the host sends the right bytes.
    auto retry = catalog->LoadAsset<TextAsset>("Main");
    Wait(retry);
    ASSERT_TRUE(retry->Succeeded()) << retry->Error();
    EXPECT_EQ(retry->Result()->Text(), "print('main 1')");
}

TEST_F(ContentCatalogTest, UnsignedOrWronglySignedCataloguesAreRefusedAndTheCachedOneStays) {
    contentc::GenerateKeyPair(dir / "trusted.pem", dir / "trusted.pub");
    contentc::GenerateKeyPair(dir / "other.pem", dir / "other.pub");
    ContentCatalogOptions options;
    // The catalogue gets the public key alone; the private one goes to the content builder.
    options.trustedPublicKeyPem = ReadFile(dir / "trusted.pub");
    std::vector<std::string> errors;
    // Collects error messages so that the test can count them. The callback holds a reference to
    // the local vector, hence the Unsubscribe at the end.
    const auto subscription = engine::Log::Subscribe([&](const engine::LogMessage& m) {
        if (m.severity == engine::LogSeverity::Error) errors.emplace_back(m.text);
    });

    BuildRemote(Files("1"), dir / "trusted.pem");
    StartHost();
    Open(options);
    Update();
    // Returns the error as text when the load fails, so a failed comparison prints the reason.
    // Releasing the operation keeps references from piling up over the many calls.
    auto mainText = [&] {
        auto op = catalog->LoadAsset<TextAsset>("Main");
        Wait(op);
        std::string text = op->Succeeded() ? std::string(op->Result()->Text()) : "failed: " + op->Error();
        catalog->Release(op);
        return text;
    };
    EXPECT_EQ(mainText(), "print('main 1')");

    struct Case {
        const char* what;
        std::filesystem::path key;
        const char* reason;
    };
    // An empty key produces no signature at all, while other.pem produces a well-formed one that
    // trusted.pub does not match. The two refusals must give different reasons.
    for (const Case& c :
         {Case{"unsigned", {}, "not signed"}, Case{"wrongly signed", dir / "other.pem", "does not verify"}}) {
        SCOPED_TRACE(c.what);
        BuildRemote(Files("2"), c.key);
        errors.clear();
        // The check still succeeds and reports the new catalogue; the signature is judged only
        // when UpdateCatalogs takes it.
        auto check = catalog->CheckForCatalogUpdates();
        Wait(check);
        ASSERT_EQ(check->CatalogIds(), (std::vector<std::string>{"remote"}));
        auto update = catalog->UpdateCatalogs(check->CatalogIds());
        Wait(update);
        EXPECT_FALSE(update->Succeeded());
        EXPECT_NE(update->Error().find(c.reason), std::string::npos) << update->Error();
        // The list was cleared for this case, so a refusal has to log exactly one error.
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find("refused"), std::string::npos) << errors[0];
        EXPECT_EQ(mainText(), "print('main 1')") << "the cached catalogue stays in use";
        // Starting again over the same cache shows that the refused catalogue was not stored there
        // either.
        Open(options);  // and at the next start
        EXPECT_EQ(mainText(), "print('main 1')");
    }
    // A signature over different bytes is refused as well.
    BuildRemote(Files("3"), dir / "trusted.pem");
    // Takes a genuine signature made over version 3 and puts it beside the catalogue of version 4.
    // The copy is written after the second build, so that the build cannot disturb it.
    const std::string goodSig = ReadFile(remote / "catalog.sig");
    BuildRemote(Files("4"), {});
    WriteFile(remote / "catalog.sig", goodSig);
    auto forged = catalog->UpdateCatalogs({"remote"});
    Wait(forged);
    EXPECT_FALSE(forged->Succeeded());

    // After three refusals a correctly signed catalogue must still get through.
    BuildRemote(Files("5"), dir / "trusted.pem");
    Update();
    EXPECT_EQ(mainText(), "print('main 5')");
    engine::Log::Unsubscribe(subscription);
}

TEST_F(ContentCatalogTest, UpdatePrunesBundlesNoCatalogueNamesAnyMore) {
    BuildRemote(Files("1", "1"));
    StartHost();
    Open();
    Update();
    const auto all = Locations({"lua", "big"}, MergeMode::Union);
    ASSERT_TRUE(Download(all)->Succeeded());
    const std::string oldBig = BundleOf("a.bin");
    const std::string lua = BundleOf("Main");
    ASSERT_TRUE(std::filesystem::exists(cache / "bundles" / oldBig));
    // Stands for an abandoned download of a bundle that no catalogue names; the update has to
    // clear it away with the old bundle.
    WriteFile(cache / "bundles" / "stale_0000000000000000.bundle.part", "left over");

    // Nothing was marked good in this test, so no pin holds the old big bundle and the update may
    // delete it.
    BuildRemote(Files("1", "2"));  // only the big group changes
    Update();
    EXPECT_NE(BundleOf("a.bin"), oldBig);
    EXPECT_EQ(BundleOf("Main"), lua) << "an unchanged group keeps its bundle name";
    EXPECT_FALSE(std::filesystem::exists(cache / "bundles" / oldBig)) << "pruned before the update ended";
    EXPECT_FALSE(std::filesystem::exists(cache / "bundles" / "stale_0000000000000000.bundle.part"));
    EXPECT_TRUE(std::filesystem::exists(cache / "bundles" / lua));
    EXPECT_EQ(SizeOf(Locations({"lua"})), 0);
    EXPECT_EQ(SizeOf(Locations({"big"})), static_cast<int64_t>(BundleSize(BundleOf("a.bin"))));
    // The cache index must forget the old bundle as well, or it would list a file that is gone.
    EXPECT_EQ(ReadFile(cache / "index.json").find(oldBig), std::string::npos);
}

TEST_F(ContentCatalogTest, DownloadThatCannotFitFailsBeforeItStarts) {
    BuildRemote(Files());
    StartHost();
    ContentCatalogOptions options;
    // Replaces the real disk query with a fixed 4096 bytes, far below the 1,024,000 bytes of
    // payload in the big group. The option has to be set before Open.
    options.freeSpaceProbe = [](const std::filesystem::path&) { return std::optional<uint64_t>(4096); };
    Open(options);
    Update();
    auto op = Download(Locations({"big"}));
    EXPECT_FALSE(op->Succeeded());
    EXPECT_NE(op->Error().find("not enough free disk space"), std::string::npos) << op->Error();
    // Counts bundle requests only, since Update has already fetched the catalogue from the host.
    EXPECT_EQ(host->BundleRequests(), 0);
    EXPECT_TRUE(std::filesystem::is_empty(cache / "bundles"));
}

TEST_F(ContentCatalogTest, LoadsByAddressAndByLabelsWithReferenceCounts) {
    BuildRemote(Files());
    StartHost();
    Open();
    Update();
    auto first = catalog->LoadAsset<TextAsset>("Main");
    Wait(first);
    ASSERT_TRUE(first->Succeeded()) << first->Error();
    EXPECT_EQ(first->Result()->Text(), "print('main 1')");
    EXPECT_EQ(host->BundleRequests(), 1) << "loading content that is not cached downloads it first";
    auto second = catalog->LoadAsset<TextAsset>("Main");
    Wait(second);
    // Both loads hand out the same asset object, but each operation holds a reference of its own.
    EXPECT_EQ(second->Result(), first->Result());
    EXPECT_EQ(catalog->ReferenceCount("Main"), 2);
    EXPECT_EQ(host->BundleRequests(), 1);

    auto wrongType = catalog->LoadAsset<engine::ObjectTemplate>("Main");
    Wait(wrongType);
    EXPECT_FALSE(wrongType->Succeeded());
    EXPECT_NE(wrongType->Error().find("not of the requested type"), std::string::npos);
    auto missing = catalog->LoadAsset("NoSuchThing");
    Wait(missing);
    EXPECT_NE(missing->Error().find("no content at address 'NoSuchThing'"), std::string::npos) << missing->Error();

    std::vector<std::string> perAsset;
    auto many =
        catalog->LoadAssets({"lua"}, [&](const std::shared_ptr<engine::Asset>& a) { perAsset.push_back(a->Name()); });
    Wait(many);
    ASSERT_TRUE(many->Succeeded());
    // The list is expected in a fixed order with Main first. For the callback just the number of
    // calls is checked.
    ASSERT_EQ(many->Result().size(), 2u);
    EXPECT_EQ(many->Result()[0]->Name(), "Main");
    EXPECT_EQ(perAsset.size(), 2u);
    // The references of first, second and many. The load with the wrong type failed and adds none.
    EXPECT_EQ(catalog->ReferenceCount("Main"), 3);

    catalog->Release(many);
    // The second call must not take away a reference that belongs to first or second.
    catalog->Release(many);  // twice is harmless
    EXPECT_EQ(catalog->ReferenceCount("Main"), 2);
    EXPECT_EQ(catalog->ReferenceCount("protoAll"), 0);
    auto asset = first->Result();
    // Gives back one reference through the asset instead of its operation. The count goes from 2
    // to 1 here and to 0 with the release of second.
    EXPECT_TRUE(catalog->Release(asset));
    catalog->Release(second);
    EXPECT_EQ(catalog->ReferenceCount("Main"), 0);
    EXPECT_FALSE(catalog->Release(asset)) << "no references left";
    // An asset that the catalogue did not load is turned down with false.
    EXPECT_FALSE(catalog->Release(std::make_shared<TextAsset>("elsewhere", std::vector<std::byte>{})));
}

TEST_F(ContentCatalogTest, InstantiatesTemplatesAndTracksTheInstances) {
    BuildRemote(Files());
    StartHost();
    Open();
    Update();
    engine::SceneObject* parent = engine::SceneObject::Create("Parent");
    parent->GetTransform().SetLocalPosition({10, 0, 0});

    // Position and rotation in this overload are world values: x ends at 0 although the parent
    // stands at 10, so the local x has to make up for it with -10.
    auto placed = catalog->InstantiateAsync("Panel", engine::Vector3(0, 5, 0), engine::Quaternion::identity,
                                            &parent->GetTransform());
    Wait(placed);
    ASSERT_TRUE(placed->Succeeded()) << placed->Error();
    engine::SceneObject* a = placed->Result();
    EXPECT_EQ(a->GetTransform().Parent(), &parent->GetTransform());
    EXPECT_NEAR(a->GetTransform().Position().y, 5.0f, 1e-5f);
    EXPECT_NEAR(a->GetTransform().Position().x, 0.0f, 1e-5f);
    auto* spinner = a->GetComponent<Spinner>();
    ASSERT_NE(spinner, nullptr);
    EXPECT_FLOAT_EQ(spinner->speed, 2.5f);
    EXPECT_EQ(spinner->label, "spin");
    EXPECT_EQ(spinner->mode, Spinner::Mode::Fast);
    ASSERT_TRUE(spinner->target);
    EXPECT_EQ(spinner->target->GetTransform().Parent(), &a->GetTransform()) << "references point into the copy";
    EXPECT_EQ(spinner->target->Tag(), "Text");
    ASSERT_TRUE(spinner->icon);
    EXPECT_EQ(spinner->icon->Text(), "print('main 1')");
    // The template holds the counted reference. The component's own pointer to the icon does not
    // raise the count.
    EXPECT_EQ(catalog->ReferenceCount("Main"), 1) << "held by the template as its dependency";

    // Here the template's localPosition [1,2,3] is applied relative to the parent, which is why
    // the local z must be 3.
    auto local = catalog->InstantiateAsync("Panel", &parent->GetTransform(), false);
    Wait(local);
    ASSERT_TRUE(local->Succeeded());
    engine::SceneObject* b = local->Result();
    EXPECT_NEAR(b->GetTransform().LocalPosition().z, 3.0f, 1e-5f) << "the template's local placement is kept";
    EXPECT_EQ(catalog->TrackedInstanceCount(), 2u);
    EXPECT_EQ(catalog->ReferenceCount("Panel"), 2);

    EXPECT_FALSE(catalog->ReleaseInstance(parent)) << "not made by the catalogue";
    EXPECT_TRUE(catalog->ReleaseInstance(a));
    EXPECT_FALSE(catalog->ReleaseInstance(a)) << "already released";
    catalog->Release(local);  // releasing the handle releases its instance
    // The instances go away during an engine frame, so the results are expected to be empty only
    // after the step.
    engine.Step(1.0 / 60.0);
    EXPECT_FALSE(placed->Result());
    EXPECT_FALSE(local->Result());
    EXPECT_EQ(catalog->TrackedInstanceCount(), 0u);
    EXPECT_EQ(catalog->ReferenceCount("Panel"), 0);
    // The chain unwinds in order: the last instance frees Panel, and Panel in turn frees Main.
    EXPECT_EQ(catalog->ReferenceCount("Main"), 0) << "the template gave its dependency back";

    // Destroyed by other means: the template's reference still comes back.
    auto third = catalog->InstantiateAsync("Panel");
    Wait(third);
    engine::SceneObject::Destroy(third->Result());
    // The catalogue is not told of this destruction, so the test allows two frames for the
    // reference to come back.
    engine.Step(1.0 / 60.0);
    engine.Step(1.0 / 60.0);
    EXPECT_EQ(catalog->ReferenceCount("Panel"), 0);
}

TEST_F(ContentCatalogTest, LateBoundAtlasRequestsReachTheHandler) {
    BuildRemote(Files());
    StartHost();
    Open();
    Update();
    // Stands in for the sprite loader: a sprite that names its atlas asks for it.
    std::shared_ptr<engine::Asset> received;
    // Answers for the type of loc_en. It asks for an atlas during the load but returns its asset
    // at once, so the load succeeds without the atlas.
    catalog->RegisterLoader("localization", [&](std::span<const std::byte>, const CatalogEntry& e, LoadContext& ctx) {
        ctx.RequestAtlas("atlas_of_" + e.address, [&](std::shared_ptr<engine::Asset> atlas) { received = atlas; });
        return std::make_shared<engine::Asset>(e.address);
    });
    auto op = catalog->LoadAsset("loc_en");
    Wait(op);
    ASSERT_TRUE(op->Succeeded()) << op->Error();
    EXPECT_FALSE(received) << "no handler yet: the request waits";
    std::vector<std::string> asked;
    auto atlas = std::make_shared<engine::Asset>("atlas");
    // Setting the handler has to deliver the waiting request right away: no frame runs between
    // this call and the checks below.
    catalog->SetAtlasRequestHandler(
        [&](const std::string& name, std::function<void(std::shared_ptr<engine::Asset>)> provide) {
            asked.push_back(name);
            provide(atlas);
        });
    EXPECT_EQ(asked, (std::vector<std::string>{"atlas_of_loc_en"}));
    EXPECT_EQ(received, atlas);
}

TEST_F(ContentCatalogTest, ClearCacheMakesTheNextDownloadFetchEverything) {
    BuildRemote(Files());
    StartHost();
    Open();
    Update();
    const auto lua = Locations({"lua"});
    ASSERT_TRUE(Download(lua)->Succeeded());
    EXPECT_EQ(SizeOf(lua), 0);
    // Clearing removes the bundles but keeps the catalogue, so sizes can still be worked out and
    // the next download needs no Update.
    ASSERT_TRUE(Wait(catalog->ClearCache()).Succeeded());
    EXPECT_GT(SizeOf(lua), 0);
    EXPECT_TRUE(std::filesystem::is_empty(cache / "bundles"));
    ASSERT_TRUE(Download(lua)->Succeeded());
    EXPECT_EQ(SizeOf(lua), 0);
}

TEST_F(ContentCatalogTest, BrokenFilesAreClearErrorsNotCrashes) {
    // A built-in catalogue that does not parse: Initialize names the file and line, the catalogue still answers.
    WriteFile(builtIn / "catalog.json", "{\"formatVersion\":1,\n\"bundles\":[\n");
    BuildRemote(Files());
    StartHost();
    Open();
    EXPECT_NE(initError.find((builtIn / "catalog.json").string() + ":3:"), std::string::npos) << initError;
    EXPECT_TRUE(Locations({"lua"}).empty());

    // A remote catalogue that does not parse is refused like an unsigned one.
    const std::string good = ReadFile(remote / "catalog.json");
    WriteFile(remote / "catalog.json", "{\"formatVersion\":1,\"bundles\":[{]}");
    // The hash is made to match the broken file. Otherwise the mismatch could be what refuses it,
    // and the parser would never be tested.
    WriteFile(remote / "catalog.hash", ToHex(Sha256Of(ReadFile(remote / "catalog.json"))));
    auto bad = catalog->UpdateCatalogs({"remote"});
    Wait(bad);
    EXPECT_FALSE(bad->Succeeded());
    EXPECT_NE(bad->Error().find("not valid JSON"), std::string::npos) << bad->Error();
    // File and hash are put back together, since either one alone would not fit the other.
    WriteFile(remote / "catalog.json", good);
    WriteFile(remote / "catalog.hash", ToHex(Sha256Of(good)));
    Update();

    // A cached bundle missing, cut short, grown or altered on disk: the load drops it, fetches it again and
    // goes on, in the same run.
    ASSERT_TRUE(Download(Locations({"lua"}))->Succeeded());
    const std::string name = BundleOf("Main");
    const std::string bytes = ReadFile(cache / "bundles" / name);
    struct Damage {
        const char* what;
        std::function<void()> apply;
    };
    // The first three kinds of damage show in the file's absence or size. "altered" keeps the
    // exact length, so only a check of the contents can find it.
    const Damage damages[] = {
        {"missing", [&] { std::filesystem::remove(cache / "bundles" / name); }},
        {"cut short", [&] { WriteFile(cache / "bundles" / name, bytes.substr(0, bytes.size() / 2)); }},
        {"grown", [&] { WriteFile(cache / "bundles" / name, bytes + "tail"); }},
        {"altered", [&] { WriteFile(cache / "bundles" / name, std::string(bytes.size(), 'x')); }},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        // The damage is done while the catalogue is open, so what it remembers about the bundle
        // from the download is out of date when the load starts.
        d.apply();
        host->ResetCounts();
        auto healed = catalog->LoadAsset<TextAsset>("Main");
        Wait(healed);
        ASSERT_TRUE(healed->Succeeded()) << healed->Error();
        EXPECT_EQ(host->BundleRequests(), 1);
        EXPECT_EQ(ReadFile(cache / "bundles" / name), bytes);
        catalog->Release(healed);
        // The next round must start with Main unloaded; an asset still in use would be handed out
        // again without touching the damaged file.
        ASSERT_TRUE(PumpUntil(engine, [&] { return catalog->ReferenceCount("Main") == 0; }));
    }

    // A damaged cache index is dropped at the next start; verified files are adopted again without a download.
    WriteFile(cache / "index.json", "{not json");
    Open();
    host->ResetCounts();
    ASSERT_TRUE(Download(Locations({"lua"}))->Succeeded());
    EXPECT_EQ(host->BundleRequests(), 0) << "the file on disk was verified and kept";
}
