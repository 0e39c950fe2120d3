#include "host/boot/boot_registration.h"

#include "host/boot/apk_setting.h"
#include "host/boot/boot_steps.h"
#include "host/boot/build_time_stamp.h"
#include "host/boot/content_access.h"
#include "host/boot/game_manager.h"
#include "host/boot/game_starter.h"
#include "host/boot/game_utils.h"
#include "host/boot/log_util.h"
#include "host/boot/settings.h"
#include "host/boot/splash_screen.h"

namespace {

// Static operations of LogUtil take their colour last, "white" unless given.
void ScriptDebug(std::string_view m, std::string_view c) { LogUtil::Debug(m, c); }
void ScriptInfo(std::string_view m, std::string_view c) { LogUtil::Info(m, c); }
void ScriptWarning(std::string_view m, std::string_view c) { LogUtil::Warning(m, c); }
void ScriptError(std::string_view m, std::string_view c) { LogUtil::Error(m, c); }
void ScriptLog(std::string_view filter, std::string_view value) { LogUtil::Log(filter, value); }
void ScriptWatch(std::string_view name, std::string value) { LogUtil::Watch(name, value); }

std::vector<std::string> ScriptGetAppStoreUrl(int64_t opid) { return Settings::GetAppStoreUrl(static_cast<OPID>(opid)); }
void ScriptOpenAppInAndroidStore(std::string_view app, std::string_view market) { Settings::OpenAppInAndroidStore(app, market); }

}  // namespace

void LogUtil::Describe(engine::ClassBuilder<LogUtil>& c) {
    const std::string white = "white";
    c.Name("LogUtil")
        .StaticMethod("Debug", &ScriptDebug, engine::Defaults(white))
        .StaticMethod("Info", &ScriptInfo, engine::Defaults(white))
        .StaticMethod("Warning", &ScriptWarning, engine::Defaults(white))
        .StaticMethod("Error", &ScriptError, engine::Defaults(white))
        .StaticMethod("Log", &ScriptLog)
        .StaticMethod("Watch", &ScriptWatch);
}

void Settings::Describe(engine::ClassBuilder<Settings>& c) {
    c.Name("Settings")
        .StaticField("S3Address", &Settings::S3Address)
        .StaticField("ServicesAddress", &Settings::ServicesAddress)
        .StaticField("RemoteLoadPath", &Settings::RemoteLoadPath)
        .StaticField("LanguageKey", &Settings::LanguageKey)
        .StaticField("MusicVolKey", &Settings::MusicVolKey)
        .StaticField("EffectVolKey", &Settings::EffectVolKey)
        .StaticField("MasterVolKey", &Settings::MasterVolKey)
        .StaticField("VibrationKey", &Settings::VibrationKey)
        .StaticField("DefaultLang", &Settings::DefaultLang)
        .StaticField("DefaultLabel", &Settings::DefaultLabel)
        .StaticField("BuiltInLabel", &Settings::BuiltInLabel)
        .StaticField("TemplateLabel", &Settings::TemplateLabel)
        .StaticField("SpriteLabel", &Settings::SpriteLabel)
        .StaticField("PreloadLabel", &Settings::PreloadLabel)
        .StaticField("PoolAssetLabel", &Settings::PoolAssetLabel)
        .StaticField("LocalizationLabel", &Settings::LocalizationLabel)
        .StaticField("FontLabel", &Settings::FontLabel)
        .StaticField("TextLabel", &Settings::TextLabel)
        .StaticField("SfxLabel", &Settings::SfxLabel)
        .StaticField("LuaLabel", &Settings::LuaLabel)
        .StaticField("enLabel", &Settings::enLabel)
        .StaticField("cnLabel", &Settings::cnLabel)
        .StaticField("loginUserId", &Settings::loginUserId)
        .StaticField("MasterVolume", &Settings::MasterVolume)
        .StaticField("MusicVolume", &Settings::MusicVolume)
        .StaticField("SfxVolume", &Settings::SfxVolume)
        .StaticField("FrameRate", &Settings::FrameRate)
        .StaticMethod("GetAppStoreUrl", &ScriptGetAppStoreUrl)
        .StaticMethod("OpenAppInAndroidStore", &ScriptOpenAppInAndroidStore);
    // The signing key is a build setting that scripts never need to read back.
}

void APKSetting::Describe(engine::ClassBuilder<APKSetting>& c) {
    c.Name("APKSetting")
        .Field("serverType", &APKSetting::serverType)
        .Field("opid", &APKSetting::opid)
        .Property("RedirectToStaging", &APKSetting::RedirectToStaging, &APKSetting::SetRedirectToStaging)
        .Method("GetServerType", &APKSetting::GetServerType)
        .Method("GetLoginServerAddress", &APKSetting::GetLoginServerAddress)
        .Enum<ServerType>("ServerType", {{"LIVE", ServerType::LIVE}, {"STAGING", ServerType::STAGING},
                                          {"DEVELOPMENT", ServerType::DEVELOPMENT}, {"LOCAL", ServerType::LOCAL},
                                          {"DEV3", ServerType::DEV3}, {"DEV6", ServerType::DEV6}})
        .Enum<OPID>("OPID", {{"IOS_Global", OPID::IOS_Global}, {"Android_Global", OPID::Android_Global}});
}

namespace Common {
void GameUtils::Describe(engine::ClassBuilder<GameUtils>& c) {
    c.Name("GameUtils").Namespace("Common")
        .StaticProperty("Instance", [] { return &GameUtils::Instance(); })
        .Method("MD5Hash", &GameUtils::MD5Hash)
        .Method("ConvertBytesToMegabytes", &GameUtils::ConvertBytesToMegabytes)
        .Method("ConvertMegabytesToBytes", &GameUtils::ConvertMegabytesToBytes)
        .Method("GetSystemOrPreferredLanguage", &GameUtils::GetSystemOrPreferredLanguage)
        .Method("SetPreferredLanguage", &GameUtils::SetPreferredLanguage)
        .Method("GetBuildTarget", &GameUtils::GetBuildTarget)
        .Method("ShowSystemInfo", &GameUtils::ShowSystemInfo);
}
}  // namespace Common

namespace host {

void RegisterBootClasses() {
    engine::ClassOf<Managers::GameManager>();
    engine::ClassOf<GameStarter>();
    engine::ClassOf<SplashScreen>();
    engine::ClassOf<GeneralPopupWindow>();
    engine::ClassOf<RoutineHost>();
    engine::ClassOf<BuildTimeStamp>();
    engine::ClassOf<Common::GameUtils>();
    engine::ClassOf<LogUtil>();
    engine::ClassOf<Settings>();
    engine::ClassOf<APKSetting>();
}

void ProvideBootSteps(BootSteps& steps) {
    steps.randomTip = [] {
        if (SplashScreen::IsRegistered()) SplashScreen::Instance()->RandomTip();
    };
    steps.setProgress = [](std::string_view text, float fill) {
        if (SplashScreen::IsRegistered()) SplashScreen::Instance()->SetProgress(text, fill);
    };
    steps.clearCache = [] {
        if (HasContent()) Content().Release(Content().ClearCache());
    };
}

}  // namespace host
