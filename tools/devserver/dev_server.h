#pragma once
// A stand-in for the game's back ends on loopback: the login server, the content host and the remote
// log intake, plus admin endpoints that tests use to shape the answers and inject faults.
//
// Login server (signed form POSTs; a missing or wrong "sign" is 403 {"error":"bad signature"}, a malformed
// form or a missing or non-decimal field is 400 {"error":"..."}):
//   /checkVersion  version, opId                    -> the first matching version rule's answer
//   /login         version, opId, device, loginType, bundle, loginId
//                  -> {"Result":1,"UserId":N,"Token":T,"LoginType":L,"AuthLoginTypes":[...],"Nickname":S}
//   /bindAccount   token, loginType, loginId        -> {"Result":1,"AuthLoginTypes":[...]}
//   /resetAccount  token                            -> {"Result":1}
//   /hackLogin     token, targetUserId              -> a login answer for the target account
// Result codes: 1 ok; 100 unknown token; 101 the login is linked to another account; 102 the token's
// account is not an administrator; 103 no account has the target user id.
//
// Content host: GET and HEAD of files under the root, single byte ranges, no listing, no escape.
// Log intake: POST /inputs/{customer token}/tag/{tag} with a form -> 200 {"response":"ok"}, else 403.
// Platform services' back ends: receipts, remote configuration, analytics and attribution, described in
// tools/devserver/platform_backends.h.
// Admin (unsigned, exempt from faults):
//   GET|DELETE /admin/logs, GET|POST /admin/versions, GET|POST|DELETE /admin/faults,
//   POST /admin/accounts/{userId}/admin with an optional body {"admin":false} to withdraw the flag.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tools/devserver/fault.h"
#include "tools/devserver/log_book.h"
#include "tools/devserver/platform_backends.h"
#include "tools/devserver/version_rules.h"

namespace devserver {

struct DevServerOptions {
    std::filesystem::path root;  // content root, an existing directory
    int port = 0;                // 0 picks a free port
    std::string dbFile;          // accounts and log posts; empty keeps them in memory
    std::string verifyKey;       // request-signing key: 32 letters or digits
    std::string customerToken;   // remote log token; empty refuses every log post
    std::string versionsFile;    // JSON array of version rules; empty starts with none
    std::string receiptKey;      // checks store receipts (tools/devserver/platform_backends.h); never logged
    std::string attributionKey;  // the attribution endpoints' key; empty accepts any
};

class DevServer {
public:
    DevServer();
    ~DevServer();  // stops
    DevServer(const DevServer&) = delete;
    DevServer& operator=(const DevServer&) = delete;

    // Binds 127.0.0.1 and starts answering on a background thread; returns the bound port.
    // Throws std::invalid_argument for bad options and std::runtime_error when it cannot start.
    int Start(DevServerOptions options);
    // Releases held requests, stops listening and waits for the answering threads. Idempotent.
    void Stop();
    bool Running() const;
    int Port() const;

    // The platform services' back ends (receipts, remote configuration, analytics, attribution); throws
    // std::logic_error before Start. They stay readable after Stop until the next Start.
    PlatformBackends& Backends();
    std::vector<LogPost> Logs() const;
    void ClearLogs();
    void SetVersionRules(std::vector<VersionRule> rules);
    std::vector<VersionRule> VersionRules() const;
    void AddFault(Fault fault);
    void ClearFaults();
    bool SetAdmin(int64_t userId, bool admin);  // false when there is no such account

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

}  // namespace devserver
