#pragma once
// The build's fixed configuration: content host, login server per environment, store links per operator,
// the request-signing key, preference keys, content labels, default volumes and the frame rate.
// Values that differ per build (addresses, key) start empty and come from the settings file
// (host/boot/settings_file.h); scripts may read and write every field.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/reflection.h"

enum class ServerType : uint8_t { LIVE = 1, STAGING = 2, DEVELOPMENT = 3, LOCAL = 4, DEV3 = 6, DEV6 = 9 };

// The operator, i.e. the store edition of the build.
enum class OPID : uint8_t { IOS_Global = 1, Android_Global = 2 };

// Member names as declared ("LIVE", "IOS_Global"); "" for a value that is no member.
std::string_view EnumName(ServerType value);
std::string_view EnumName(OPID value);
std::optional<ServerType> ServerTypeFromName(std::string_view name);
std::optional<OPID> OpidFromName(std::string_view name);
// Only member values convert: ServerType has no 0, 5, 7 or 8.
std::optional<ServerType> ServerTypeFromValue(int64_t value);
std::optional<OPID> OpidFromValue(int64_t value);

inline constexpr ServerType kAllServerTypes[] = {ServerType::LIVE,  ServerType::STAGING, ServerType::DEVELOPMENT,
                                                 ServerType::LOCAL, ServerType::DEV3,    ServerType::DEV6};
inline constexpr OPID kAllOpids[] = {OPID::IOS_Global, OPID::Android_Global};

class Settings {
public:
    Settings() = delete;
    static void Describe(engine::ClassBuilder<Settings>& c);

    // Reads the device identifier into loginUserId; the app calls it once after the device is initialised.
    static void Initialize();

    static std::string GetDeviceId();
    static std::vector<std::string> GetAppStoreUrl(OPID opid);
    // Opens the store application `marketPkg` on the page of `appPkg`. A platform error reaches the caller.
    static void OpenAppInAndroidStore(std::string_view appPkg, std::string_view marketPkg);

    static inline std::string S3Address;             // content host, no trailing slash
    static inline std::string RemoteLoadPath;        // content host / build target / bundle number
    static inline std::string VerifyKey;             // request-signing key; never logged
    static inline std::string GoogleWebClientId;     // the login server's OAuth client for Google ID tokens
    static inline std::string FacebookAppSecret;     // makes the app access token of picture requests; never logged
    static inline std::string AdsGameId;             // the ad mediation service's id of the game (7 digits)
    static inline std::string AttributionDevKey;     // the attribution service's developer key; never logged
    static inline std::string AttributionAppId;      // the game's numeric store id on Apple devices (10 digits)
    static inline std::string InviteLinkTemplateId;  // the attribution service's invite-link template (4 chars)
    static inline std::string ServicesAddress;       // the platform services' back end in dev builds; "" offline
    static inline std::map<ServerType, std::string> LoginServers;
    static inline std::map<OPID, std::vector<std::string>> AppStoreUrls;

    static inline std::string LanguageKey = "KEY_LANG";
    static inline std::string MusicVolKey = "musicVolume";
    static inline std::string EffectVolKey = "effectsVolume";
    static inline std::string MasterVolKey = "masterVolume";
    static inline std::string VibrationKey = "vibration";
    static inline std::string DefaultLang = "en";

    static inline std::string DefaultLabel = "default";
    static inline std::string BuiltInLabel = "built-in";
    static inline std::string TemplateLabel = "prefab";
    static inline std::string SpriteLabel = "sprite";
    static inline std::string PreloadLabel = "preload";
    static inline std::string PoolAssetLabel = "pool-asset";
    static inline std::string LocalizationLabel = "localization";
    static inline std::string FontLabel = "font";
    static inline std::string TextLabel = "text";
    static inline std::string SfxLabel = "sfx";
    static inline std::string LuaLabel = "lua";
    static inline std::string enLabel = "en";
    static inline std::string cnLabel = "cn";

    static inline std::string loginUserId;

    static inline float MasterVolume = 1.0f;
    static inline float MusicVolume = 0.3f;
    static inline float SfxVolume = 0.5f;
    static inline int32_t FrameRate = 30;
};
