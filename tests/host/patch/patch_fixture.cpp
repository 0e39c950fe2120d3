/*
 * Drives the game's content update inside the test process and lets a test steer and observe it.
 * Content is built into a folder that both dev servers serve, while version answers and faults are
 * set on the servers themselves. StartProcess wires a new engine, catalogue and manager object
 * together; StartPatch then launches the update as a routine, which advances only while Pump steps
 * the engine. Results are read from the splash screen, the captured log and the cache index on
 * disk. Settings, singletons and platform facts are process-wide, so SetUp puts them into a known
 * state and TearDown restores or clears much of it.
 */
#include "tests/host/patch/patch_fixture.h"

#include <algorithm>
#include <fstream>
#include <random>
#include <regex>
#include <thread>

#include "engine/content/cache_index.h"
#include "engine/core/builtin_resources.h"
#include "engine/net/http_client.h"
#include "engine/platform/device.h"
#include "engine/platform/os_bridge.h"
#include "engine/platform/system_services.h"
#include "engine/prefs/preference_store.h"
#include "engine/ui/button.h"
#include "host/boot/apk_setting.h"
#include "host/boot/build_configuration.h"
#include "host/boot/content_access.h"
#include "host/boot/game_manager.h"
#include "host/boot/log_util.h"
#include "host/boot/singleton.h"
#include "host/boot/version.h"
#include "host/game/game_registration.h"
#include "host/game/manager_template.h"
#include "host/patch/downloadable_manager.h"
#include "host/patch/patch_manager.h"
#include "tools/contentc/content_builder.h"

namespace patch_test {

namespace fs = std::filesystem;

namespace {

// Built-in texts and the payload in one group; a group of texts per language; and an entry that carries the
// language code without being localization, which the start-up download must leave out.
constexpr const char* kManifest = R"({"buildTarget":"Android","groups":[
  {"name":"core","entries":[
    {"path":"core/*.txt","type":"text","labels":["built-in","text"],"address":"{stem}"},
    {"path":"core/payload.gz","type":"text","labels":["built-in"],"address":"payload"}]},
  {"name":"loc_en","entries":[
    {"path":"loc/en/*.txt","type":"text","labels":["localization","en","text"],"address":"en/{stem}"}]},
  {"name":"loc_fr","entries":[
    {"path":"loc/fr/*.txt","type":"text","labels":["localization","fr","text"],"address":"fr/{stem}"}]},
  {"name":"extra","entries":[
    {"path":"extra/*.txt","type":"text","labels":["en","text"],"address":"extra/{stem}"}]},
  {"name":"lua","entries":[
    {"path":"lua/Main.lua","type":"text","labels":["lua"],"address":"Main"}]}]})";

// The smallest script application the start sequence accepts, so that a start can reach the game state.
constexpr const char* kMainScript = R"(
app = { windows = {} }
app.uiManager = {
  OpenWindow = function(self, name) app.windows[name] = { name = name } end,
  GetWindow = function(self, name) return app.windows[name] end,
}
app.gameManager = { GetBICommonData = function() return nil end }
function app:Enter() end
function app:CO_Preload() return nil end
function app:CO_Cleanup() end
function app:Exit() end
)";

// Truncating lets a later call replace an earlier file, which is how a test can override the
// maintenance answers written by SetUp.
void WriteFile(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Random bytes under a ".gz" name: the bundle stores them as they are, so its size follows the payload's.
std::string Payload(size_t bytes) {
    // The fixed seed makes the bytes depend on the length alone, and a shorter payload is the
    // beginning of a longer one. Publishing the same size twice therefore gives the same payload.
    std::mt19937 rng(20240611);
    std::string data(bytes, '\0');
    for (char& c : data) c = static_cast<char>(rng());
    return data;
}

// The fixture's texts: the two formats the content update fills in, and every other key as itself.
class FixtureTexts final : public host::TextSource {
public:
    std::string GetLocalizedText(std::string_view key) const override { return LocalizedText(key); }
    // The answer is "en" whatever asset or system language is passed, so the machine running the
    // test has no influence. This is why the loc_en bundle belongs to the expected start-up
    // download and loc_fr does not.
    std::string GetCodeByLanguage(const engine::Asset*, engine::platform::SystemLanguage) const override {
        return "en";
    }
};

// The flag is set only after StartPatch has run to its end. If it throws, the flag stays false and
// a wait for it ends at the guard; TearDown reports the logged exception.
engine::Routine RunStartPatch(bool* done) {
    co_await Managers::PatchManager::Instance().StartPatch();
    *done = true;
}

}  // namespace

// Returning unknown keys unchanged lets a test compare a notice or progress line with the key
// itself, without depending on real translations.
std::string LocalizedText(std::string_view key) {
    if (key == "patch_confirmation") return "Download {0} MB?";
    if (key == "patch_size") return "{0}/{1} MB";
    if (key == "patch_size_kb") return "{0}/{1} KB";
    return std::string(key);
}

void PatchFixture::SetUp() {
    // Parameterized tests have '/' in their names, which would otherwise create nested folders:
    // "Sizes/Patch-Runs/0" becomes "Sizes_Patch-Runs_0".
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    std::replace(name.begin(), name.end(), '/', '_');
    dir = fs::temp_directory_path() / ("host-patch-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(dir);
    fs::create_directories(dir / "root");
    fs::create_directories(dir / "data");

    // Both servers share one root, so they offer the same content and maintenance files and differ
    // only in the version rules and faults a test gives them.
    livePort = live.Start({.root = dir / "root",
                           .port = 0,
                           .dbFile = "",
                           .verifyKey = verifyKey,
                           .customerToken = "",
                           .versionsFile = ""});
    stagingPort = staging.Start({.root = dir / "root",
                                 .port = 0,
                                 .dbFile = "",
                                 .verifyKey = verifyKey,
                                 .customerToken = "",
                                 .versionsFile = ""});

    const std::string liveUrl = "http://127.0.0.1:" + std::to_string(livePort);
    Settings::S3Address = liveUrl;
    Settings::VerifyKey = verifyKey;
    Settings::LoginServers.clear();
    // Each type first points at the live server, then STAGING is redirected. In the reverse order
    // the loop would overwrite the staging address.
    for (ServerType type : kAllServerTypes) Settings::LoginServers[type] = liveUrl;
    Settings::LoginServers[ServerType::STAGING] = "http://127.0.0.1:" + std::to_string(stagingPort);
    // The store address is registered for the same opid that RegisterBuild uses by default.
    Settings::AppStoreUrls = {{OPID::IOS_Global, {"https://store.invalid/app/id1"}}};

    LogUtil::SetLevel(LogUtil::LogLevel::Info);  // the version answers and the download size are info lines
    engine::platform::OsBridge::Instance().Reset();
    engine::platform::UrlOpener::Reset();
    engine::platform::Device::MutableFacts().reachability =
        engine::platform::NetworkReachability::ReachableViaLocalAreaNetwork;
    // Clearing has to come before RegisterBuild, which stores its setting among these resources.
    engine::BuiltinResources::Clear();
    RegisterBuild(ServerType::LIVE);
    WriteMaintenance(ServerType::LIVE, R"({"maintenance":false})");
    WriteMaintenance(ServerType::STAGING, R"({"maintenance":false})");

    host::BuildConfiguration::Instance().apkSetting.reset();
    Managers::PatchManager::Instance().UseTexts(std::make_shared<FixtureTexts>());
    // Starting the process comes last, when servers, settings, build and texts are all in place.
    StartProcess();
}

void PatchFixture::TearDown() {
    // The engine and catalogue go first, while the servers are still up and the folder still
    // exists.
    EndProcess();
    live.Stop();
    staging.Stop();
    // An exception in a routine ends up in the log and not in the test body, so without this loop
    // a test could pass although a routine had failed. Reading the log after EndProcess also
    // covers what was logged while shutting down.
    for (const auto& line : log.Of(engine::LogSeverity::Exception))
        ADD_FAILURE() << "a routine or step threw: " << line.text << "\n" << line.stackTrace;
    Managers::PatchManager::Instance().UseTexts(nullptr);
    host::BuildConfiguration::Instance().apkSetting.reset();
    engine::BuiltinResources::Clear();
    engine::platform::OsBridge::Instance().Reset();
    engine::platform::UrlOpener::Reset();
    engine::platform::Device::MutableFacts().reachability =
        engine::platform::NetworkReachability::ReachableViaLocalAreaNetwork;
    LogUtil::SetLevel(LogUtil::LogLevel::Warning);
    Settings::RemoteLoadPath.clear();
    std::error_code ec;
    fs::remove_all(dir, ec);
}

// ---- content host ----------------------------------------------------------------------------------------

void PatchFixture::PublishContent(int bundle, size_t payloadBytes) {
    // Each bundle number has its own source folder, emptied first so that a second publication
    // contains nothing from the one before.
    const fs::path src = dir / ("src-" + std::to_string(bundle));
    fs::remove_all(src);
    WriteFile(src / "content.json", kManifest);
    WriteFile(src / "core/welcome.txt", "Welcome to the game.");
    // The number in this text makes the core group differ between bundle numbers even with equal
    // payloads, while the language, extra and lua sources stay identical.
    WriteFile(src / "core/rules.txt", "Be kind. Bundle " + std::to_string(bundle) + ".");
    WriteFile(src / "core/payload.gz", Payload(payloadBytes));
    WriteFile(src / "loc/en/title.txt", "The Game");
    WriteFile(src / "loc/en/menu.txt", "Play|Options|Quit");
    WriteFile(src / "loc/fr/title.txt", "Le Jeu");
    WriteFile(src / "extra/notes.txt", "Not a localization entry.");
    WriteFile(src / "lua/Main.lua", kMainScript);
    contentc::BuildContent(src, dir / "root" / "Android" / std::to_string(bundle));
}

// Publishes twice: a small probe shows how many bytes are not payload, and the second build fills
// up the rest. If the probe's download is 5,000 bytes, the overhead is 5,000 - 4,096 = 904, and a
// target of 1,000,000 needs a payload of 999,096.
void PatchFixture::PublishContentOfDownloadSize(int64_t bytes, int bundle) {
    constexpr size_t kProbe = 4096;
    PublishContent(bundle, kProbe);
    const int64_t overhead = StartupDownloadBytes(bundle) - static_cast<int64_t>(kProbe);
    // Checked before the subtraction is cast to size_t, where a negative result would wrap round
    // to an enormous payload. A failed assertion returns from this method only, not from the
    // calling test.
    ASSERT_GT(bytes, overhead);
    PublishContent(bundle, static_cast<size_t>(bytes - overhead));
    ASSERT_EQ(StartupDownloadBytes(bundle), bytes) << "the bundle size does not follow the stored payload";
}

// Both bundles must already be published. French, extra and lua bundles are left out of the sum.
int64_t PatchFixture::StartupDownloadBytes(int bundle) const {
    const fs::path folder = dir / "root" / "Android" / std::to_string(bundle);
    return static_cast<int64_t>(fs::file_size(folder / BundleName("core", bundle)) +
                                fs::file_size(folder / BundleName("loc_en", bundle)));
}

// Beginning with the prefix is not enough: for a group "loc", the name "loc_en_<hash>.bundle" also
// starts with "loc_", but the further '_' after the prefix rules it out. When nothing matches, the
// test is marked as failed and the caller gets an empty name.
std::string PatchFixture::BundleName(std::string_view group, int bundle) const {
    const std::string prefix = std::string(group) + "_";
    for (const auto& entry : fs::directory_iterator(dir / "root" / "Android" / std::to_string(bundle))) {
        const std::string name = entry.path().filename().string();
        // "<group>_<16 hex>.bundle": the hash part has no '_', so "loc_en_" never matches another group
        if (name.rfind(prefix, 0) == 0 && name.ends_with(".bundle") &&
            name.find('_', prefix.size()) == std::string::npos)
            return name;
    }
    ADD_FAILURE() << "no bundle of group " << group << " in bundle " << bundle;
    return {};
}

// The path contains the bundle's real file name, so the content has to be published first. Only
// the live server gets the fault.
void PatchFixture::AddBundleFault(devserver::FaultKind kind, std::string_view group, int delayMs, int bundle) {
    live.AddFault({.path = "/Android/" + std::to_string(bundle) + "/" + BundleName(group, bundle),
                   .kind = kind,
                   .delayMs = delayMs});
}

// The body is written as given, without a check, so a test can also supply something that is not
// valid JSON.
void PatchFixture::WriteMaintenance(ServerType type, std::string_view body) {
    WriteFile(dir / "root" / "maintenance" / std::string(EnumName(type)) / "maintenance.json", body);
}

void PatchFixture::SetLiveAnswer(int result, int bundle) {
    live.SetVersionRules(
        {devserver::VersionRule{.result = result, .bundle = bundle, .patchUrl = "https://patch.invalid/x"}});
}

// Unlike the live rule, this one sets no patchUrl.
void PatchFixture::SetStagingAnswer(int result, int bundle) {
    staging.SetVersionRules({devserver::VersionRule{.result = result, .bundle = bundle}});
}

void PatchFixture::RegisterBuild(ServerType type, OPID opid) {
    // A new setting object is made on each call, so one that was registered earlier is replaced
    // and not altered.
    auto setting = std::make_shared<APKSetting>();
    setting->serverType = type;
    setting->opid = opid;
    engine::BuiltinResources::Register("APKSetting", setting);
}

// ---- the game process ------------------------------------------------------------------------------------

void PatchFixture::StartProcess() {
    // These singletons keep static state that outlives an engine, so it is reset before the
    // manager object is instantiated again below.
    ComponentSingletonBase<Managers::GameManager>::ResetShutdownForTests();
    ComponentSingletonBase<RoutineHost>::ResetShutdownForTests();
    ComponentSingletonBase<SplashScreen>::ResetShutdownForTests();
    Settings::RemoteLoadPath.clear();
    Managers::DownloadableManager::Instance().Cleanup();
    // The store object is new but opens the same file, so preferences carry over from one
    // simulated process to the next within a test.
    engine::prefs::PreferenceStore::SetDefault(
        std::make_shared<engine::prefs::PreferenceStore>(dir / "data" / "preferences.db"));

    // Call EndProcess before starting again: assigning here destroys an old engine at once, while
    // the old catalogue that was built on it would still exist.
    engine = std::make_unique<engine::Engine>();
    // The HTTP client is shared by the whole test process, so each new engine has to be told to
    // serve it; Settle relies on the same client to see whether requests are in flight.
    engine->AddFrameService(&engine::net::HttpClient::Default());
    catalog = std::make_unique<engine::content::ContentCatalog>(*engine);
    host::RegisterGameContentTypes(*catalog);
    engine::content::ContentCatalogOptions options;
    // The fixture never creates this folder, so no content is built in and bundles have to come
    // from the cache or the server.
    options.builtInDir = dir / "no-built-in-content";
    options.cacheDir = engine::content::CacheDirFor(dir / "data");
    // Options and catalogue are handed to the host before the manager object exists, so its
    // components find them from their first step.
    host::SetContentOptions(options);
    host::SetContent(catalog.get());
    host::MakeManagerTemplate()->Instantiate();
    patchDone = false;
    // Progress history is cleared per process and not per StartPatch, so a second update in the
    // same process adds to the texts of the first.
    progressTexts.clear();
}

// Tears down in reverse order of use: the host lets go of its raw pointer before the catalogue is
// destroyed, and the catalogue goes before the engine it was built on. A second call, as from
// TearDown after a test ended the process itself, finds both pointers already empty.
void PatchFixture::EndProcess() {
    host::SetContent(nullptr);
    catalog.reset();
    engine.reset();
}

void PatchFixture::StartPatch() {
    // Cleared first, so that a wait does not end at once on the result of an earlier run.
    patchDone = false;
    RoutineHost::Instance()->StartRoutine(RunStartPatch(&patchDone));
}

// The condition is tested before the first step, so one that already holds costs no frame. The
// guard counts real time, not engine time: with at least 1 ms per pass, 30 s allow at most about
// 30,000 frames, or 600 s of engine time.
bool PatchFixture::Pump(const std::function<bool()>& done, std::chrono::seconds guard) {
    const auto deadline = std::chrono::steady_clock::now() + guard;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        engine->Step(0.02);
        NoteProgress();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void PatchFixture::Settle(int extra) {
    EXPECT_TRUE(Pump([] { return engine::net::HttpClient::Default().InFlight() == 0; }));
    int frames = 0;
    // The counter is compared before it is raised, so exactly `extra` frames run: with 30 the test
    // fails for 0 to 29 and holds at 30, after 0.6 s of engine time.
    Pump([&] { return frames++ >= extra; });
}

void PatchFixture::NoteProgress() {
    const std::string text = ProgressText();
    // Only a repeat of the latest text is dropped, so a text that returns later is listed again:
    // A, A, B, A is kept as A, B, A. Changes within a single frame leave just the last one.
    if (progressTexts.empty() || progressTexts.back() != text) progressTexts.push_back(text);
}

Notice PatchFixture::CurrentNotice() const {
    Notice notice;
    GeneralPopupWindow* popup = SplashScreen::Instance()->generalPopupWindow.Get();
    // Without a visible popup the notice stays at its defaults, so the other fields mean something
    // only when `shown` is true. The left text is copied even if its button is hidden; leftShown
    // tells the two cases apart.
    if (!popup || !popup->Owner().ActiveSelf()) return notice;
    notice.shown = true;
    notice.message = popup->messageText->text;
    notice.leftShown = popup->leftBtn->ActiveSelf();
    notice.left = popup->leftBtnText->text;
    notice.right = popup->rightBtnText->text;
    return notice;
}

void PatchFixture::PressLeft() {
    Press(true);
}
void PatchFixture::PressRight() {
    Press(false);
}

void PatchFixture::Press(bool left) {
    GeneralPopupWindow* popup = SplashScreen::Instance()->generalPopupWindow.Get();
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(popup->Owner().ActiveSelf()) << "no notice to answer";
    engine::SceneObject* object = left ? popup->leftBtn.Get() : popup->rightBtn.Get();
    // ActiveInHierarchy also requires the parents to be active, so a button that a player could
    // not see is not pressed.
    ASSERT_TRUE(object && object->ActiveInHierarchy()) << (left ? "left" : "right") << " button is hidden";
    object->GetComponent<engine::ui::Button>()->Press();
}

// This and the other splash readers need a running process, because they go through the splash
// screen instance without a null check.
std::string PatchFixture::ProgressText() const {
    return SplashScreen::Instance()->progressText->text;
}
float PatchFixture::ProgressFill() const {
    return SplashScreen::Instance()->progressFill->fillAmount;
}
std::string PatchFixture::VersionText() const {
    return SplashScreen::Instance()->versionText->text;
}

std::string PatchFixture::VersionLineFor(int serverType) {
    return "Version: " + std::string(host::ApplicationVersion()) + "." + std::to_string(serverType);
}

// Counts by the start of the line, since the result number that follows varies. These are info
// lines, so the count depends on the log level chosen in SetUp, and it runs on across restarts
// within a test.
int PatchFixture::VersionChecks() const {
    return static_cast<int>(std::count_if(log.Lines().begin(), log.Lines().end(), [](const auto& line) {
        return StripColor(line.text).rfind("CheckVersion, result = ", 0) == 0;
    }));
}

// The whole line must match once colour tags are removed, not just a part of it. Without a
// severity, a line of any severity counts.
bool PatchFixture::Logged(std::string_view text, std::optional<engine::LogSeverity> severity) const {
    return std::any_of(log.Lines().begin(), log.Lines().end(), [&](const auto& line) {
        return (!severity || line.severity == *severity) && StripColor(line.text) == text;
    });
}

std::vector<std::string> PatchFixture::CachedBundles() const {
    // Read from disk and not from the running catalogue, so it also works after EndProcess.
    // Sorting makes the result independent of the order in the index.
    engine::content::CacheIndex index(CacheDir());
    index.Load();
    std::vector<std::string> names;
    for (const auto& bundle : index.Bundles()) names.push_back(bundle.name);
    std::sort(names.begin(), names.end());
    return names;
}

bool PatchFixture::IsCached(const std::string& bundleName) const {
    const auto names = CachedBundles();
    return std::find(names.begin(), names.end(), bundleName) != names.end();
}

}  // namespace patch_test
