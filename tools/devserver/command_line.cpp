/*
 * Turns the argument list, the settings file and the environment into the options the server
 * starts with. ParseCommandLine reads nothing but its arguments: it records the settings file's
 * name without opening it. LoadSecrets needs that name, so it runs second and fills the keys in
 * the same options, file first and environment after it, so that the environment wins. Both report
 * trouble by throwing; UsageError derives from std::runtime_error, so a caller that tells a bad
 * command line from an unreadable file must catch UsageError first.
 */
#include "tools/devserver/command_line.h"

#include <rapidjson/document.h>

#include <charconv>
#include <fstream>
#include <sstream>

namespace devserver {

// Walks the list once, so a repeated option overrides the earlier one, except --fault, whose
// entries add up in the order given. --help does not end the walk: a bad option after it still
// throws.
CommandLine ParseCommandLine(const std::vector<std::string>& args) {
    CommandLine line;
    bool hasRoot = false;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::string value;
        bool inlineValue = false;
        if (name == "--help" || name == "-h") {
            line.help = true;
            continue;
        }
        if (name.rfind("--", 0) != 0) throw UsageError("unexpected argument \"" + name + "\"");
        // Splits at the first "=" only, so a value may contain more of them: "--db=a=b" gives the
        // name "--db" and the value "a=b".
        if (const size_t eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
            inlineValue = true;
        }
        // Moves i past the value it takes, so the loop does not read it as an option: for
        // {"--port", "8080"} i goes from 0 to 1 here and to 2 in the loop header. It must run at
        // most once per option. The next argument is taken as it stands, even when it starts with
        // "--".
        auto takeValue = [&]() -> std::string {
            if (inlineValue) return value;
            if (i + 1 >= args.size()) throw UsageError(name + " needs a value");
            return args[++i];
        };
        if (name == "--root") {
            line.options.root = takeValue();
            // An empty directory name counts as no root at all, so "--root=" ends in the error
            // after the loop.
            hasRoot = !line.options.root.empty();
        } else if (name == "--port") {
            const std::string text = takeValue();
            int port = -1;
            // from_chars takes no leading blanks or "+" and stops at the first character that is
            // not a digit, hence the check that it reached the end: "80x" stops before the x and
            // is refused. A number too big for int is reported through ec, and "-5" parses but
            // fails the range check.
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
            if (text.empty() || ec != std::errc() || end != text.data() + text.size() || port < 0 || port > 65535) {
                throw UsageError("--port must be a number from 0 to 65535, not \"" + text + "\"");
            }
            line.options.port = port;
        } else if (name == "--db") {
            line.options.dbFile = takeValue();
        } else if (name == "--settings") {
            line.settingsFile = takeValue();
        } else if (name == "--versions") {
            line.options.versionsFile = takeValue();
        } else if (name == "--fault") {
            // ParseFault reports bad JSON or fields as std::invalid_argument, which becomes a
            // UsageError here. The UsageError of a missing value is no invalid_argument and passes
            // through unchanged.
            try {
                line.faults.push_back(ParseFault(takeValue()));
            } catch (const std::invalid_argument& e) {
                throw UsageError(std::string("--fault: ") + e.what());
            }
        } else if (name == "--faults-for") {
            const std::string text = takeValue();
            int seconds = 0;
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
            // Zero is refused because faultsForSeconds uses 0 for "the faults stay".
            if (text.empty() || ec != std::errc() || end != text.data() + text.size() || seconds <= 0)
                throw UsageError("--faults-for needs a positive number of seconds, not \"" + text + "\"");
            line.faultsForSeconds = seconds;
        } else {
            throw UsageError("unknown option " + name);
        }
        // An empty name means an in-memory database further on, so "--db=" would silently drop the
        // accounts at exit; it is an error instead.
        if (line.options.dbFile.empty() && name == "--db") throw UsageError("--db needs a file name");
    }
    // Checked after the loop because the options come in any order; asking for help lifts the need
    // for a root.
    if (!line.help && !hasRoot) throw UsageError("--root DIR is required");
    return line;
}

// The lookup is passed in, so the environment can be replaced by any function. Values are not
// checked here; DevServer::Start refuses a missing or malformed signing key.
void LoadSecrets(DevServerOptions& options, const std::string& settingsFile, const EnvironmentLookup& getenv) {
    if (!settingsFile.empty()) {
        std::ifstream in(settingsFile, std::ios::binary);
        if (!in) throw std::runtime_error("cannot read settings file " + settingsFile);
        std::ostringstream text;
        text << in.rdbuf();
        const std::string json = text.str();
        rapidjson::Document doc;
        // The iterative parser keeps its state on the heap, so deeply nested input cannot exhaust
        // the call stack.
        doc.Parse<rapidjson::kParseIterativeFlag>(json.data(), json.size());
        if (doc.HasParseError() || !doc.IsObject()) {
            throw std::runtime_error("settings file " + settingsFile + " is not a JSON object");
        }
        // A missing member leaves the option as it was; a member of another type is an error that
        // names the member but not its value. Copying by length keeps a NUL inside the string.
        auto read = [&](const char* member, std::string& out) {
            const auto it = doc.FindMember(member);
            if (it == doc.MemberEnd()) return;
            if (!it->value.IsString()) {
                throw std::runtime_error("settings file " + settingsFile + ": \"" + member + "\" must be a string");
            }
            out.assign(it->value.GetString(), it->value.GetStringLength());
        };
        read("VerifyKey", options.verifyKey);
        read("customerToken", options.customerToken);
        read("StoreReceiptKey", options.receiptKey);
        read("AttributionDevKey", options.attributionKey);
    }
    // A variable that is set but empty counts as unset here and below, so it cannot wipe a key
    // read from the file.
    if (const char* key = getenv("GAMEHOST_STORE_RECEIPT_KEY"); key != nullptr && *key != '\0')
        options.receiptKey = key;
    if (const char* key = getenv("GAMEHOST_ATTRIBUTION_DEV_KEY"); key != nullptr && *key != '\0')
        options.attributionKey = key;
    if (const char* key = getenv("GAMEHOST_VERIFY_KEY"); key != nullptr && *key != '\0') options.verifyKey = key;
    if (const char* token = getenv("GAMEHOST_LOG_CUSTOMER_TOKEN"); token != nullptr && *token != '\0') {
        options.customerToken = token;
    }
}

// The text is a literal with no link to the parser or the constants: a new option, default or
// result code has to be entered here by hand. The raw string ends at the first closing parenthesis
// followed by a double quote, so the text must not contain that pair.
std::string HelpText() {
    return R"(Usage: devserver --root DIR [--port N] [--db FILE] [--settings FILE] [--versions FILE]
                 [--fault JSON]... [--faults-for S]

A stand-in for the game's back ends on 127.0.0.1 only: the login server, the content host, the
remote log intake and the platform services' back ends (receipts, remote configuration, analytics,
attribution). Prints "devserver listening on http://127.0.0.1:PORT" once ready; Ctrl-C or SIGTERM
stops it.

Options:
  --root DIR        content root served to GET and HEAD (byte ranges; no listing; nothing outside DIR)
  --port N          port to listen on; 0 (the default) picks a free one
  --db FILE         SQLite file for accounts and log posts (default: in memory, gone at exit)
  --settings FILE   the game's settings JSON: "VerifyKey" signs requests, "customerToken" guards the
                    log intake. GAMEHOST_VERIFY_KEY and GAMEHOST_LOG_CUSTOMER_TOKEN override them.
                    The key is required. "StoreReceiptKey" checks store receipts at /iap/validate and
                    "AttributionDevKey" guards /attribution/*; GAMEHOST_STORE_RECEIPT_KEY and
                    GAMEHOST_ATTRIBUTION_DEV_KEY override them.
  --versions FILE   JSON array of /checkVersion rules, first match wins:
                    [{"version":"1.0.3"|"*","opId":"2"|"*","Result":3,"Bundle":1,"PatchURL":"",
                      "raw":"any text sent verbatim instead"}]
  --fault JSON      inject a fault from the start (repeatable), as POST /admin/faults takes it, e.g.
                    --fault '{"path":"/login","kind":"status500"}'
  --faults-for S    clear the injected faults after S seconds (a server that comes back)
  --help            this text

Login server: form POSTs signed with "sign" = md5(fields sorted by key as k=v joined by "&", then the key).
  /checkVersion (version, opId)      {"Result":R,"Bundle":B,"PatchURL":U}; default 3, 1, ""
  /login (version, opId, device, loginType, bundle, loginId)
                                     {"Result":1,"UserId":N,"Token":T,"LoginType":L,"AuthLoginTypes":[..],
                                      "Nickname":S}; a guest (loginType 1) is known by its device id
  /bindAccount (token, loginType, loginId)   {"Result":1,"AuthLoginTypes":[..]}
  /resetAccount (token)              {"Result":1}
  /hackLogin (token, targetUserId)   a login answer for the target, for administrator accounts only
  Result codes: 1 ok, 100 unknown token, 101 login already linked to another account,
                102 not an administrator, 103 no such target user.
  HTTP 403 {"error":"bad signature"} for a missing or wrong sign, 400 {"error":...} for bad fields.

Log intake: POST /inputs/{customerToken}/tag/{tag} with form fields LEVEL, Message, Stack_Trace,
  Device_Model -> {"response":"ok"}; any other token -> 403.

Admin endpoints (unsigned; never affected by faults):
  GET /admin/logs, DELETE /admin/logs          stored log posts
  GET /admin/versions, POST /admin/versions    the version rules (POST a JSON array to replace them)
  POST /admin/accounts/{userId}/admin          make an account an administrator ({"admin":false} undoes)
  GET /admin/faults, POST /admin/faults, DELETE /admin/faults
      {"path":"/prefix","kind":"slow"|"reset"|"wrong-bytes"|"status500"|"no-answer","delayMs":N}
      slow: wait delayMs (default 1000) first; reset: close after about half the body;
      wrong-bytes: invert every 1024th byte of the body; status500: answer 500;
      no-answer: hold the request delayMs (default and at most 30000) or until stop.

Exit status: 0 after a clean stop, 1 when the server cannot start, 2 for a bad command line.
)";
}

}  // namespace devserver
