/*
 * Binds the boot classes to the script layer and supplies the boot steps that need the splash
 * screen or the content. The functions in the unnamed namespace turn script values and
 * enumeration-keyed maps into types both sides can use, and the Describe methods register them by
 * name beside the members that need no conversion. RegisterBootClasses requests the class
 * descriptions, while ProvideBootSteps stores callbacks that look for their target when called.
 */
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
#include "host/boot/text_format.h"

#include <algorithm>
#include <array>
#include <map>
#include <span>
#include <vector>

#include "engine/script/host_dictionary.h"
#include "engine/script/script_value.h"

namespace {

// Static operations of LogUtil take their colour last, "white" unless given.
void ScriptDebug(std::string_view m, std::string_view c) { LogUtil::Debug(m, c); }
void ScriptInfo(std::string_view m, std::string_view c) { LogUtil::Info(m, c); }
void ScriptWarning(std::string_view m, std::string_view c) { LogUtil::Warning(m, c); }
void ScriptError(std::string_view m, std::string_view c) { LogUtil::Error(m, c); }
void ScriptLog(std::string_view filter, std::string_view value) { LogUtil::Log(filter, value); }

using engine::script::ScriptValue;

// One script value as a format argument. Nil stands for a missing object and formats as nothing; the
// other kinds a log line can show are read as they are. `index` is the argument's position in the call.
host::FormatArg ToFormatArg(const ScriptValue& v, size_t index) {
    // Integer and Float stay separate kinds, so 3 reaches the formatter as a whole number and 3.5
    // as a fraction.
    switch (v.GetType()) {
    case ScriptValue::Type::Nil: return std::string();
    case ScriptValue::Type::Boolean: return v.AsBool();
    case ScriptValue::Type::Integer: return v.AsInt();
    case ScriptValue::Type::Float: return v.AsFloat();
    case ScriptValue::Type::String: return v.AsString();
    // Any other kind raises an error that names the argument's position and its actual type, and
    // the line is not logged.
    default:
        throw engine::ArgumentError(index, "boolean, number or string",
                                    std::string(ScriptValue::TypeName(v.GetType())));
    }
}

// Scripts pass up to eight format arguments; trailing nils count as left out, so "{0}" of a call with one
// nil argument still finds it missing.
constexpr size_t kScriptFormatArguments = 8;
using FormatValues = std::array<const ScriptValue*, kScriptFormatArguments>;

// firstIndex is the call position of the first value, so an error points at the argument the
// script wrote. For 5, nil, "x" and five more nils the count drops from 8 to 3: the nil in the
// middle stays and prints as nothing, which keeps "x" at "{2}". Eight nils give an empty list.
std::vector<host::FormatArg> ToFormatArgs(const FormatValues& values, size_t firstIndex) {
    size_t count = values.size();
    while (count > 0 && values[count - 1]->IsNil()) --count;
    std::vector<host::FormatArg> args;
    args.reserve(count);
    for (size_t i = 0; i < count; ++i) args.push_back(ToFormatArg(*values[i], firstIndex + i));
    return args;
}

using FormatWriter = void (*)(std::string_view, std::span<const host::FormatArg>);

// The target is a template argument, so each LogUtil function yields its own plain function with
// the same script-side signature, which can be registered by address.
template <FormatWriter Write>
void ScriptFormat(std::string_view message, const ScriptValue& a0, const ScriptValue& a1, const ScriptValue& a2,
                  const ScriptValue& a3, const ScriptValue& a4, const ScriptValue& a5, const ScriptValue& a6,
                  const ScriptValue& a7) {
    // The array holds the addresses of this call's parameters, which outlive the conversion. The
    // message is argument 0, hence the 1.
    const std::vector<host::FormatArg> args = ToFormatArgs({&a0, &a1, &a2, &a3, &a4, &a5, &a6, &a7}, 1);
    Write(message, args);
}

void ScriptLogFormat(std::string_view filter, std::string_view value, const ScriptValue& a0, const ScriptValue& a1,
                     const ScriptValue& a2, const ScriptValue& a3, const ScriptValue& a4, const ScriptValue& a5,
                     const ScriptValue& a6, const ScriptValue& a7) {
    // Filter and text take positions 0 and 1, so the values start at 2.
    const std::vector<host::FormatArg> args = ToFormatArgs({&a0, &a1, &a2, &a3, &a4, &a5, &a6, &a7}, 2);
    LogUtil::LogFormat(filter, value, args);
}

// Watch shows a number, a boolean or a text as "{0}" would.
void ScriptWatch(std::string_view name, const ScriptValue& value) { LogUtil::Watch(name, ToFormatArg(value, 1)); }

std::vector<std::string> ScriptGetAppStoreUrl(int64_t opid) { return Settings::GetAppStoreUrl(static_cast<OPID>(opid)); }
// The address maps as script tables indexed by the enumeration's values, as Settings.LoginServers[
// APKSetting.ServerType.LIVE] reads; a value no entry has reads nil (an empty list for the store links).
template <class Key, class Mapped, class Item>
std::vector<Item> IndexedByEnum(const std::map<Key, Mapped>& map, Item (*item)(const Mapped*)) {
    // The highest key sets the length. An empty map gives an empty list, and a key of 0 or less
    // gets no place.
    int64_t last = 0;
    for (const auto& entry : map) last = std::max(last, static_cast<int64_t>(entry.first));
    std::vector<Item> out;
    out.reserve(static_cast<size_t>(last));
    // Slot k - 1 of the vector holds value k, which a script list counting from 1 reads at index
    // k. With keys 1 and 3 the result is item 1, an empty item and item 3; skipping the gap would
    // move item 3 to index 2.
    for (int64_t k = 1; k <= last; ++k) {
        auto found = map.find(static_cast<Key>(k));
        out.push_back(item(found == map.end() ? nullptr : &found->second));
    }
    return out;
}
ScriptValue LoginServerItem(const std::string* address) { return address ? ScriptValue(*address) : ScriptValue(); }
// The element type is a list of strings, which cannot be nil, so a gap becomes an empty list.
std::vector<std::string> StoreUrlsItem(const std::vector<std::string>* urls) {
    return urls ? *urls : std::vector<std::string>();
}
// Each call converts the map anew and returns a copy, so what a script changes in the list does
// not reach Settings.
std::vector<ScriptValue> ScriptLoginServers() { return IndexedByEnum(Settings::LoginServers, &LoginServerItem); }
std::vector<std::vector<std::string>> ScriptAppStoreUrls() {
    return IndexedByEnum(Settings::AppStoreUrls, &StoreUrlsItem);
}

void ScriptOpenAppInAndroidStore(std::string_view app, std::string_view market) { Settings::OpenAppInAndroidStore(app, market); }

}  // namespace

void LogUtil::Describe(engine::ClassBuilder<LogUtil>& c) {
    const std::string white = "white";
    const ScriptValue nil;
    // One nil for each of the eight format parameters. A left-out argument and an explicit
    // trailing nil look the same from here on, and ToFormatArgs drops both.
    const auto nils = engine::Defaults(nil, nil, nil, nil, nil, nil, nil, nil);
    c.Name("LogUtil")
        .StaticMethod("Debug", &ScriptDebug, engine::Defaults(white))
        .StaticMethod("Info", &ScriptInfo, engine::Defaults(white))
        .StaticMethod("Warning", &ScriptWarning, engine::Defaults(white))
        .StaticMethod("Error", &ScriptError, engine::Defaults(white))
        .StaticMethod("Log", &ScriptLog)
        .StaticMethod("Watch", &ScriptWatch)
        .StaticMethod("DebugFormat", &ScriptFormat<&LogUtil::DebugFormat>, nils)
        .StaticMethod("InfoFormat", &ScriptFormat<&LogUtil::InfoFormat>, nils)
        .StaticMethod("WarningFormat", &ScriptFormat<&LogUtil::WarningFormat>, nils)
        .StaticMethod("ErrorFormat", &ScriptFormat<&LogUtil::ErrorFormat>, nils)
        .StaticMethod("LogFormat", &ScriptLogFormat, nils)
        .Enum<LogUtil::LogLevel>("LogLevel", {{"Debug", LogLevel::Debug}, {"Info", LogLevel::Info},
                                             {"Warning", LogLevel::Warning}, {"Error", LogLevel::Error},
                                             {"None", LogLevel::None}});
}

// Plain values are bound by the address of the static variable itself. The two maps go through
// functions, because keys of an enumeration type must first become list positions.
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
        .StaticProperty("LoginServers", &ScriptLoginServers)
        .StaticProperty("AppStoreUrls", &ScriptAppStoreUrls)
        .StaticMethod("GetAppStoreUrl", &ScriptGetAppStoreUrl)
        .StaticMethod("OpenAppInAndroidStore", &ScriptOpenAppInAndroidStore);
    // The signing key is a build setting that scripts never need to read back.
}

// The field serverType is the configured environment, while GetServerType also applies the
// redirect: with LIVE and RedirectToStaging set, the field still reads LIVE and the method answers
// STAGING. The enumeration values double as indexes into Settings.LoginServers, and an enumerator
// needs an entry here to have a name in scripts.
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
// The text in each entry is the name scripts use, and it may differ from the C++ one:
// AddSignToDictionary is AddSign there. Changing the text breaks scripts that call it, while
// renaming the C++ method does not.
void GameUtils::Describe(engine::ClassBuilder<GameUtils>& c) {
    c.Name("GameUtils").Namespace("Common")
        .StaticProperty("Instance", [] { return &GameUtils::Instance(); })
        .Method("MD5Hash", &GameUtils::MD5Hash)
        .Method("AddSign", &GameUtils::AddSignToDictionary)
        .Method("ConvertBytesToMegabytes", &GameUtils::ConvertBytesToMegabytes)
        .Method("ConvertMegabytesToBytes", &GameUtils::ConvertMegabytesToBytes)
        .Method("GetSystemOrPreferredLanguage", &GameUtils::GetSystemOrPreferredLanguage)
        .Method("SetPreferredLanguage", &GameUtils::SetPreferredLanguage)
        .Method("GetBuildTarget", &GameUtils::GetBuildTarget)
        .Method("ShowSystemInfo", &GameUtils::ShowSystemInfo);
}
}  // namespace Common

namespace host {

// The returned descriptions are ignored because asking for them is the point, so a new boot class
// with a Describe method needs a line here.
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

// Each callback tests for its target when it is called and not when it is stored. The steps can
// therefore be provided before the splash screen or the content exists, and a step without its
// target does nothing.
void ProvideBootSteps(BootSteps& steps) {
    steps.randomTip = [] {
        if (SplashScreen::IsRegistered()) SplashScreen::Instance()->RandomTip();
    };
    steps.setProgress = [](std::string_view text, float fill) {
        if (SplashScreen::IsRegistered()) SplashScreen::Instance()->SetProgress(text, fill);
    };
    steps.clearCache = [] {
        // The result of ClearCache goes straight to Release, so the caller gets no word of how the
        // clearing went.
        if (HasContent()) Content().Release(Content().ClearCache());
    };
}

}  // namespace host
