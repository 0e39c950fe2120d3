/*
 * Takes a login or an account bind from the player's choice, or from the remembered type, to the
 * login server and on to the scripts. A guest goes straight to the server; other kinds first sign
 * in with their provider, which later reports a credential. currentLoginHandleType, set before the
 * provider starts, decides whether that credential is used for a login or a bind. Requests run as
 * routines guarded by one flag each, and their answers are parsed, recorded in the preferences
 * where needed and passed to functions of the scripts' table.
 */
#include "host/login/login_manager.h"

#include <stdexcept>

#include "engine/core/log.h"
#include "engine/prefs/preference_store.h"
#include "engine/services/facebook.h"
#include "engine/services/google_sign_in.h"
#include "engine/services/identity_providers.h"
#include "host/boot/build_configuration.h"
#include "host/boot/log_util.h"
#include "host/boot/settings.h"
#include "host/login/facebook_manager.h"
#include "host/login/google_login_manager.h"
#include "host/login/google_play_login_manager.h"
#include "host/network/response_records.h"
#include "host/network/signed_request_client.h"
#include "host/script/lua_manager.h"

namespace Managers {

namespace {

using engine::script::ScriptFunction;
using engine::script::ScriptTable;

// Gives the enum's number as text for the request forms. The same numbers are stored by
// SetSavedLoginType, so renumbering LoginType changes both the requests and the meaning of
// preferences already saved.
std::string Decimal(LoginType type) {
    return std::to_string(static_cast<int32_t>(type));
}

engine::prefs::PreferenceStore& Prefs() {
    return engine::prefs::PreferenceStore::Default();
}

// Clears a running flag when the request routine ends, however it ends: after its callback, when a
// callback throws (a script error), or when the routine is stopped with its component. Without this, one
// failing script callback would refuse every later login of the process.
class RunningFlag {
public:
    // Does not set the flag: StartLogin or StartBindAccount has already done so before the routine
    // starts. The pointer to member lets one class serve both flags.
    RunningFlag(LoginManager* owner, bool LoginManager::*flag) : _owner(owner), _flag(flag) {}
    ~RunningFlag() {
        if (LoginManager* owner = _owner.Get()) owner->*_flag = false;
    }
    // A copy would clear the flag when it died, while the request was still running.
    RunningFlag(const RunningFlag&) = delete;
    RunningFlag& operator=(const RunningFlag&) = delete;

private:
    // The routine may be destroyed together with its component, so the owner is looked up again
    // before the flag is written.
    engine::ObjectRef<LoginManager> _owner;
    bool LoginManager::*_flag;
};

}  // namespace

// Two script names lead to adapters: GoogleLoggedIn to GoogleLoggedInFromScript and
// FacebookDataCallback to FacebookDataCallbackFromScript, because the C++ forms take engine types.
// Scripts may leave out the error text of CancelledLogin, which then is empty.
void LoginManager::Describe(engine::ClassBuilder<LoginManager>& c) {
    c.Name("LoginManager")
        .Namespace("Managers")
        .Base<engine::Component>()
        .StaticProperty("Instance", [] { return LoginManager::Instance(); })
        .StaticProperty("PrefsLoginTypeStr", [] { return PrefsLoginTypeStr; })
        .StaticProperty("PrefsPermissionStr", [] { return PrefsPermissionStr; })
        .Field("isLoggingIn", &LoginManager::isLoggingIn)
        .Field("isBindingAccount", &LoginManager::isBindingAccount)
        .Field("loginManager", &LoginManager::loginManager)
        .Field("currentLoginType", &LoginManager::currentLoginType)
        .Field("currentLoginHandleType", &LoginManager::currentLoginHandleType)
        .Field("currentToken", &LoginManager::currentToken)
        .Field("hackLoginResult", &LoginManager::hackLoginResult)
        .Property("LuaLoginManager",
                  [](const LoginManager& m) { return const_cast<LoginManager&>(m).LuaLoginManager(); })
        .Property("SavedLoginType", &LoginManager::SavedLoginType, &LoginManager::SetSavedLoginType)
        .Derived()  // kept in the preferences
        .Property("PermissionObtained", &LoginManager::PermissionObtained, &LoginManager::SetPermissionObtained)
        .Derived()
        .Method("TryAutoLogin", &LoginManager::TryAutoLogin)
        .Method("LoginAccount", &LoginManager::LoginAccount)
        .Method("BindAccount", &LoginManager::BindAccount)
        .Method("ResetAccount", &LoginManager::ResetAccount)
        .Method("HackLogin", &LoginManager::HackLogin)
        .Method("HackLogout", &LoginManager::HackLogout)
        .Method("Logout", &LoginManager::Logout)
        .Method("Cleanup", &LoginManager::Cleanup)
        .Method("FacebookLoggedIn", &LoginManager::FacebookLoggedIn)
        .Method("GoogleLoggedIn", &LoginManager::GoogleLoggedInFromScript)
        .Method("GooglePlayLoggedIn", &LoginManager::GooglePlayLoggedIn)
        .Method("AppleLoggedIn", &LoginManager::AppleLoggedIn)
        .Method("FacebookFailedSilentLogin", &LoginManager::FacebookFailedSilentLogin)
        .Method("GoogleFailedSilentLogin", &LoginManager::GoogleFailedSilentLogin)
        .Method("GooglePlayFailedLogin", &LoginManager::GooglePlayFailedLogin)
        .Method("AppleFailedLogin", &LoginManager::AppleFailedLogin)
        .Method("CancelledLogin", &LoginManager::CancelledLogin, engine::Defaults(std::string()))
        .Method("FacebookDataCallback", &LoginManager::FacebookDataCallbackFromScript)
        .Enum<LoginType>("LoginType", {{"NONE", LoginType::NONE},
                                       {"GUEST", LoginType::GUEST},
                                       {"FACEBOOK", LoginType::FACEBOOK},
                                       {"GOOGLE", LoginType::GOOGLE},
                                       {"GOOGLE_PLAY", LoginType::GOOGLE_PLAY},
                                       {"APPLE", LoginType::APPLE},
                                       {"LOGGED_OUT", LoginType::LOGGED_OUT}})
        .Enum<LoginHandleType>("LoginHandleType", {{"NONE", LoginHandleType::NONE},
                                                   {"SERVER_LOGIN", LoginHandleType::SERVER_LOGIN},
                                                   {"BIND_ACCOUNT", LoginHandleType::BIND_ACCOUNT}});
}

// ---- state --------------------------------------------------------------------------------------------------

ScriptTable LoginManager::LuaLoginManager() {
    // The cached table is kept until Cleanup drops it, so a table that the scripts replace in the
    // meantime is not noticed here.
    if (loginManager) return loginManager;
    // The script host hands over the scripts' table; a missing one is asked for again next time.
    if (LuaManager::IsRegistered())
        if (const LuaManager* scripts = LuaManager::Instance()) loginManager = scripts->AppManagerTable("loginManager");
    return loginManager;
}

// The stored number is cast without a range check; one that matches no enumerator ends in the
// default branch of TryAutoLogin and Logout.
LoginType LoginManager::SavedLoginType() const {
    return static_cast<LoginType>(Prefs().GetInt(PrefsLoginTypeStr, static_cast<int32_t>(LoginType::LOGGED_OUT)));
}

void LoginManager::SetSavedLoginType(LoginType type) {
    Prefs().SetInt(PrefsLoginTypeStr, static_cast<int32_t>(type));
    Prefs().Save();  // a kill right after a login must not forget it
}

// Only a stored 1 counts as permission; a missing key reads as 0 and gives false.
bool LoginManager::PermissionObtained() const {
    return Prefs().GetInt(PrefsPermissionStr, 0) == 1;
}

void LoginManager::SetPermissionObtained(bool obtained) {
    Prefs().SetInt(PrefsPermissionStr, obtained ? 1 : 0);
    Prefs().Save();
}

// ---- script operations ----------------------------------------------------------------------------------------

void LoginManager::TryAutoLogin() {
    // Set before a provider is started, because ProviderLoggedIn reads it when the credential
    // arrives. Left at NONE, the credential would be dropped.
    currentLoginHandleType = LoginHandleType::SERVER_LOGIN;
    const LoginType saved = SavedLoginType();
    const bool permission = PermissionObtained();
    LogUtil::Debug("Auto Login =>" + LoginTypeName(saved));
    switch (saved) {
        case LoginType::GUEST:
            // A guest needs no provider. The login id stays empty here because LoginInternal sends
            // the device id in its place.
            StartLogin(
                LoginType::GUEST, {}, [this](std::string_view b) { HandleServerLoginComplete(b); },
                [this](std::string_view e) { HandleServerLoginError(e); });
            break;
        case LoginType::FACEBOOK:
            // The permission is recorded after a Facebook login or bind succeeds, so a player who
            // has been through that gets the silent sign-in and others the interactive one.
            if (permission)
                FacebookManager::Instance()->SilentLogin();
            else
                FacebookManager::Instance()->FacebookLogin();
            break;
        case LoginType::GOOGLE:
            GoogleLoginManager::Instance()->SignInSilently();
            break;
        case LoginType::GOOGLE_PLAY:
            GooglePlayLoginManager::Instance()->GooglePlayLoginSilent();
            break;
        case LoginType::LOGGED_OUT:
            // Replays the answer stored by HackLogout as if the server had just sent it. Without
            // one, a logged-out player stays logged out and nothing starts.
            if (!hackLoginResult.empty()) {
                // HandleServerLoginComplete saves this type, so the replay leaves LOGGED_OUT in
                // the preferences and skips the Facebook step.
                currentLoginType = LoginType::LOGGED_OUT;
                HandleServerLoginComplete(hackLoginResult);
                // The handler works on a view of this string, so it is cleared only after the call
                // returns. If the handler throws, the answer stays for the next TryAutoLogin.
                hackLoginResult.clear();
            }
            break;
        default:
            break;
    }
}

void LoginManager::LoginAccount(LoginType type) {
    currentLoginHandleType = LoginHandleType::SERVER_LOGIN;
    // A login chosen by the player discards a stored answer, so that a later TryAutoLogin cannot
    // replay it.
    hackLoginResult.clear();
    if (type == LoginType::GUEST) {
        StartLogin(
            LoginType::GUEST, {}, [this](std::string_view b) { HandleServerLoginComplete(b); },
            [this](std::string_view e) { HandleServerLoginError(e); });
        return;
    }
    // NONE and LOGGED_OUT end here with the exception. The handle type has already been changed by
    // then.
    if (!StartProviderSignIn(type)) throw std::invalid_argument("Login Type Not Handled =>" + LoginTypeName(type));
}

// Starts the provider's interactive sign-in; the bind request follows once ProviderLoggedIn gets
// the credential. GUEST throws here, unlike in LoginAccount, because it has no provider sign-in.
void LoginManager::BindAccount(std::string token, LoginType loginType) {
    currentLoginHandleType = LoginHandleType::BIND_ACCOUNT;
    // Kept in a member because the provider's report brings only its own credential;
    // BindAccountInternal adds this token to the form.
    currentToken = std::move(token);
    if (!StartProviderSignIn(loginType))
        throw std::invalid_argument("Bind Account Login Type Not Handled =>" + LoginTypeName(loginType));
}

bool LoginManager::StartProviderSignIn(LoginType type) {
    switch (type) {
        case LoginType::FACEBOOK:
            FacebookManager::Instance()->FacebookLogin();
            return true;
        case LoginType::GOOGLE:
            GoogleLoginManager::Instance()->OnSignIn();
            return true;
        case LoginType::GOOGLE_PLAY:
            GooglePlayLoginManager::Instance()->GooglePlayLogin();
            return true;
        case LoginType::APPLE:
            // Returning true keeps the callers from throwing. The flow goes on only if
            // AppleLoggedIn, which scripts can call, delivers a token.
            return true;  // no Apple sign-in in this build: nothing starts
        default:
            return false;
    }
}

namespace {
// A missing callback is the caller's mistake: raised at the call (a script sees a Lua error naming the
// argument), not found later inside the request's routine where only the log would show it.
void RequireCallbacks(const LoginManager::Callback& success, const LoginManager::Callback& error, size_t successIndex) {
    // The index counts arguments from zero. ResetAccount passes 1, since its token is argument 0,
    // so a missing error callback is reported as 2; HackLogin passes 2 and reports 3.
    if (!success) throw engine::ArgumentError(successIndex, "function", "nil");
    if (!error) throw engine::ArgumentError(successIndex + 1, "function", "nil");
}
}  // namespace

// Unlike a login or a bind, this has no running flag, so several resets may overlap. The answer
// goes to the given callbacks and not to the fixed functions of the scripts' table.
void LoginManager::ResetAccount(std::string token, Callback success, Callback error) {
    RequireCallbacks(success, error, 1);
    StartRoutine(ResetAccountInternal(std::move(token), std::move(success), std::move(error)));
}

void LoginManager::HackLogin(std::string token, int64_t targetUserId, Callback success, Callback error) {
    RequireCallbacks(success, error, 2);
    StartRoutine(HackLoginInternal(std::move(token), targetUserId, std::move(success), std::move(error)));
}

// Logging out saves LOGGED_OUT, the one saved type for which TryAutoLogin looks at
// hackLoginResult. The stored text must therefore be a login answer that HandleServerLoginComplete
// can parse.
void LoginManager::HackLogout(std::string successResult) {
    Logout();
    hackLoginResult = std::move(successResult);
}

void LoginManager::Logout() {
    // Goes by the saved type and not by currentLoginType, which is NONE after a restart until a
    // login starts.
    switch (SavedLoginType()) {
        case LoginType::FACEBOOK:
            FacebookManager::Instance()->Logout();
            AddStatusText("Facebook Logged out");
            break;
        case LoginType::GOOGLE:
            GoogleLoginManager::Instance()->Logout();
            AddStatusText("Google Logged Out");
            break;
        case LoginType::GOOGLE_PLAY:
            GooglePlayLoginManager::Instance()->Logout();
            break;
        case LoginType::LOGGED_OUT:
            engine::Log::Warning("Logout failed. Already logged out.");
            break;
        // A guest has no provider session to end; resetting the saved type below is enough.
        default:
            break;
    }
    // Comes after the switch, which needs the old value to find the provider. The Facebook
    // permission is left as it is; Cleanup is what clears it.
    SetSavedLoginType(LoginType::LOGGED_OUT);
}

// Resets the state of the session but keeps the saved login type and hackLoginResult. With
// FACEBOOK saved, for example, the next TryAutoLogin still picks Facebook, but interactively,
// because the permission is now false.
void LoginManager::Cleanup() {
    isLoggingIn = false;
    isBindingAccount = false;
    // Dropping the cached table makes the next LuaLoginManager call ask the script host again.
    loginManager = {};
    currentLoginType = LoginType::NONE;
    currentLoginHandleType = LoginHandleType::NONE;
    currentToken.clear();
    SetPermissionObtained(false);
}

// ---- provider reports -----------------------------------------------------------------------------------------

void LoginManager::ProviderLoggedIn(LoginType type, std::string credential) {
    // The handle type is not reset after use, so a further report is treated like the one before
    // until another operation or Cleanup changes it.
    switch (currentLoginHandleType) {
        case LoginHandleType::SERVER_LOGIN:
            StartLogin(
                type, std::move(credential), [this](std::string_view b) { HandleServerLoginComplete(b); },
                [this](std::string_view e) { HandleServerLoginError(e); });
            break;
        case LoginHandleType::BIND_ACCOUNT:
            StartBindAccount(
                type, std::move(credential), [this](std::string_view b) { HandleServerBindAccountComplete(b); },
                [this](std::string_view e) { HandleServerBindAccountError(e); });
            break;
        // No login or bind was asked for, so the credential is dropped.
        case LoginHandleType::NONE:
            break;
    }
}

void LoginManager::FacebookLoggedIn() {
    engine::services::FacebookClient& facebook = *engine::services::CurrentIdentityProviders().facebook;
    engine::ObjectRef<LoginManager> self(this);
    auto onData = [self](const engine::services::FacebookGraphResult& result) {
        if (LoginManager* manager = self.Get()) manager->FacebookDataCallback(result);
    };
    // The first name is wanted only for a status text. The login below does not wait for it and
    // goes on even if the query fails.
    facebook.GraphGet("/me?fields=first_name", onData);
    ProviderLoggedIn(LoginType::FACEBOOK, facebook.CurrentAccessToken());
}

void LoginManager::GoogleLoggedIn(const engine::services::GoogleSignInUser& result) {
    // Only the display name goes into the status text; the ID token travels solely as the
    // credential.
    AddStatusText("SIGNED IN GOOGLE. Welcome: " + result.displayName);
    ProviderLoggedIn(LoginType::GOOGLE, result.idToken);
}

void LoginManager::GoogleLoggedInFromScript(std::string displayName, std::string idToken) {
    // Fills just the two fields that GoogleLoggedIn reads.
    engine::services::GoogleSignInUser user;
    user.displayName = std::move(displayName);
    user.idToken = std::move(idToken);
    GoogleLoggedIn(user);
}

void LoginManager::GooglePlayLoggedIn(std::string idToken) {
    AddStatusText("SIGNED IN GOOGLE PLAY.");
    ProviderLoggedIn(LoginType::GOOGLE_PLAY, std::move(idToken));
}

void LoginManager::AppleLoggedIn(std::string idToken) {
    ProviderLoggedIn(LoginType::APPLE, std::move(idToken));
}

// This and the three failure reports below only write a warning. No script function is called, and
// no running flag needs clearing, since StartLogin sets it only once a credential has arrived.
void LoginManager::FacebookFailedSilentLogin() {
    engine::Log::Warning("Facebook silent login failed");
}
void LoginManager::GoogleFailedSilentLogin() {
    engine::Log::Warning("Google silent login failed");
}
void LoginManager::GooglePlayFailedLogin() {
    engine::Log::Warning("Google Play login failed");
}
void LoginManager::AppleFailedLogin() {
    engine::Log::Warning("Apple login failed");
}

// Reports a cancellation as status text only. The error text is used for Facebook alone; both
// Google managers pass an empty one.
void LoginManager::CancelledLogin(LoginType loginType, std::string error) {
    switch (loginType) {
        case LoginType::FACEBOOK:
            AddStatusText("Facebook Login Cancelled. Error: " + error);
            break;
        case LoginType::GOOGLE:
            AddStatusText("Google Login Cancelled");
            break;
        case LoginType::GOOGLE_PLAY:
            AddStatusText("Google Play Login Cancelled");
            break;
        default:
            break;
    }
}

void LoginManager::FacebookDataCallback(const engine::services::FacebookGraphResult& result) {
    auto it = result.resultDictionary.find("first_name");
    if (it != result.resultDictionary.end())
        AddStatusText("SIGNED IN FACEBOOK. " + it->second);
    else
        engine::Log::Info("Couldn't get first name");
}

void LoginManager::FacebookDataCallbackFromScript(std::shared_ptr<engine::script::HostDictionary> result) {
    engine::services::FacebookGraphResult graph;
    // A null dictionary, a missing name or one that is not a string leaves the result empty, and
    // FacebookDataCallback then logs that it found no first name.
    if (result) {
        const engine::script::ScriptValue* name = result->Find("first_name");
        if (name && name->GetType() == engine::script::ScriptValue::Type::String)
            graph.resultDictionary["first_name"] = name->AsString();
    }
    FacebookDataCallback(graph);
}

// ---- requests -------------------------------------------------------------------------------------------------

void LoginManager::StartLogin(LoginType loginType, std::string loginId, Callback success, Callback error) {
    // A login requested while one is running is dropped without a call to either callback.
    if (isLoggingIn) return;
    // Written only after the check above: HandleServerLoginComplete saves this type, so a dropped
    // second request must not change it for the login still running.
    currentLoginType = loginType;
    // Set before the script call below, so a script that starts another login from
    // OnStartConnecting is turned away by the check above.
    isLoggingIn = true;
    try {
        StartConnecting();
    } catch (...) {
        isLoggingIn = false;  // nothing was sent: the next attempt must not find the login running
        throw;
    }
    // From here the routine's RunningFlag is responsible for clearing isLoggingIn.
    StartRoutine(LoginInternal(loginType, std::move(loginId), std::move(success), std::move(error)));
}

// Follows the pattern of StartLogin with a flag of its own, so a bind and a login may run side by
// side. It leaves currentLoginType alone, because binding another identity does not change the
// type remembered for the next start.
void LoginManager::StartBindAccount(LoginType loginType, std::string loginId, Callback success, Callback error) {
    if (isBindingAccount) return;
    isBindingAccount = true;
    try {
        StartConnecting();
    } catch (...) {
        isBindingAccount = false;
        throw;
    }
    StartRoutine(BindAccountInternal(loginType, std::move(loginId), std::move(success), std::move(error)));
}

engine::Routine LoginManager::LoginInternal(LoginType loginType, std::string loginId, Callback success,
                                            Callback error) {
    // Declared first so that it covers the whole routine: an exception while the form is built
    // clears the flag too.
    RunningFlag running(this, &LoginManager::isLoggingIn);
    const std::string device = Settings::GetDeviceId();
    engine::net::Form form = host::SignedRequestClient::Instance().VersionedForm();
    form.Add("device", device);
    form.Add("loginType", Decimal(loginType));
    form.Add("bundle", std::to_string(host::BuildConfiguration::Instance().bundle));
    // A guest is identified by the device id, which is thus sent both as device and as loginId;
    // other types send the provider's credential.
    form.Add("loginId", loginType == LoginType::GUEST ? device : std::move(loginId));
    co_await Post(std::string("/login"), std::move(form), std::move(success), std::move(error));
}

engine::Routine LoginManager::BindAccountInternal(LoginType loginType, std::string loginId, Callback success,
                                                  Callback error) {
    RunningFlag running(this, &LoginManager::isBindingAccount);
    // The account token is copied when the routine runs, not when BindAccount was called. The form
    // holds only these three fields, without the version data a login starts from.
    engine::net::Form form{{"token", currentToken}, {"loginType", Decimal(loginType)}, {"loginId", std::move(loginId)}};
    co_await Post(std::string("/bindAccount"), std::move(form), std::move(success), std::move(error));
}

engine::Routine LoginManager::ResetAccountInternal(std::string token, Callback success, Callback error) {
    engine::net::Form form{{"token", std::move(token)}};
    co_await Post(std::string("/resetAccount"), std::move(form), std::move(success), std::move(error));
}

// The answer goes only to the given callbacks and logs nobody in by itself. It takes effect when
// it is handed to HackLogout and TryAutoLogin then replays it.
engine::Routine LoginManager::HackLoginInternal(std::string token, int64_t targetUserId, Callback success,
                                                Callback error) {
    engine::net::Form form{{"token", std::move(token)}, {"targetUserId", std::to_string(targetUserId)}};
    co_await Post(std::string("/hackLogin"), std::move(form), std::move(success), std::move(error));
}

engine::Routine LoginManager::Post(std::string path, engine::net::Form form, Callback success, Callback error) {
    // Calling an empty std::function throws std::bad_function_call, which would surface only when
    // the answer came in; this stops the request before it is sent.
    if (!success || !error)
        throw std::invalid_argument("LoginManager: " + path + " needs a success and an error callback");
    co_await host::SignedRequestClient::Instance().PostToLoginServer(std::move(path), std::move(form),
                                                                        std::move(success), std::move(error));
}

// ---- answers --------------------------------------------------------------------------------------------------

void LoginManager::StartConnecting() {
    // Throws when the scripts lack the table or the function, which is why both callers undo their
    // flag around this call.
    CallScript("OnStartConnecting");
}

void LoginManager::AddStatusText(std::string_view text) {
    // Status texts end up in the debug log, so callers must keep tokens and raw answers out of
    // them.
    LogUtil::Debug(text, "white");
}

void LoginManager::HandleServerLoginComplete(std::string_view body) {
    // An answer that is no login record is a failed login: nothing is saved, and the reason (never the body,
    // which holds the account token) goes to the scripts' error path.
    std::string problem;
    const auto record = Network::JsonResponseLogin::FromJson(body, &problem);
    if (!record) return HandleServerLoginError("The login server's answer is not a login record: " + problem);
    // Saved before the scripts are called, so an error in their handler does not lose the login
    // type.
    SetSavedLoginType(currentLoginType);
    // The result code is only reported here; the scripts receive the whole body and can read it
    // there.
    AddStatusText("Server login complete. Response result: " + std::to_string(record->Result));
    CallScript("OnServerLoginSuccessful", body);
    // Runs last, so the scripts hear of the server login before they hear of the Facebook one.
    if (currentLoginType == LoginType::FACEBOOK) HandleFacebookLoginSuccess();
}

// Reached both when the request fails and when an answer cannot be parsed, so the scripts have one
// error path for the two.
void LoginManager::HandleServerLoginError(std::string_view error) {
    AddStatusText("Server login error");
    CallScript("OnServerLoginError", error);
}

void LoginManager::HandleServerBindAccountComplete(std::string_view body) {
    std::string problem;
    const auto record = Network::JsonResponseBindAccount::FromJson(body, &problem);
    // An unreadable answer takes the same path as a failed request, and the message gives the
    // parser's reason without the body.
    if (!record) return HandleServerBindAccountError("The login server's answer is not a bind record: " + problem);
    AddStatusText("Server bind account complete. Response result: " + std::to_string(record->Result));
    CallScript("OnBindAccountSuccess", body);
    // The answer lists login types, and Facebook may stand anywhere among them. For GUEST,
    // FACEBOOK, GOOGLE the second entry triggers the step and the break leaves the third unread,
    // so it runs at most once.
    for (LoginType linked : record->AuthLoginTypes) {
        if (linked == LoginType::FACEBOOK) {
            HandleFacebookLoginSuccess();
            break;
        }
    }
}

void LoginManager::HandleServerBindAccountError(std::string_view error) {
    AddStatusText("Server bind account error");
    CallScript("OnBindAccountFail", error);
}

void LoginManager::HandleFacebookLoginSuccess() {
    // Stored before the script call, so it holds even if that call throws. It is what makes the
    // next TryAutoLogin choose the silent Facebook sign-in.
    SetPermissionObtained(true);
    CallScript("OnFacebookLoginSuccessful", engine::services::CurrentIdentityProviders().facebook->CurrentUserId());
}

// Calls a function of the scripts' table and throws std::runtime_error if the table or the
// function is missing. Being a template defined in this source file, it can be instantiated only
// from here.
template <class... A>
void LoginManager::CallScript(const char* function, const A&... args) {
    ScriptTable table = LuaLoginManager();
    if (!table) throw std::runtime_error("the scripts define no table app.loginManager");
    ScriptFunction f = table.GetFunction(function);
    if (!f) throw std::runtime_error(std::string("app.loginManager has no function \"") + function + "\"");
    // The table goes first, as Lua's colon syntax expects: a handler declared with a colon
    // receives it as self and the remaining arguments after it.
    f.Call(table, args...);
}

}  // namespace Managers
