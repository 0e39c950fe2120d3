#pragma once
// The build's settings file: a JSON object whose members are named like the fields they fill.
//
//   required  "S3Address" (string), "VerifyKey" (32 letters or digits), "LoginServers" (object with
//             LIVE, STAGING, DEVELOPMENT, LOCAL, DEV3, DEV6: strings), "serverType", "opid" (member name or
//             number)
//   optional  "AppStoreUrls" (object keyed by OPID names: arrays of strings), "FrameRate" (positive
//             integer), "MasterVolume", "MusicVolume", "SfxVolume" (numbers 0..1), "LogIntakeAddress",
//             "LogTag", "customerToken" (a GUID in lower-case 8-4-4-4-12 form), "ContentPublicKeyFile" (PEM
//             Ed25519 public key that remote catalogues must be signed with; relative to this file),
//             "GoogleWebClientId" (string), "FacebookAppSecret" (27 letters or digits), "AdsGameId" (7 digits),
//             "AttributionDevKey" (22 letters or digits), "AttributionAppId" (10 digits),
//             "InviteLinkTemplateId" (4 letters or digits), "ServicesAddress" (the services' dev back end),
//             "StoreReceiptKey" (the simulated store's receipt key; GAMEHOST_STORE_RECEIPT_KEY replaces it)
//
// GAMEHOST_VERIFY_KEY, GAMEHOST_LOG_CUSTOMER_TOKEN, GAMEHOST_FACEBOOK_APP_SECRET and
// GAMEHOST_ATTRIBUTION_DEV_KEY, when set and not empty, replace "VerifyKey", "customerToken",
// "FacebookAppSecret" and "AttributionDevKey"; the file may then leave them out. Members not listed are ignored, so other services can
// keep their settings in the same file.
#include <filesystem>
#include <stdexcept>
#include <string>

#include "host/boot/apk_setting.h"

namespace host {

// What went wrong in a settings file. The message names the file and the member; it never quotes the
// value of the key or the token.
class SettingsError : public std::runtime_error {
public:
    SettingsError(std::filesystem::path file, std::string member, const std::string& problem);

    const std::filesystem::path& File() const { return _file; }
    const std::string& Member() const { return _member; }  // "" for problems of the whole file

private:
    std::filesystem::path _file;
    std::string _member;
};

struct LogShippingSettings {
    std::string intakeAddress;  // "" when the build ships no logs
    std::string tag = "gamehost";
    std::string customerToken;  // never logged
};

struct LoadedSettings {
    APKSetting apkSetting;  // serverType and opid of the build; RedirectToStaging false
    LogShippingSettings logShipping;
    std::string contentPublicKeyPem;  // "" when catalogues are not signed
    std::string storeReceiptKey;      // signs the simulated store's receipts; never logged
};

// Reads and checks the whole file first and fills Settings only when everything is valid, so a bad file
// leaves Settings as it was. Throws SettingsError.
LoadedSettings LoadSettingsFile(const std::filesystem::path& path);

}  // namespace host
