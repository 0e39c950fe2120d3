/*
 * Builds the simulated sign-in providers from platform.json and holds the set the process uses.
 * MakeSimulatedIdentityProviders loads the document, and the Parse functions turn each outcome
 * object into the struct its provider replays, with ReadOutcomes deciding between a default and a
 * queue. Installed holds the one shared set: InstallIdentityProviders replaces it,
 * ResetIdentityProviders empties it, and CurrentIdentityProviders fills it when it is empty.
 * Making a set doesn't install it, so an error thrown for a bad section leaves the current set in
 * place.
 */
#include "engine/services/identity_providers.h"

#include <functional>
#include <optional>

#include "engine/platform/device.h"
#include "engine/platform/platform_json.h"
#include "engine/services/outcome_reader.h"
#include "engine/services/simulated_facebook.h"
#include "engine/services/simulated_google_sign_in.h"
#include "engine/services/simulated_play_games.h"

namespace engine::services {
namespace {

namespace fs = std::filesystem;
using detail::Reader;
using detail::ReadOutcomes;
using engine::platform::ThrowPlatformJsonError;
using engine::platform::WarnUnknownMembers;

// Absent members leave room for defaults: displayName and email are passed on as absent, not as
// empty text, while `failure` and `frames` overwrite the struct's own values only when given. An
// empty object therefore means a success.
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
    // Frames returns 0 only for an absent member, since a written 0 is an error, so the test can't
    // hide a bad value.
    if (int frames = r.Frames()) o.frames = frames;
    if (const rapidjson::Value* errors = r.Find("errors")) {
        if (!errors->IsArray()) ThrowPlatformJsonError(file, r.Path("errors"), "must be an array");
        for (rapidjson::SizeType i = 0; i < errors->Size(); ++i) {
            // The index goes into the path so that an error names the exact entry, such as
            // "google.signIn.errors[1].status".
            const std::string path = r.Path("errors") + "[" + std::to_string(i) + "]";
            if (!(*errors)[i].IsObject()) ThrowPlatformJsonError(file, path, "must be an object");
            const Reader e((*errors)[i], file, path);
            o.errors.push_back({e.String("status").value_or("INTERNAL_ERROR"), e.String("message").value_or("")});
        }
    }
    return o;
}

// The status names are matched with their capitals, unlike the lower-case results of the Google
// and Facebook sections: "success" is an error here.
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

// The error text is read whatever the result is, and a login shows the overlay unless the section
// turns it off.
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

// There is no result member here: an absent error and an empty one both become empty text.
SimulatedGraphOutcome ParseGraph(const Reader& r) {
    r.WarnUnknown({"error", "frames"});
    SimulatedGraphOutcome o;
    o.error = r.String("error").value_or("");
    if (int frames = r.Frames()) o.frames = frames;
    return o;
}

// The static is made on the first call, so code that runs during start-up can use it too. An empty
// optional means that no set is installed.
std::optional<IdentityProviders>& Installed() {
    static std::optional<IdentityProviders> providers;
    return providers;
}

}  // namespace

IdentityProviders MakeSimulatedIdentityProviders(const fs::path& platformJson,
                                                 const SimulatedIdentityOptions& options) {
    // Google and Play Games can be made before the document is read, because the file only adds
    // outcomes to them. Facebook has to wait, since its app id, first name and init failure go in
    // through the constructor.
    auto google = std::make_unique<SimulatedGoogleSignIn>(options.deviceId);
    auto playGames = std::make_unique<SimulatedPlayGames>(options.deviceId);
    SimulatedFacebookOptions facebookOptions;
    facebookOptions.deviceId = options.deviceId;
    if (!options.dataDir.empty()) facebookOptions.sessionFile = options.dataDir / "facebook_session.json";

    std::optional<rapidjson::Document> document = engine::platform::LoadPlatformJson(platformJson);
    // Points into `document`, which is declared outside the block below so that it is still alive
    // when the login and graph outcomes are read.
    const rapidjson::Value* facebookSection = nullptr;
    if (document) {
        if (const rapidjson::Value* s = engine::platform::PlatformSection(*document, platformJson, "google")) {
            WarnUnknownMembers(*s, platformJson, "google", {"signIn", "silentSignIn"});
            const Reader section(*s, platformJson, "google");
            // The lambda supplies the file that ParseGoogle needs for its errors. The
            // std::function type is spelled out because ReadOutcomes deduces its outcome type from
            // it, which a bare lambda doesn't allow.
            const std::function<SimulatedGoogleOutcome(const Reader&)> one = [&](const Reader& r) {
                return ParseGoogle(r, platformJson);
            };
            ReadOutcomes(section, "signIn", platformJson, google->SignInOutcomes(), one);
            ReadOutcomes(section, "silentSignIn", platformJson, google->SilentOutcomes(), one);
        }
        // Each section stands alone: if one is absent, its provider keeps its built-in outcomes
        // and the next section is still read.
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
    // Made even without a document or a section, so the returned set has all three providers.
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
        // No file and no data directory: the outcomes are the defaults, and a Facebook login is
        // remembered in memory only. Later calls return this same set until it is replaced or
        // reset.
        installed = MakeSimulatedIdentityProviders({}, {engine::platform::Device::Facts().uniqueIdentifier, {}});
    }
    return *installed;
}

// The set is moved in, as its unique_ptrs can't be copied. The providers held before are
// destroyed, so don't keep pointers to them across this call; the same goes for
// ResetIdentityProviders.
void InstallIdentityProviders(IdentityProviders providers) {
    Installed() = std::move(providers);
}

void ResetIdentityProviders() {
    Installed().reset();
}

}  // namespace engine::services
