/*
 * Passes login, event, purchase and picture requests to the Facebook client and reports login
 * outcomes to LoginManager. OnCreate has to get the client initialized, or find it so, before the
 * app is activated. Answers arrive through callbacks that may outlive the objects concerned, so
 * these hold object references or look the manager up on arrival. Whether a login worked is read
 * from the client's own state, for the interactive and the silent way alike.
 */
#include "host/login/facebook_manager.h"

#include <algorithm>
#include <stdexcept>

#include "engine/core/log.h"
#include "engine/core/time.h"
#include "engine/services/identity_providers.h"
#include "engine/ui/texture.h"
#include "host/boot/log_util.h"
#include "host/boot/settings.h"
#include "host/login/login_manager.h"

namespace Managers {

namespace {

using engine::script::ScriptValue;
using engine::services::FacebookGraphResult;
using engine::services::FacebookLoginResult;
using engine::services::FacebookParameters;

// Asked for on each use and not stored. The current providers must include a Facebook client,
// since the pointer is dereferenced here.
engine::services::FacebookClient& Client() {
    return *engine::services::CurrentIdentityProviders().facebook;
}

// Null while no LoginManager is registered; the callers then drop the login outcome.
LoginManager* Login() {
    return LoginManager::IsRegistered() ? LoginManager::Instance() : nullptr;
}

// Turns a script dictionary into client parameters. A null dictionary gives none, while an empty
// one gives an empty set; `operation` serves only to name the call in the error message.
std::optional<FacebookParameters> Parameters(const std::shared_ptr<engine::script::HostDictionary>& dictionary,
                                             const char* operation) {
    if (!dictionary) return std::nullopt;
    FacebookParameters parameters;
    for (const auto& [key, value] : dictionary->Entries()) {
        // Values keep their script type: 3 stays an integer and true a boolean, neither becomes
        // text. Any other type throws while the arguments are still being prepared, so the client
        // logs nothing for that call.
        switch (value.GetType()) {
            case ScriptValue::Type::Boolean:
                parameters[key] = value.AsBool();
                break;
            case ScriptValue::Type::Integer:
                parameters[key] = value.AsInt();
                break;
            case ScriptValue::Type::Float:
                parameters[key] = value.AsFloat();
                break;
            case ScriptValue::Type::String:
                parameters[key] = value.AsString();
                break;
            default:
                throw std::invalid_argument(std::string(operation) + ": parameter \"" + key +
                                            "\" must be a boolean, a number or a string, not " +
                                            std::string(ScriptValue::TypeName(value.GetType())));
        }
    }
    return parameters;
}

bool IsDecimalId(std::string_view id) {
    // The empty test is needed because all_of is true for an empty range. "12345" passes; "",
    // "-12" and "12a" do not.
    return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// userFbIcon is exposed through a getter alone, and fbSecret is not registered at all. The
// defaults cover the trailing parameters, so a script can log a purchase with just an amount.
void FacebookManager::Describe(engine::ClassBuilder<FacebookManager>& c) {
    c.Name("FacebookManager")
        .Namespace("Managers")
        .Base<engine::Component>()
        .StaticProperty("Instance", [] { return FacebookManager::Instance(); })
        .Property("userFbIcon", [](const FacebookManager& m) { return m.userFbIcon; })
        .Method("FacebookLogin", &FacebookManager::FacebookLogin)
        .Method("SilentLogin", &FacebookManager::SilentLogin)
        .Method("Logout", &FacebookManager::Logout)
        .Method("LogPurchase", &FacebookManager::LogPurchase,
                engine::Defaults(std::string(), std::shared_ptr<engine::script::HostDictionary>()))
        .Method("LogAppEvent", &FacebookManager::LogAppEvent,
                engine::Defaults(std::shared_ptr<engine::script::HostDictionary>()))
        .Method("GetFbPicture", &FacebookManager::GetFbPicture);
}

void FacebookManager::OnCreate() {
    ComponentSingletonBase<FacebookManager>::OnCreate();
    fbSecret = Settings::FacebookAppSecret;
    engine::services::FacebookClient& client = Client();
    // An already initialized client gets no second Init, so InitCallback will not run and the app
    // is activated here instead.
    if (client.IsInitialized()) {
        client.ActivateApp();
        return;
    }
    // The callbacks hold a reference instead of `this`, because the client may call after this
    // component is gone; they test the reference and then do nothing.
    engine::ObjectRef<FacebookManager> self(this);
    client.Init(
        [self] {
            if (FacebookManager* manager = self.Get()) manager->InitCallback();
        },
        [self](bool isGameShown) {
            if (FacebookManager* manager = self.Get()) manager->OnOverlayVisibilityChanged(isGameShown);
        });
}

void FacebookManager::InitCallback() {
    // The callback carries no result, so the client is asked whether initialization worked; the
    // app is activated only if it did.
    const bool initialized = Client().IsInitialized();
    LogUtil::DebugFormat("InitCallback {0}", std::string(initialized ? "True" : "False"));
    if (initialized)
        Client().ActivateApp();
    else
        LogUtil::Debug("Failed to Initialize the Facebook SDK", "white");
}

void FacebookManager::OnOverlayVisibilityChanged(bool isGameShown) {
    LogUtil::DebugFormat("Is game shown: {0}", std::string(isGameShown ? "True" : "False"));
    // While the overlay covers the game, everything on scaled time waits.
    engine::Time::timeScale = isGameShown ? 1.0f : 0.0f;
}

void FacebookManager::FacebookLogin() {
    Client().LogInWithReadPermissions({"gaming_user_picture", "gaming_profile", "email"},
                                      [](const FacebookLoginResult& result) {
                                          // Looked up when the answer arrives, not when the login
                                          // starts, as the manager may have gone in between.
                                          LoginManager* login = Login();
                                          if (!login) return;
                                          // The client's state decides, not the result: an answer
                                          // with an empty error still counts as cancelled if
                                          // nobody is logged in. The error text is only passed
                                          // along as the reason.
                                          if (Client().IsLoggedIn())
                                              login->FacebookLoggedIn();
                                          else
                                              login->CancelledLogin(LoginType::FACEBOOK, result.error);
                                      });
}

void FacebookManager::SilentLogin() {
    LoginManager* login = Login();
    if (!login) return;
    // Success takes the same path as an interactive login, but failure has its own call, so
    // LoginManager can tell it from a login the player cancelled.
    if (Client().IsLoggedIn())
        login->FacebookLoggedIn();
    else
        login->FacebookFailedSilentLogin();
}

void FacebookManager::Logout() {
    Client().LogOut();
}

void FacebookManager::LogPurchase(double amount, std::string currency,
                                  std::shared_ptr<engine::script::HostDictionary> parameters) {
    // An empty currency is turned into no value, so the client sees it as absent and not as a
    // blank code.
    Client().LogPurchase(amount, currency.empty() ? std::nullopt : std::optional<std::string>(std::move(currency)),
                         Parameters(parameters, "LogPurchase"));
}

void FacebookManager::LogAppEvent(std::string logEventName, double valueToSum,
                                  std::shared_ptr<engine::script::HostDictionary> parameters) {
    Client().LogAppEvent(std::move(logEventName), valueToSum, Parameters(parameters, "LogAppEvent"));
}

// Shows a profile picture in one of two ways: the player's own comes from userFbIcon if it was
// fetched before, anything else needs a request whose answer fills the image later.
void FacebookManager::GetFbPicture(std::string fbUserId, engine::ui::Image* image, bool isOwner) {
    // The cached picture is used on the strength of isOwner alone; fbUserId is not looked at on
    // this path.
    if (userFbIcon && isOwner) {
        if (image) image->sprite = userFbIcon;
        return;
    }
    // The id goes into the path as it stands, so a "/" or "?" inside it would change which request
    // is made.
    if (!IsDecimalId(fbUserId)) {
        engine::Log::Warning("GetFbPicture: a Facebook user id is a decimal number; the request was not sent");
        return;
    }
    // The app access token: never logged, and sent only to the client.
    const std::string query = "/" + fbUserId + "/picture?access_token=" + Client().AppId() + "|" + fbSecret;
    // The image and this component can both disappear while the request runs, so each is held by
    // reference and tested in the callback.
    engine::ObjectRef<FacebookManager> self(this);
    engine::ObjectRef<engine::ui::Image> target(image);
    Client().GraphGet(query, [self, target, isOwner](const FacebookGraphResult& result) {
        engine::ui::Image* shown = target.Get();
        // On an error, a vanished image or an answer without texture, both the display and the
        // cache stay as they were. A picture fetched without a living image is therefore not
        // cached either, even for the owner.
        if (!result.error.empty() || !shown || !result.texture) return;
        const auto& texture = result.texture;
        // The rectangle spans the whole texture: a 50 by 50 picture gives (0, 0, 50, 50).
        auto sprite = std::make_shared<engine::ui::Sprite>(
            texture->Name(), texture,
            engine::Rect(0, 0, static_cast<float>(texture->Width()), static_cast<float>(texture->Height())),
            engine::Vector2{0, 0});
        shown->sprite = sprite;
        // From here on, calls for the owner are answered at once from this sprite, without another
        // request.
        if (FacebookManager* manager = self.Get(); manager && isOwner) manager->userFbIcon = sprite;
    });
}

}  // namespace Managers
