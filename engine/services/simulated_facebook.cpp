/*
 * Plays the Facebook client inside the process: a login or graph request takes its next scripted
 * outcome when called and delivers it later through the completion queue. Operations that act on
 * the client throw std::logic_error until the queued part of Init has run. A login changes the
 * user id and token only when its completion runs, and "/me" requests read that state. The user id
 * also goes to the session file, which the constructor reads and a logout removes.
 */
#include "engine/services/simulated_facebook.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "engine/core/log.h"
#include "engine/services/simulated_credentials.h"
#include "engine/ui/texture.h"

namespace engine::services {
namespace {

namespace fs = std::filesystem;

std::string DerivedUserId(std::string_view deviceId) {
    // Sixteen hex digits just fit 64 bits. The remainder plus 10^15 lies between 1000000000000000
    // and 1999999999999999, so the id has 16 decimal digits whatever the digest.
    return std::to_string(std::stoull(StableDigest(deviceId, "facebook-user"), nullptr, 16) % 1000000000000000ULL +
                          1000000000000000ULL);
}

// A tiny picture in a colour of the user's own, so tests can tell two users' pictures apart.
std::shared_ptr<engine::ui::Texture> Picture(std::string_view userId) {
    const std::string digest = StableDigest(userId, "picture");
    // Reads two hex digits as one byte, so byte(1) takes digits 2 and 3: a digest starting
    // "ff8000" gives the opaque colour 255, 128, 0.
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(std::stoi(digest.substr(i * 2, 2), nullptr, 16)); };
    std::vector<uint8_t> rgba;
    for (int pixel = 0; pixel < 4; ++pixel) rgba.insert(rgba.end(), {byte(0), byte(1), byte(2), 255});
    return std::make_shared<engine::ui::Texture>("picture " + std::string(userId), 2, 2, std::move(rgba));
}

// "/<id>/picture?access_token=<token>": the id, or nullopt for another path.
std::optional<std::string> PictureUser(std::string_view query, std::string* token) {
    constexpr std::string_view kPicture = "/picture";
    if (query.empty() || query.front() != '/') return std::nullopt;
    const size_t end = query.find('?');
    const std::string_view path = query.substr(0, end);
    // The length test demands an id of at least one character: "//picture" has 9 characters and is
    // refused, "/7/picture" has 10 and yields "7".
    if (path.size() <= kPicture.size() + 1 || !path.ends_with(kPicture)) return std::nullopt;
    const std::string_view id = path.substr(1, path.size() - 1 - kPicture.size());
    if (id.find('/') != std::string_view::npos) return std::nullopt;
    // An empty token tells GraphGet that none was given, so a value left from before must not
    // survive.
    token->clear();
    if (end != std::string_view::npos) {
        std::string_view parameters = query.substr(end + 1);
        constexpr std::string_view kToken = "access_token=";
        // Clamping to the size turns "no more &" into a last pair, after which `at` passes the
        // end. For "a=1&access_token=T" (18 characters) `at` goes 0, 4, 19. If the token is
        // repeated, the last one wins.
        for (size_t at = 0; at <= parameters.size();) {
            const size_t amp = std::min(parameters.find('&', at), parameters.size());
            const std::string_view pair = parameters.substr(at, amp - at);
            if (pair.starts_with(kToken)) token->assign(pair.substr(kToken.size()));
            at = amp + 1;
        }
    }
    return std::string(id);
}

}  // namespace

SimulatedFacebook::SimulatedFacebook(SimulatedFacebookOptions options) : _options(std::move(options)) {
    // A remembered user counts as logged in from here on, even before Init, although the
    // operations still throw until then.
    LoadRemembered();
}

void SimulatedFacebook::RequireInitialized(const char* operation) const {
    if (!_initialized)
        throw std::logic_error(std::string("Facebook ") + operation + ": the Facebook client is not initialised");
}

void SimulatedFacebook::Init(InitHandler onInit, VisibilityHandler onVisibility) {
    ++_initCount;
    _onVisibility = std::move(onVisibility);
    // Calls made before this runs still throw. The handler is called after a failed start too, so
    // it has to look at IsInitialized. The failure option is read here, not when Init is called.
    _queue.Post([this, onInit = std::move(onInit)] {
        _initialized = !_options.initFails;
        if (onInit) onInit();
    });
}

void SimulatedFacebook::ActivateApp() {
    RequireInitialized("ActivateApp");
    ++_activations;
}

void SimulatedFacebook::LogInWithReadPermissions(std::vector<std::string> permissions, LoginHandler handler) {
    RequireInitialized("LogInWithReadPermissions");
    if (!handler) throw std::invalid_argument("a Facebook login needs a result handler");
    _permissions.push_back(std::move(permissions));
    // Taken at the call, so overlapping logins use the script in the order they were requested,
    // whatever their delays.
    SimulatedFacebookLoginOutcome outcome = _logins.Next();
    int frames = std::max(outcome.frames, 1);
    if (outcome.overlay) {
        _queue.Post([this] {
            if (_onVisibility) _onVisibility(false);
        });
        // The overlay is hidden and shown in separate frames, so the result needs at least two: a
        // scripted 1 becomes 2 here, but stays 1 without an overlay.
        frames = std::max(frames, 2);
    }
    _queue.Post(
        [this, handler = std::move(handler), outcome = std::move(outcome)] {
            // The game is shown again before the handler runs, so the handler never works behind
            // the overlay.
            if (outcome.overlay && _onVisibility) _onVisibility(true);
            FacebookLoginResult result;
            switch (outcome.kind) {
                case SimulatedFacebookLoginOutcome::Kind::Success:
                    _userId = outcome.userId.value_or(DerivedUserId(_options.deviceId));
                    // The derived token depends on the user id, which must therefore be set first.
                    _accessToken = outcome.accessToken.value_or(
                        SimulatedCredential(_options.deviceId + _userId, "facebook-token"));
                    Remember();
                    break;
                case SimulatedFacebookLoginOutcome::Kind::Cancelled:
                    // Neither cancelling nor failing touches the stored user, so an earlier login
                    // stays valid.
                    result.cancelled = true;
                    result.error = outcome.error;
                    break;
                case SimulatedFacebookLoginOutcome::Kind::Failed:
                    result.error = outcome.error.empty() ? "Facebook login failed" : outcome.error;
                    break;
            }
            // On success the handler finds the new user id and token already in the client.
            handler(result);
        },
        frames);
}

void SimulatedFacebook::LogOut() {
    RequireInitialized("LogOut");
    ++_logOuts;
    _userId.clear();
    _accessToken.clear();
    // Without this the next process would start logged in again. Unlike a login, a logout takes
    // effect within the call.
    Forget();
}

void SimulatedFacebook::GraphGet(std::string query, GraphHandler handler) {
    RequireInitialized("API");
    if (!handler) throw std::invalid_argument("a Facebook graph request needs a result handler");
    _queries.push_back(query);
    const SimulatedGraphOutcome outcome = _graph.Next();
    FacebookGraphResult result;
    std::string token;
    // A scripted error wins over whatever the query asks for. The answer is settled during the
    // call and only its delivery waits, so a logout in between does not change it.
    if (!outcome.error.empty()) {
        result.error = outcome.error;
    } else if (query == "/me" || query.starts_with("/me?")) {
        if (!IsLoggedIn()) {
            result.error = "An active access token must be used to query information about the current user.";
        } else {
            result.resultDictionary["id"] = _userId;
            // The id is given for every "/me" query, the name only when "first_name" appears
            // somewhere in the text.
            if (query.find("first_name") != std::string::npos)
                result.resultDictionary["first_name"] = _options.firstName;
        }
    } else if (auto user = PictureUser(query, &token)) {
        // Only the presence of a token counts here; it need not be the logged-in user's.
        if (token.empty())
            result.error = "An access token is required to request this resource.";
        else
            result.texture = Picture(*user);
    } else {
        result.error = "Unknown path components";
    }
    _queue.Post([handler = std::move(handler), result = std::move(result)] { handler(result); }, outcome.frames);
}

void SimulatedFacebook::LogPurchase(double amount, std::optional<std::string> currency,
                                    std::optional<FacebookParameters> parameters) {
    RequireInitialized("LogPurchase");
    _purchases.push_back({amount, std::move(currency), std::move(parameters)});
}

void SimulatedFacebook::LogAppEvent(std::string name, std::optional<double> valueToSum,
                                    std::optional<FacebookParameters> parameters) {
    RequireInitialized("LogAppEvent");
    _events.push_back({std::move(name), valueToSum, std::move(parameters)});
}

// ---- the remembered login ----------------------------------------------------------------------------------

void SimulatedFacebook::Remember() {
    if (_options.sessionFile.empty()) return;
    rapidjson::StringBuffer text;
    rapidjson::Writer<rapidjson::StringBuffer> writer(text);
    writer.StartObject();
    writer.Key("userId");
    writer.String(_userId.c_str(), static_cast<rapidjson::SizeType>(_userId.size()));
    writer.EndObject();
    // Through a temporary file and a rename: a kill while writing leaves the old session or the new one.
    std::error_code ec;
    // The error is not examined here: if the directory is missing, opening the temporary file
    // fails and that is logged below.
    fs::create_directories(_options.sessionFile.parent_path(), ec);
    const fs::path temporary = _options.sessionFile.string() + ".tmp";
    {
        // The block closes the stream before the rename, which on some platforms fails while a
        // file is open.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text.GetString();
        if (!out) {
            Log::Warning("simulated Facebook: cannot write " + temporary.string());
            return;
        }
    }
    fs::rename(temporary, _options.sessionFile, ec);
    // A failed save is only logged; the login still holds for this process.
    if (ec) Log::Warning("simulated Facebook: cannot write " + _options.sessionFile.string() + ": " + ec.message());
}

void SimulatedFacebook::Forget() {
    if (_options.sessionFile.empty()) return;
    std::error_code ec;
    // The error_code form keeps a file that cannot be removed from making the logout throw.
    fs::remove(_options.sessionFile, ec);
}

void SimulatedFacebook::LoadRemembered() {
    if (_options.sessionFile.empty()) return;
    std::ifstream in(_options.sessionFile, std::ios::binary);
    if (!in) return;
    std::stringstream text;
    text << in.rdbuf();
    rapidjson::Document document;
    // Iterative parsing keeps deeply nested input from using up the call stack.
    document.Parse<rapidjson::kParseIterativeFlag>(text.str().c_str());
    // A damaged session is a forgotten login, as with the client library.
    if (document.HasParseError() || !document.IsObject() || !document.HasMember("userId") ||
        !document["userId"].IsString() || document["userId"].GetStringLength() == 0)
        return;
    _userId = document["userId"].GetString();
    // Derived just as in a login without a scripted token, so the same device and user get the
    // same text.
    _accessToken = SimulatedCredential(_options.deviceId + _userId, "facebook-token");
}

}  // namespace engine::services
