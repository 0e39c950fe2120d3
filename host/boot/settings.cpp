/*
 * Maps the configuration enums to and from their names and numbers, and answers device and store
 * questions for Settings. Two constant tables feed the lookups in each direction, so a name
 * written by EnumName is also one that the FromName functions accept. The lookups report an
 * unknown value through an empty result and do not throw. The store launch goes through the
 * Android bridge.
 */
#include "host/boot/settings.h"

#include "engine/platform/device.h"
#include "engine/platform/os_bridge.h"

namespace {

struct ServerTypeEntry {
    ServerType value;
    std::string_view name;
};
// A new server type needs a row here as well as in kAllServerTypes. With the row missing its name
// would be "", and LoadSettingsFile would demand a login server that no file could name.
constexpr ServerTypeEntry kServerTypeNames[] = {
    {ServerType::LIVE, "LIVE"},   {ServerType::STAGING, "STAGING"}, {ServerType::DEVELOPMENT, "DEVELOPMENT"},
    {ServerType::LOCAL, "LOCAL"}, {ServerType::DEV3, "DEV3"},       {ServerType::DEV6, "DEV6"},
};

struct OpidEntry {
    OPID value;
    std::string_view name;
};
constexpr OpidEntry kOpidNames[] = {{OPID::IOS_Global, "IOS_Global"}, {OPID::Android_Global, "Android_Global"}};

}  // namespace

std::string_view EnumName(ServerType value) {
    for (const auto& entry : kServerTypeNames) {
        // The returned view refers to a string literal and so stays valid for the whole run.
        if (entry.value == value) return entry.name;
    }
    return {};
}

std::string_view EnumName(OPID value) {
    for (const auto& entry : kOpidNames) {
        if (entry.value == value) return entry.name;
    }
    return {};
}

std::optional<ServerType> ServerTypeFromName(std::string_view name) {
    for (const auto& entry : kServerTypeNames) {
        // The match is exact and case-sensitive: "live" finds nothing.
        if (entry.name == name) return entry.value;
    }
    return std::nullopt;
}

std::optional<OPID> OpidFromName(std::string_view name) {
    for (const auto& entry : kOpidNames) {
        if (entry.name == name) return entry.value;
    }
    return std::nullopt;
}

std::optional<ServerType> ServerTypeFromValue(int64_t value) {
    for (const auto& entry : kServerTypeNames) {
        // The enumerator is widened instead of the input being narrowed. As uint8_t, 257 would
        // wrap to 1 and pass for LIVE; here it matches nothing.
        if (static_cast<int64_t>(entry.value) == value) return entry.value;
    }
    return std::nullopt;
}

std::optional<OPID> OpidFromValue(int64_t value) {
    for (const auto& entry : kOpidNames) {
        if (static_cast<int64_t>(entry.value) == value) return entry.value;
    }
    return std::nullopt;
}

void Settings::Initialize() {
    loginUserId = engine::platform::Device::Facts().uniqueIdentifier;
}

std::string Settings::GetDeviceId() {
    // Read from the device facts and not from loginUserId, which scripts may overwrite.
    return engine::platform::Device::Facts().uniqueIdentifier;
}

std::vector<std::string> Settings::GetAppStoreUrl(OPID opid) {
    // A lookup with [] would insert an empty entry into the shared map; find leaves it alone.
    auto it = AppStoreUrls.find(opid);
    return it == AppStoreUrls.end() ? std::vector<std::string>{} : it->second;
}

void Settings::OpenAppInAndroidStore(std::string_view appPkg, std::string_view marketPkg) {
    using engine::platform::BridgeValue;
    auto& bridge = engine::platform::OsBridge::Instance();
    auto activity = bridge.CurrentActivity();
    auto intent = bridge.New("android.content.Intent");
    intent->Call("setAction", {bridge.GetStatic("android.content.Intent", "ACTION_VIEW")});
    BridgeValue uri = bridge.CallStatic("android.net.Uri", "parse", {"market://details?id=" + std::string(appPkg)});
    intent->Call("setData", {uri});
    // Naming the package limits the intent to that one store application; otherwise Android could
    // pick another one that handles market links.
    intent->Call("setPackage", {std::string(marketPkg)});
    activity->Call("startActivity", {intent});
}
