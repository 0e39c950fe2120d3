/*
 * Builds the small world each localization test runs in and takes it down again. SetUp makes a
 * temporary folder, a preference store inside it, a device language and the routine host; a test
 * then registers built-in resources or calls UseContent, which writes files, builds them with
 * contentc and publishes a catalogue over the result. Loads and routines advance only while Pump,
 * RunToEnd or Frames steps the engine. TearDown undoes this in an order that keeps the catalogue
 * alive until the manager has returned its content.
 */
#include "tests/host/localization/localization_fixture.h"

#include <stdlib.h>

#include <fstream>
#include <stdexcept>

#include "engine/core/builtin_resources.h"
#include "engine/core/scene_object.h"
#include "engine/prefs/preference_store.h"
#include "host/boot/content_access.h"
#include "host/boot/settings.h"
#include "host/boot/singleton.h"
#include "host/localization/font_manager.h"
#include "host/localization/localization_loaders.h"
#include "host/localization/localization_manager.h"
#include "tests/host/lifecycle_support/frame_driver.h"
#include "tools/contentc/content_builder.h"

namespace localization_test {
namespace {

std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            static const char* hex = "0123456789abcdef";
            out += "\\u00";
            out += hex[(c >> 4) & 0xf];
            out += hex[c & 0xf];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    // Binary mode keeps the bytes exactly as given, which font data with zero bytes and
    // line-counting JSON tests rely on.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

std::string TableJson(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string json = "{\"data\":[";
    for (size_t i = 0; i < pairs.size(); ++i)
        json += (i ? "," : "") + std::string("{\"key\":") + Quoted(pairs[i].first) +
                ",\"value\":" + Quoted(pairs[i].second) + "}";
    return json + "]}";
}

std::string SettingJson(const std::string& defaultCode, int defaultLanguage,
                        const std::vector<std::pair<std::string, int>>& extra) {
    // The extra languages go after these two, so with first-match lookups they can add entries but
    // not override English or Simplified Chinese.
    std::vector<std::pair<std::string, int>> languages = {{"en", 10}, {"cn", 40}};
    languages.insert(languages.end(), extra.begin(), extra.end());
    std::string json = "{\"defaultCode\":" + Quoted(defaultCode) +
                       ",\"defaultLanguage\":" + std::to_string(defaultLanguage) + ",\"supportedLanguages\":[";
    for (size_t i = 0; i < languages.size(); ++i)
        json += (i ? "," : "") + std::string("{\"languageCode\":") + Quoted(languages[i].first) +
                ",\"systemLanguage\":" + std::to_string(languages[i].second) + "}";
    return json + "]}";
}

void LocalizationFixture::SetUp() {
    std::string pattern = (std::filesystem::temp_directory_path() / "localization-test-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs the string's own writable buffer,
    // and pattern holds the real folder name afterwards.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    _dir = pattern;
    engine::prefs::PreferenceStore::SetDefault(std::make_shared<engine::prefs::PreferenceStore>(_dir / "prefs.db"));
    SetDeviceLanguage(SystemLanguage::English);
    engine::BuiltinResources::Clear();
    ComponentSingletonBase<RoutineHost>::ResetShutdownForTests();
    engine::SceneObject::Create("Managers")->AddComponent<RoutineHost>();
}

void LocalizationFixture::TearDown() {
    // The services outlive every test: give their content back while the catalogue still exists.
    Managers::LocalizationManager::Instance().Cleanup();
    // The host was given a plain pointer to the catalogue, so it is withdrawn before the catalogue
    // is destroyed.
    host::SetContent(nullptr);
    _catalog.reset();
    engine::BuiltinResources::Clear();
    engine::prefs::PreferenceStore::SetDefault(nullptr);
    // With an error code the removal does not throw, so leftovers in the folder cannot fail a
    // finished test.
    std::error_code ec;
    std::filesystem::remove_all(_dir, ec);
}

void LocalizationFixture::RegisterBuiltinSetting(const std::string& json) {
    engine::BuiltinResources::Register("LanguageSetting", host::ParseLanguageSetting(json, "LanguageSetting.json"));
}

void LocalizationFixture::RegisterBuiltinTable(const std::string& code,
                                               const std::vector<std::pair<std::string, std::string>>& pairs) {
    // The same path serves as the key in the registry and as the file name in parse errors.
    const std::string path = code + "/data/splash_common";
    engine::BuiltinResources::Register(path, host::ParseLocalizationContainer(TableJson(pairs), path));
}

void LocalizationFixture::UseContent(const std::vector<ContentFile>& files) {
    const auto src = _dir / "src";
    const auto out = _dir / "content";
    std::string manifest = "{\"buildTarget\":\"Android\",\"groups\":[{\"name\":\"localization\",\"entries\":[";
    for (size_t i = 0; i < files.size(); ++i) {
        const ContentFile& f = files[i];
        WriteFile(src / f.path, f.bytes);
        std::string labels;
        for (const std::string& l : f.labels) labels += (labels.empty() ? "" : ",") + Quoted(l);
        manifest += (i ? "," : "") + std::string("{\"path\":") + Quoted(f.path) + ",\"type\":" + Quoted(f.type) +
                    ",\"labels\":[" + labels + "]}";
    }
    WriteFile(src / "content.json", manifest + "]}]}");
    // The build has to finish before Initialize, because its output folder is the catalogue's
    // built-in folder.
    contentc::BuildContent(src, out);

    _catalog = std::make_unique<engine::content::ContentCatalog>(engine);
    host::RegisterLocalizationLoaders(*_catalog);
    engine::content::ContentCatalogOptions options;
    options.builtInDir = out;
    options.cacheDir = _dir / "cache";
    options.workerThreads = 2;
    auto init = _catalog->Initialize(options);
    // A fatal failure leaves only this function, not the calling test, and then the catalogue is
    // not published to the host.
    ASSERT_TRUE(Pump([&] { return init->IsDone(); }));
    ASSERT_TRUE(init->Succeeded()) << init->Error();
    host::SetContent(_catalog.get());
}

bool LocalizationFixture::Pump(const std::function<bool()>& done) {
    return lifecycle_support::StepUntil(engine, done);
}

bool LocalizationFixture::RunToEnd(engine::Routine routine) {
    engine::RoutineHandle handle = RoutineHost::Instance()->StartRoutine(std::move(routine));
    return Pump([&] { return handle.IsDone(); });
}

void LocalizationFixture::Frames(int count) {
    for (int i = 0; i < count; ++i) engine.Step(1.0 / 60);
}

void LocalizationFixture::SetDeviceLanguage(SystemLanguage language) {
    engine::platform::Device::MutableFacts().systemLanguage = language;
}

void LocalizationFixture::SetPreference(SystemLanguage language) {
    engine::prefs::PreferenceStore::Default().SetInt(Settings::LanguageKey, static_cast<int32_t>(language));
}

bool LocalizationFixture::HasPreference() const {
    return engine::prefs::PreferenceStore::Default().HasKey(Settings::LanguageKey);
}

// Returns -1 when no language is stored.
int LocalizationFixture::StoredPreference() const {
    return engine::prefs::PreferenceStore::Default().GetInt(Settings::LanguageKey, -1);
}

}  // namespace localization_test
