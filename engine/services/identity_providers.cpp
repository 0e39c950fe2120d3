#include "engine/services/identity_providers.h"

#include <functional>
#include <optional>

#include "engine/platform/device.h"
#include "engine/platform/platform_json.h"
#include "engine/services/simulated_facebook.h"
#include "engine/services/simulated_google_sign_in.h"
#include "engine/services/simulated_play_games.h"

namespace engine::services {
namespace {

namespace fs = std::filesystem;
using engine::platform::ThrowPlatformJsonError;
using engine::platform::WarnUnknownMembers;

// Reads typed members of one object of platform.json, naming "section.member" in every error.
class Reader {
public:
    Reader(const rapidjson::Value& object, const fs::path& file, std::string path)
        : _object(object), _file(file), _path(std::move(path)) {}

    const rapidjson::Value* Find(const char* name) const {
        auto it = _object.FindMember(name);
        return it == _object.MemberEnd() ? nullptr : &it->value;
    }
    std::string Path(const char* name) const { return _path + "." + name; }
    void WarnUnknown(std::initializer_list<std::string_view> known) const {
        WarnUnknownMembers(_object, _file, _path, known);
    }

    std::optional<std::string> String(const char* name) const {
        const rapidjson::Value* v = Find(name);
        if (!v) return std::nullopt;
        if (!v->IsString()) ThrowPlatformJsonError(_file, Path(name), "must be a string");
        return std::string(v->GetString(), v->GetStringLength());
    }
    std::optional<bool> Bool(const char* name) const {
        const rapidjson::Value* v = Find(name);
        if (!v) return std::nullopt;
        if (!v->IsBool()) ThrowPlatformJsonError(_file, Path(name), "must be true or false");
        return v->GetBool();
    }
    int Frames() const {
        const rapidjson::Value* v = Find("frames");
        if (!v) return 0;
        if (!v->IsInt() || v->GetInt() < 1) ThrowPlatformJsonError(_file, Path("frames"), "must be a positive integer");
        return v->GetInt();
    }
    // One of `names`, by position; `fallback` when absent.
    template <class E, size_t N>
    E Choice(const char* name, const std::pair<const char*, E> (&names)[N], E fallback) const {
        const std::optional<std::string> text = String(name);
        if (!text) return fallback;
        for (const auto& [candidate, value] : names)
            if (*text == candidate) return value;
        std::string list;
        for (const auto& [candidate, value] : names) list += (list.empty() ? "" : ", ") + std::string(candidate);
        ThrowPlatformJsonError(_file, Path(name), "must be one of " + list);
    }

private:
    const rapidjson::Value& _object;
    const fs::path& _file;
    std::string _path;
};

// An outcome member: an object sets the default, an array queues outcomes.
template <class Outcome>
void ReadOutcomes(const Reader& section, const char* name, const fs::path& file, ScriptedOutcomes<Outcome>& outcomes,
                  const std::function<Outcome(const Reader&)>& parse) {
    const rapidjson::Value* value = section.Find(name);
    if (!value) return;
    const auto one = [&](const rapidjson::Value& item, const std::string& path) {
        if (!item.IsObject()) ThrowPlatformJsonError(file, path, "must be an object");
        return parse(Reader(item, file, path));
    };
    if (value->IsArray()) {
        for (rapidjson::SizeType i = 0; i < value->Size(); ++i)
            outcomes.Queue(one((*value)[i], section.Path(name) + "[" + std::to_string(i) + "]"));
    } else {
        outcomes.SetDefault(one(*value, section.Path(name)));
    }
}

SimulatedGoogleOutcome ParseGoogle(const Reader& r, const fs::path& file) {
    r.WarnUnknown({"result", "displayName", "email", "errors", "failure", "frames"});
    using Status = GoogleSignInResult::Status;
    static constexpr std::pair<const char*, Status> kResults[] = {
        {"success", Status::Succeeded}, {"cancelled", Status::Cancelled}, {"failed", Status::Failed}};
    SimulatedGoogleOutcome o;
    o.status = r.Choice("result", kResults, Status::Succeeded);
    o.displayName = r.String("displayName");
    o.email = r.String("email");
    if (auto failure = r.String("failure")) o.failure = *failure;
    if (int frames = r.Frames()) o.frames = frames;
    if (const rapidjson::Value* errors = r.Find("errors")) {
        if (!errors->IsArray()) ThrowPlatformJsonError(file, r.Path("errors"), "must be an array");
        for (rapidjson::SizeType i = 0; i < errors->Size(); ++i) {
            const std::string path = r.Path("errors") + "[" + std::to_string(i) + "]";
            if (!(*errors)[i].IsObject()) ThrowPlatformJsonError(file, path, "must be an object");
            const Reader e((*errors)[i], file, path);
            o.errors.push_back({e.String("status").value_or("INTERNAL_ERROR"), e.String("message").value_or("")});
        }
    }
    return o;
}

SimulatedPlayGamesOutcome ParsePlayGames(const Reader& r) {
    r.WarnUnknown({"status", "frames"});
    using S = PlayGamesSignInStatus;
    static constexpr std::pair<const char*, S> kStatuses[] = {
        {"Success", S::Success},
        {"Cancelled", S::Cancelled},
        {"Failed", S::Failed},
        {"UiSignInRequired", S::UiSignInRequired},
        {"DeveloperError", S::DeveloperError},
        {"NetworkError", S::NetworkError},
        {"InternalError", S::InternalError},
        {"AlreadyInProgress", S::AlreadyInProgress},
        {"NotAuthenticated", S::NotAuthenticated},
    };
    SimulatedPlayGamesOutcome o;
    o.status = r.Choice("status", kStatuses, S::Success);
    if (int frames = r.Frames()) o.frames = frames;
    return o;
}

SimulatedFacebookLoginOutcome ParseFacebookLogin(const Reader& r) {
    r.WarnUnknown({"result", "error", "userId", "overlay", "frames"});
    using Kind = SimulatedFacebookLoginOutcome::Kind;
    static constexpr std::pair<const char*, Kind> kResults[] = {
        {"success", Kind::Success}, {"cancelled", Kind::Cancelled}, {"failed", Kind::Failed}};
    SimulatedFacebookLoginOutcome o;
    o.kind = r.Choice("result", kResults, Kind::Success);
    o.error = r.String("error").value_or("");
    o.userId = r.String("userId");
    o.overlay = r.Bool("overlay").value_or(true);
    if (int frames = r.Frames()) o.frames = frames;
    return o;
}

SimulatedGraphOutcome ParseGraph(const Reader& r) {
    r.WarnUnknown({"error", "frames"});
    SimulatedGraphOutcome o;
    o.error = r.String("error").value_or("");
    if (int frames = r.Frames()) o.frames = frames;
    return o;
}

std::optional<IdentityProviders>& Installed() {
    static std::optional<IdentityProviders> providers;
    return providers;
}

}  // namespace

IdentityProviders MakeSimulatedIdentityProviders(const fs::path& platformJson,
                                                 const SimulatedIdentityOptions& options) {
    auto google = std::make_unique<SimulatedGoogleSignIn>(options.deviceId);
    auto playGames = std::make_unique<SimulatedPlayGames>(options.deviceId);
    SimulatedFacebookOptions facebookOptions;
    facebookOptions.deviceId = options.deviceId;
    if (!options.dataDir.empty()) facebookOptions.sessionFile = options.dataDir / "facebook_session.json";

    std::optional<rapidjson::Document> document = engine::platform::LoadPlatformJson(platformJson);
    const rapidjson::Value* facebookSection = nullptr;
    if (document) {
        if (const rapidjson::Value* s = engine::platform::PlatformSection(*document, platformJson, "google")) {
            WarnUnknownMembers(*s, platformJson, "google", {"signIn", "silentSignIn"});
            const Reader section(*s, platformJson, "google");
            const std::function<SimulatedGoogleOutcome(const Reader&)> one = [&](const Reader& r) {
                return ParseGoogle(r, platformJson);
            };
            ReadOutcomes(section, "signIn", platformJson, google->SignInOutcomes(), one);
            ReadOutcomes(section, "silentSignIn", platformJson, google->SilentOutcomes(), one);
        }
        if (const rapidjson::Value* s = engine::platform::PlatformSection(*document, platformJson, "playGames")) {
            WarnUnknownMembers(*s, platformJson, "playGames", {"authenticate"});
            ReadOutcomes(Reader(*s, platformJson, "playGames"), "authenticate", platformJson, playGames->Outcomes(),
                         std::function<SimulatedPlayGamesOutcome(const Reader&)>(ParsePlayGames));
        }
        facebookSection = engine::platform::PlatformSection(*document, platformJson, "facebook");
        if (facebookSection) {
            WarnUnknownMembers(*facebookSection, platformJson, "facebook",
                               {"appId", "initFails", "firstName", "login", "graph"});
            const Reader section(*facebookSection, platformJson, "facebook");
            if (auto appId = section.String("appId")) facebookOptions.appId = *appId;
            facebookOptions.initFails = section.Bool("initFails").value_or(false);
            if (auto name = section.String("firstName")) facebookOptions.firstName = *name;
        }
    }
    auto facebook = std::make_unique<SimulatedFacebook>(facebookOptions);
    if (facebookSection) {
        const Reader section(*facebookSection, platformJson, "facebook");
        ReadOutcomes(section, "login", platformJson, facebook->LoginOutcomes(),
                     std::function<SimulatedFacebookLoginOutcome(const Reader&)>(ParseFacebookLogin));
        ReadOutcomes(section, "graph", platformJson, facebook->GraphOutcomes(),
                     std::function<SimulatedGraphOutcome(const Reader&)>(ParseGraph));
    }
    return {std::move(google), std::move(playGames), std::move(facebook)};
}

IdentityProviders& CurrentIdentityProviders() {
    auto& installed = Installed();
    if (!installed) {
        installed = MakeSimulatedIdentityProviders({}, {engine::platform::Device::Facts().uniqueIdentifier, {}});
    }
    return *installed;
}

void InstallIdentityProviders(IdentityProviders providers) {
    Installed() = std::move(providers);
}

void ResetIdentityProviders() {
    Installed().reset();
}

}  // namespace engine::services
