#pragma once
// The build configuration: which server environment and which operator this build belongs to, plus the
// run-time redirect of a live build to staging that the version check may order.
#include <string>

#include "engine/core/object.h"
#include "engine/core/reflection.h"
#include "host/boot/settings.h"

// A configuration asset built into the application package under the name "APKSetting".
class APKSetting : public engine::Asset {
public:
    APKSetting() : engine::Asset("APKSetting") {}
    static void Describe(engine::ClassBuilder<APKSetting>& c);
    // A copy is a new asset with the same configuration.
    APKSetting(const APKSetting& other)
        : engine::Asset(other.Name()),
          serverType(other.serverType),
          opid(other.opid),
          _redirectToStaging(other._redirectToStaging) {}
    APKSetting& operator=(const APKSetting& other) {
        serverType = other.serverType;
        opid = other.opid;
        _redirectToStaging = other._redirectToStaging;
        return *this;
    }

    ServerType serverType = ServerType::DEVELOPMENT;
    OPID opid = OPID::IOS_Global;

    // Not part of the stored configuration: the version check sets it and every start clears it.
    bool RedirectToStaging() const { return _redirectToStaging; }
    void SetRedirectToStaging(bool value) { _redirectToStaging = value; }

    // STAGING for a redirected live build, otherwise serverType.
    ServerType GetServerType() const;
    // Settings::LoginServers of GetServerType(); std::out_of_range when that environment has no entry.
    std::string GetLoginServerAddress() const;

private:
    bool _redirectToStaging = false;
};
