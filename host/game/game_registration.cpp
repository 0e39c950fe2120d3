#include "host/game/game_registration.h"

#include <rapidjson/document.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "engine/audio/audio_clip.h"
#include "engine/content/content_catalog.h"
#include "engine/content/content_scripting.h"
#include "engine/core/core_classes.h"
#include "engine/net/web_request.h"
#include "engine/platform/system_info.h"
#include "engine/prefs/prefs_class.h"
#include "engine/tween/animation_clip.h"
#include "engine/ui/sprite.h"
#include "engine/ui/sprite_atlas.h"
#include "engine/ui/texture.h"
#include "engine/ui/ui_classes.h"
#include "host/assets/assets_registration.h"
#include "host/audio/audio_registration.h"
#include "host/boot/boot_registration.h"
#include "host/gameplay/gameplay_registration.h"
#include "host/localization/builtin_localization.h"
#include "host/localization/localization_loaders.h"
#include "host/localization/localization_registration.h"
#include "host/login/login_registration.h"
#include "host/network/network_registration.h"
#include "host/patch/patch_registration.h"
#include "host/script/script_registration.h"
#include "host/services/services_registration.h"
#include "host/ui/ui_registration.h"

namespace host {

namespace {

namespace content = engine::content;

// An asset is named after the last part of its address, without extension: "Atlas/ui.json" is "ui".
std::string AssetName(const content::CatalogEntry& entry) {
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
    std::string_view json(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    rapidjson::Document doc;
    doc.Parse<rapidjson::kParseIterativeFlag>(json.data(), json.size());
    if (doc.HasParseError() || !doc.IsObject() || !doc.HasMember("texture") || !doc["texture"].IsString())
        throw std::runtime_error("atlas '" + entry.address + "' needs a \"texture\" member naming its image");
    const std::string textureAddress = doc["texture"].GetString();
    auto image = std::dynamic_pointer_cast<engine::ui::Sprite>(context.Dependency(textureAddress));
    if (!image)
        throw std::runtime_error("atlas '" + entry.address + "': its image '" + textureAddress +
                                 "' is not among its dependencies");
    return engine::ui::LoadSpriteAtlas(image->GetTexture(), json, AssetName(entry));
}

// A clip is its Ogg Vorbis stream; the format and length are read now, the samples when played.
std::shared_ptr<engine::Asset> LoadAudioClip(std::span<const std::byte> bytes, const content::CatalogEntry& entry,
                                             content::LoadContext&) {
    return engine::audio::AudioClip::FromOggVorbis(std::vector<std::byte>(bytes.begin(), bytes.end()),
                                                   AssetName(entry));
}

}  // namespace

void RegisterGameClasses() {
    engine::RegisterCoreClasses();
    engine::net::RegisterNetClasses();
    engine::content::RegisterContentClasses();
    engine::prefs::RegisterPrefsClasses();
    engine::platform::RegisterPlatformClasses();
    engine::ui::RegisterUiClasses();
    RegisterBootClasses();
    RegisterNetworkClasses();
    RegisterPatchClasses();
    RegisterAssetClasses();
    RegisterAudioClasses();
    RegisterLocalizationClasses();
    RegisterScriptClasses();
    RegisterUiClasses();
    RegisterLoginClasses();
    RegisterGameplayClasses();
    RegisterServiceClasses();
}

void RegisterGameContentTypes(content::ContentCatalog& catalog) {
    // Templates name their classes: every class a template may use is registered first.
    RegisterGameClasses();
    RegisterLocalizationLoaders(catalog);
    // The start-up texts and language setting ship beside the executable.
    RegisterBuiltinLocalization(DefaultBuiltinLocalizationDir());
    catalog.RegisterLoader("sprite", LoadSprite);
    catalog.RegisterLoader("atlas", LoadAtlas);
    catalog.RegisterLoader("audio", LoadAudioClip);
    catalog.RegisterLoader("animation", &engine::tween::AnimationClip::Load);
    RegisterScriptLoaders(catalog);
}

}  // namespace host
