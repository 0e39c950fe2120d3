#pragma once
// Signs the player in to the login server (as a guest or with a provider's credential), binds further
// identities to the account, resets accounts, and remembers the last kind of login for the next start.
// Results go to the scripts' "app"."loginManager" table; requests run as routines on this component, one
// login and one bind at a time. No token or credential is ever written to a log or a status text.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/routine.h"
#include "engine/net/form.h"
#include "engine/script/host_dictionary.h"
#include "engine/script/script_value.h"
#include "host/boot/singleton.h"
#include "host/login/login_types.h"

namespace engine::services {
struct GoogleSignInUser;
struct FacebookGraphResult;
}  // namespace engine::services

namespace Managers {

class LoginManager : public ComponentSingletonBase<LoginManager> {
public:
    using Callback = std::function<void(std::string_view)>;

    static void Describe(engine::ClassBuilder<LoginManager>& c);
    const engine::ClassDescription& Class() const override { return engine::ClassOf<LoginManager>(); }

    static inline const std::string PrefsLoginTypeStr = "LoginType";
    static inline const std::string PrefsPermissionStr = "PermissionObtained";

    bool isLoggingIn = false;
    bool isBindingAccount = false;
    engine::script::ScriptTable loginManager;  // the cached "app"."loginManager"
    LoginType currentLoginType = LoginType::NONE;
    LoginHandleType currentLoginHandleType = LoginHandleType::NONE;
    std::string currentToken;     // the account token a bind sends
    std::string hackLoginResult;  // a /hackLogin answer waiting to be replayed as a login

    // The scripts' table, read on first use and cached; null (and looked up again next time) while missing.
    engine::script::ScriptTable LuaLoginManager();
    LoginType SavedLoginType() const;  // LOGGED_OUT when never saved
    void SetSavedLoginType(LoginType type);
    bool PermissionObtained() const;
    void SetPermissionObtained(bool obtained);

    void TryAutoLogin();
    // Throws std::invalid_argument "Login Type Not Handled =>..." for a kind this build cannot log in with.
    void LoginAccount(LoginType type);
    // Throws std::invalid_argument "Bind Account Login Type Not Handled =>..." likewise.
    void BindAccount(std::string token, LoginType loginType);
    void ResetAccount(std::string token, Callback success, Callback error);
    void HackLogin(std::string token, int64_t targetUserId, Callback success, Callback error);
    void HackLogout(std::string successResult);
    void Logout();
    void Cleanup();

    // Reports of the identity providers.
    void FacebookLoggedIn();
    void GoogleLoggedIn(const engine::services::GoogleSignInUser& result);
    void GooglePlayLoggedIn(std::string idToken);
    void AppleLoggedIn(std::string idToken);
    void FacebookFailedSilentLogin();
    void GoogleFailedSilentLogin();
    void GooglePlayFailedLogin();
    void AppleFailedLogin();
    void CancelledLogin(LoginType loginType, std::string error = {});
    void FacebookDataCallback(const engine::services::FacebookGraphResult& result);

private:
    // The interactive sign-in of a provider kind, whose result comes back through the entry points above;
    // false for a kind that has none (the guest, the markers).
    bool StartProviderSignIn(LoginType type);
    void StartLogin(LoginType loginType, std::string loginId, Callback success, Callback error);
    void StartBindAccount(LoginType loginType, std::string loginId, Callback success, Callback error);
    engine::Routine LoginInternal(LoginType loginType, std::string loginId, Callback success, Callback error);
    engine::Routine BindAccountInternal(LoginType loginType, std::string loginId, Callback success, Callback error);
    engine::Routine ResetAccountInternal(std::string token, Callback success, Callback error);
    engine::Routine HackLoginInternal(std::string token, int64_t targetUserId, Callback success, Callback error);
    // Posts a signed form to the login server; a build without a known server fails through `error`.
    engine::Routine Post(std::string path, engine::net::Form form, Callback success, Callback error);

    void StartConnecting();
    void AddStatusText(std::string_view text);
    void HandleServerLoginComplete(std::string_view body);
    void HandleServerLoginError(std::string_view error);
    void HandleServerBindAccountComplete(std::string_view body);
    void HandleServerBindAccountError(std::string_view error);
    void HandleFacebookLoginSuccess();
    // The common part of every provider success.
    void ProviderLoggedIn(LoginType type, std::string credential);

    // The script forms of the provider reports that take host types.
    void GoogleLoggedInFromScript(std::string displayName, std::string idToken);
    void FacebookDataCallbackFromScript(std::shared_ptr<engine::script::HostDictionary> result);

    template <class... A>
    void CallScript(const char* function, const A&... args);
};

}  // namespace Managers
