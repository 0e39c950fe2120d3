/*
 * Resolves which server environment a build uses, with a live build turned to staging while the
 * redirect is set, and finds that environment's login address.
 */
#include "host/boot/apk_setting.h"

#include <stdexcept>

ServerType APKSetting::GetServerType() const {
    if (serverType == ServerType::LIVE && _redirectToStaging) return ServerType::STAGING;
    return serverType;
}

std::string APKSetting::GetLoginServerAddress() const {
    ServerType type = GetServerType();
    auto it = Settings::LoginServers.find(type);
    if (it == Settings::LoginServers.end()) {
        // A value without a name appears in the error as its number.
        std::string_view name = EnumName(type);
        throw std::out_of_range("no login server for server type " +
                                (name.empty() ? std::to_string(static_cast<int>(type)) : std::string(name)));
    }
    return it->second;
}
