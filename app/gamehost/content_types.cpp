/*
 * Connects the content catalogue and the boot routines to the engine and host code that does their
 * work. The catalogue picks a loader by an entry's type string and hands it the raw bytes; an
 * atlas also takes its image from an already loaded sprite among its dependencies. Registering the
 * content types also registers the script-visible classes, while the application facts and boot
 * services are set by separate calls. Those two write to process-wide state, the Application
 * statics and the BootServices instance.
 */
#include "app/gamehost/content_types.h"

#include <rapidjson/document.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "engine/audio/audio_clip.h"
#include "engine/content/content_catalog.h"
#include "engine/content/content_scripting.h"
#include "engine/core/application.h"
#include "engine/core/core_classes.h"
#include "engine/net/web_request.h"
#include "engine/platform/system_info.h"
#include "engine/prefs/prefs_class.h"
#include "engine/ui/sprite.h"
#include "engine/ui/sprite_atlas.h"
#include "engine/ui/texture.h"
#include "engine/ui/ui_classes.h"
#include "host/assets/asset_services.h"
#include "host/boot/boot_classes.h"
#include "host/boot/boot_services.h"
#include "host/boot/content_access.h"
#include "host/boot/version.h"
#include "host/localization/builtin_localization.h"
#include "host/localization/localization_loaders.h"
#include "host/localization/localization_setup.h"
#include "host/login/login_classes.h"
#include "host/patch/downloadable_manager.h"
#include "host/patch/patch_classes.h"
#include "host/patch/patch_manager.h"
#include "host/script/script_services.h"  // script host
#include "host/services/service_classes.h"

namespace gamehost {

namespace {

namespace content = engine::content;

// An asset is named after the last part of its address, without extension: "Atlas/ui.json" is "ui".
std::string AssetName(const content::CatalogEntry& entry) {
    // Only the last extension goes, so "Atlas/ui.en.json" gives "ui.en". The folder is dropped
    // too: entries in different folders can share a name.
    return std::filesystem::path(entry.address).stem().string();
}

std::shared_ptr<engine::Asset> LoadSprite(std::span<const std::byte> bytes, const content::CatalogEntry& entry,
                                          content::LoadContext&) {
    return engine::ui::LoadSpritePng(bytes, AssetName(entry));
}

// An atlas is its rectangles as JSON, {"texture": "<address of the image>", "sprites": [...]}, with the image
// (a "sprite" entry) among its dependencies.
std::shared_ptr<engine::Asset> LoadAtlas(std::span<const std::byte> bytes, const content::CatalogEntry& entry,
                                         content::LoadContext& context) {
    // The bytes carry no terminating zero, so the length travels with the pointer. Parsing leaves
    // the text unchanged, which lets the same view go to LoadSpriteAtlas below.
    std::string_view json(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    rapidjson::Document doc;
    doc.Parse(json.data(), json.size());
    // The order matters: rapidjson allows a member lookup only on an object, and operator[] only
    // for a member that exists.
    if (doc.HasParseError() || !doc.IsObject() || !doc.HasMember("texture") || !doc["texture"].IsString())
        throw std::runtime_error("atlas '" + entry.address + "' needs a \"texture\" member naming its image");
    const std::string textureAddress = doc["texture"].GetString();
    // The cast also gives null for a dependency that is another kind of asset, so that case ends
    // in the same error.
    auto image = std::dynamic_pointer_cast<engine::ui::Sprite>(context.Dependency(textureAddress));
    if (!image)
        throw std::runtime_error("atlas '" + entry.address + "': its image '" + textureAddress +
                                 "' is not among its dependencies");
    return engine::ui::LoadSpriteAtlas(image->GetTexture(), json, AssetName(entry));
}

// A clip is its Ogg Vorbis stream; the format and length are read now, the samples when played.
std::shared_ptr<engine::Asset> LoadAudioClip(std::span<const std::byte> bytes, const content::CatalogEntry& entry,
                                             content::LoadContext&) {
    // The clip gets its own copy because the span only borrows the bytes, and decoding happens
    // later, at playback.
    return engine::audio::AudioClip::FromOggVorbis(std::vector<std::byte>(bytes.begin(), bytes.end()),
                                                   AssetName(entry));
}

}  // namespace

void RegisterHostClasses() {
    engine::RegisterCoreClasses();
    engine::net::RegisterNetClasses();
    engine::content::RegisterContentClasses();
    engine::prefs::RegisterPrefsClasses();
    engine::platform::RegisterPlatformClasses();
    // Called for its effect alone: the first use makes the class description, and the result is
    // not needed.
    engine::ClassOf<engine::audio::AudioClip>();
    engine::ui::RegisterUiClasses();
    host::RegisterBootClasses();
    host::RegisterPatchClasses();
    host::RegisterAssetClasses();
    host::RegisterLocalizationClasses();
    host::RegisterScriptClasses();
    host::RegisterLoginClasses();
    host::RegisterServiceClasses();
}

void SetApplicationFacts(const std::filesystem::path& dataDir) {
    engine::Application::version = std::string(host::ApplicationVersion());
    // The path is stored as given, so a relative folder stays relative to the working directory.
    engine::Application::persistentDataPath = dataDir.string();
}

void RegisterContentTypes(content::ContentCatalog& catalog) {
    // Templates name their classes: every class a template may use is registered first.
    RegisterHostClasses();
    host::RegisterLocalizationLoaders(catalog);
    // The start-up texts and language setting ship beside the executable.
    host::RegisterBuiltinLocalization(host::DefaultBuiltinLocalizationDir());
    catalog.RegisterLoader("sprite", LoadSprite);
    catalog.RegisterLoader("atlas", LoadAtlas);
    catalog.RegisterLoader("audio", LoadAudioClip);
    host::RegisterScriptLoaders(catalog);
}

// The lambdas look up their manager when called, so binding them does not create one.
void BindBootServices() {
    BootServices& s = BootServices::Instance();
    s.startPatch = [] { return Managers::PatchManager::Instance().StartPatch(); };
    s.apkSetting = [] { return Managers::PatchManager::Instance().ApkSetting.get(); };
    s.downloadableCleanup = [] { Managers::DownloadableManager::Instance().Cleanup(); };
    host::BindAssetServices(s);
    host::BindLocalizationServices(s);
    host::BindScriptServices(s);  // script host: luaInit, luaPreload, luaCleanup, scriptCollect, openWindow
    host::BindLoginServices(s);   // loginCleanup
    s.clearCache = [] {
        // Content is checked at each call, since it can be unset after binding; without it this
        // does nothing. The handle from ClearCache is released at once, so callers learn nothing
        // of the outcome.
        if (host::HasContent()) host::Content().Release(host::Content().ClearCache());
    };
}

}  // namespace gamehost
