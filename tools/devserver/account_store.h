#pragma once
// Accounts of the login server: an account has any number of linked logins (login kind + login id) and
// any number of tokens. Login ids (device ids, provider credentials) and tokens are identity secrets, so
// only their SHA-256 digests are stored.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/devserver/database.h"

namespace devserver {

// "Result" codes of the login server's answers.
namespace result {
inline constexpr int kOk = 1;
inline constexpr int kUnknownToken = 100;   // the token belongs to no account
inline constexpr int kIdentityTaken = 101;  // the login is already linked to another account
inline constexpr int kNotAllowed = 102;     // the token's account is not an administrator
inline constexpr int kUnknownUser = 103;    // no account has the target user id
}  // namespace result

// Login kinds as the game numbers them; 0 (none) and 99 (logged out) are never sent to the server.
inline constexpr int kGuestLogin = 1;
bool IsLoginType(int loginType);  // 1 guest .. 5

struct LoginGrant {
    int result = result::kOk;
    int64_t userId = 0;
    std::string token;
    int loginType = 0;
    std::vector<int> authLoginTypes;  // ascending, without repeats
    std::string nickname;
};

struct BindOutcome {
    int result = result::kOk;
    std::vector<int> authLoginTypes;
};

class AccountStore {
public:
    explicit AccountStore(Database& db);

    // Finds the account linked to (loginType, loginId), creating it on first sight, and issues a new token.
    LoginGrant Login(int loginType, std::string_view loginId);
    BindOutcome Bind(std::string_view token, int loginType, std::string_view loginId);
    int Reset(std::string_view token);  // deletes the account with its links and tokens
    // A login answer for the target account when the token's account is an administrator.
    LoginGrant HackLogin(std::string_view token, int64_t targetUserId);
    bool SetAdmin(int64_t userId, bool admin);  // false when there is no such account

private:
    int64_t AccountOfToken(std::string_view token);  // 0 when unknown; caller holds the lock
    LoginGrant Grant(int64_t userId, int loginType);
    std::vector<int> LoginTypes(int64_t userId);

    Database& _db;
};

}  // namespace devserver
