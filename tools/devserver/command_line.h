#pragma once
// The devserver command line and the secrets it gathers from the settings file and the environment.
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/devserver/dev_server.h"

namespace devserver {

// A mistake in the command line itself (exit status 2).
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct CommandLine {
    bool help = false;
    std::string settingsFile;
    DevServerOptions options;
    std::vector<Fault> faults;  // injected from the start (--fault)
    int faultsForSeconds = 0;   // 0: the faults stay; otherwise they are cleared after this many seconds
};

// `args` excludes the program name. Accepts "--name value" and "--name=value". Throws UsageError.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

using EnvironmentLookup = std::function<const char*(const char*)>;

// Takes "VerifyKey" and "customerToken" from the settings file (a JSON object), when one is named, then lets
// non-empty GAMEHOST_VERIFY_KEY and GAMEHOST_LOG_CUSTOMER_TOKEN override them. Throws std::runtime_error for
// an unreadable or malformed file; never puts a secret into a message.
void LoadSecrets(DevServerOptions& options, const std::string& settingsFile, const EnvironmentLookup& getenv);

std::string HelpText();

}  // namespace devserver
