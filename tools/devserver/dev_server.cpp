#include "tools/devserver/dev_server.h"

#include <fcntl.h>
#include <httplib.h>
#include <rapidjson/document.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tools/devserver/account_store.h"
#include "tools/devserver/crypto.h"
#include "tools/devserver/database.h"
#include "tools/devserver/form.h"
#include "tools/devserver/json_writer.h"
#include "tools/devserver/platform_backends.h"
#include "tools/devserver/static_files.h"

namespace devserver {
namespace {

using httplib::Request;
using httplib::Response;

constexpr const char* kJson = "application/json";
constexpr size_t kMaxPayload = 8 * 1024 * 1024;
constexpr size_t kWorkerThreads = 32;  // held "no-answer" requests each occupy one
constexpr size_t kFileChunk = 64 * 1024;

// Which faults reshape the answer after the real handler has produced it.
struct BodyFaults {
    // Both flags can be set for one request; the bytes are then inverted and the rest is cut off.
    bool flip = false;
    bool reset = false;
};

using FaultedHandler = std::function<void(const Request&, Response&, const BodyFaults&)>;

void SendJson(Response& res, int status, const std::string& body) {
    res.status = status;
    res.set_content(body, kJson);
}

void SendError(Response& res, int status, std::string_view message) {
    SendJson(res, status, ErrorJson(message));
}

// Exactly 32 letters or digits. The lambda takes unsigned char because std::isalnum is undefined
// for negative values, which plain char can hold.
bool IsVerifyKey(std::string_view key) {
    return key.size() == 32 &&
           std::all_of(key.begin(), key.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
}

// Accepts a whole decimal number with an optional minus sign. Empty text, blanks, a leading "+",
// trailing characters and values beyond int64_t all give nullopt, so "12a" is refused rather than
// read as 12.
std::optional<int64_t> ParseInteger(std::string_view text) {
    int64_t value = 0;
    if (text.empty()) return std::nullopt;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A form request whose fields have been checked: signature first, then presence and number syntax.
class SignedForm {
public:
    // Answers the error itself and returns false when the request must not go further.
    bool Read(const Request& req, Response& res, std::string_view key, std::initializer_list<const char*> required,
              std::initializer_list<const char*> integers) {
        const std::string type = req.get_header_value("Content-Type");
        // Compares only the start, so a parameter such as "; charset=utf-8" may follow. A missing
        // header reads as an empty string and is refused.
        if (type.rfind("application/x-www-form-urlencoded", 0) != 0) {
            SendError(res, 400, "expected an application/x-www-form-urlencoded body");
            return false;
        }
        auto fields = ParseForm(req.body);
        if (!fields) {
            SendError(res, 400, "malformed form");
            return false;
        }
        _fields = std::move(*fields);
        // Comes before the field checks: a request that is both wrongly signed and incomplete gets
        // 403, not 400.
        if (!HasValidSignature(_fields, key)) {
            SendError(res, 403, "bad signature");
            return false;
        }
        for (const char* name : required) {
            if (FindField(_fields, name) == nullptr) {
                SendError(res, 400, std::string("missing field \"") + name + "\"");
                return false;
            }
        }
        for (const char* name : integers) {
            // Dereferences without a null check, so each name in `integers` must also be in
            // `required`.
            if (!ParseInteger(*FindField(_fields, name))) {
                SendError(res, 400, std::string("field \"") + name + "\" must be a decimal integer");
                return false;
            }
        }
        return true;
    }

    // Text and Integer are for use after Read has returned true, and only with names given to it
    // as required, or as integers for Integer; other names could dereference a null pointer or an
    // empty optional. The reference lives as long as the form.
    const std::string& Text(const char* name) const { return *FindField(_fields, name); }
    int64_t Integer(const char* name) const { return *ParseInteger(Text(name)); }

private:
    FormFields _fields;
};

void WriteIntArray(JsonWriter& json, const std::vector<int>& values) {
    json->StartArray();
    for (int v : values) json->Int(v);
    json->EndArray();
}

std::string ResultJson(int result) {
    JsonWriter json;
    json->StartObject();
    json.Key("Result");
    json->Int(result);
    json->EndObject();
    return json.Text();
}

// A refused login carries only its result code; the account fields appear with kOk alone. Callers
// send both forms with HTTP status 200, so the client has to look at "Result".
std::string LoginJson(const LoginGrant& grant) {
    if (grant.result != result::kOk) return ResultJson(grant.result);
    JsonWriter json;
    json->StartObject();
    json.Key("Result");
    json->Int(grant.result);
    json.Key("UserId");
    json->Int64(grant.userId);
    json.Key("Token");
    json.String(grant.token);
    json.Key("LoginType");
    json->Int(grant.loginType);
    json.Key("AuthLoginTypes");
    WriteIntArray(json, grant.authLoginTypes);
    json.Key("Nickname");
    json.String(grant.nickname);
    json->EndObject();
    return json.Text();
}

std::string FaultsJson(const std::vector<Fault>& faults) {
    JsonWriter json;
    json->StartArray();
    for (const auto& fault : faults) {
        json->StartObject();
        json.Key("path");
        json.String(fault.path);
        json.Key("kind");
        json.String(FaultKindName(fault.kind));
        json.Key("delayMs");
        // Shown as stored. For slow and no-answer faults, a value of 0 or less means the default
        // that WithFaults picks.
        json->Int(fault.delayMs);
        json->EndObject();
    }
    json->EndArray();
    return json.Text();
}

// Replaces a finished body by one that stops about half way and then drops the connection.
void CutBody(Response& res) {
    // The provider runs after the handler has returned, so the lambda must share ownership of the
    // text.
    auto body = std::make_shared<std::string>(std::move(res.body));
    res.body.clear();
    std::string type = res.get_header_value("Content-Type");
    // set_content_provider adds its own Content-Type, and headers is a multimap: without the erase
    // the answer would carry two.
    res.headers.erase("Content-Type");
    res.headers.erase("Content-Length");
    // Announces the full length but delivers half. A body of 10 bytes promises 10 and writes 5;
    // the next call comes with offset 5, returns false, and httplib drops the connection. An empty
    // body promises 1 byte and cuts at 0, so that the client still sees a broken transfer.
    const size_t length = std::max<size_t>(body->size(), 1);
    const size_t cut = body->size() / 2;
    res.set_content_provider(length, type.empty() ? "application/octet-stream" : type,
                             [body, cut](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset >= cut) return false;
                                 sink.write(body->data() + offset, cut - offset);
                                 return true;
                             });
}

// Owns an open descriptor. It is held through a shared_ptr because the content provider outlives
// the handler and, as a std::function, must be copyable; the file closes with the last copy.
// Copying the source itself is barred, as it would close the descriptor twice.
class FileSource {
public:
    explicit FileSource(int fd) : _fd(fd) {}
    ~FileSource() { ::close(_fd); }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;
    int Fd() const { return _fd; }

private:
    int _fd;
};

}  // namespace

struct DevServer::Impl {
    // Configuration that survives restarts.
    mutable std::mutex configMutex;
    std::vector<VersionRule> rules;
    std::vector<Fault> faults;

    // One run.
    DevServerOptions options;
    std::filesystem::path root;
    std::unique_ptr<Database> db;
    std::unique_ptr<AccountStore> accounts;
    std::unique_ptr<LogBook> logs;
    std::unique_ptr<PlatformBackends> backends;
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    // Set when the accept loop has returned, so that Start can stop waiting for a server that
    // never came up.
    std::atomic<bool> listenEnded{false};
    int port = 0;

    // Guards `stopping` for the requests waiting in Hold. It is separate from configMutex, so held
    // requests do not block the admin endpoints.
    std::mutex holdMutex;
    std::condition_variable holdWake;
    bool stopping = false;

    // Waits up to `ms`; returns early when the server stops.
    void Hold(int ms) {
        std::unique_lock lock(holdMutex);
        // The predicate covers spurious wake-ups, and a request that arrives after the stop has
        // begun does not wait at all.
        holdWake.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stopping; });
    }

    // Returns copies in the order the faults were added, so that configMutex is free again before
    // a handler waits on one of them.
    std::vector<Fault> FaultsFor(std::string_view path) const {
        std::vector<Fault> matching;
        if (path.rfind("/admin/", 0) == 0) return matching;  // tests must always be able to clear faults
        std::lock_guard lock(configMutex);
        for (const auto& fault : faults) {
            if (fault.AppliesTo(path)) matching.push_back(fault);
        }
        return matching;
    }

    // Wraps a handler so that the faults matching the request path act on it. They apply one after
    // the other: two slow faults of 200 and 300 ms wait 500 ms together, and a slow fault before a
    // status500 delays the error. The faults are looked up per request, so a change through the
    // admin endpoints takes effect without new routes.
    httplib::Server::Handler WithFaults(FaultedHandler inner) {
        return [this, inner = std::move(inner)](const Request& req, Response& res) {
            BodyFaults body;
            for (const auto& fault : FaultsFor(req.path)) {
                switch (fault.kind) {
                    case FaultKind::Slow:
                        Hold(fault.delayMs > 0 ? fault.delayMs : kDefaultSlowMs);
                        break;
                    case FaultKind::Status500:
                        SendError(res, 500, "injected fault");
                        // Leaves before the real handler runs, so the request changes no account
                        // and stores no log post. Body faults noted earlier in the loop are
                        // dropped too.
                        return;
                    case FaultKind::NoAnswer:
                        // httplib always writes an answer once the handler returns; by then the client has
                        // given up, or the server is stopping.
                        Hold(fault.delayMs > 0 ? std::min(fault.delayMs, kMaxHoldMs) : kMaxHoldMs);
                        SendError(res, 504, "no answer");
                        return;
                    case FaultKind::WrongBytes:
                        body.flip = true;
                        break;
                    case FaultKind::Reset:
                        body.reset = true;
                        break;
                }
            }
            inner(req, res, body);
            // Flipping must come before cutting, because CutBody moves the text out of res.body. A
            // streamed answer has an empty res.body and its own content provider, so both steps
            // pass it by; ServeFile applies the flags itself.
            if (!res.body.empty() && body.flip) FlipBytes(res.body.data(), res.body.size(), 0);
            if (body.reset && !res.content_provider_) CutBody(res);
        };
    }

    void Routes();
    void ServeFile(const Request& req, Response& res, const BodyFaults& faults);
    void CheckVersion(const Request& req, Response& res);
    void Login(const Request& req, Response& res);
    void BindAccount(const Request& req, Response& res);
    void ResetAccount(const Request& req, Response& res);
    void HackLogin(const Request& req, Response& res);
    void LogIntake(const Request& req, Response& res);
    void AdminSetAdmin(const Request& req, Response& res);
};

// httplib tries the patterns of a method in the order they were added and takes the first that
// matches the whole path. The catch-all patterns therefore have to stay last, or they would hide
// what is registered after them.
void DevServer::Impl::Routes() {
    auto& s = *server;
    // Adapts a member function that knows nothing of body faults; WithFaults applies those to the
    // finished res.body.
    auto withFaults = [this](void (Impl::*method)(const Request&, Response&)) {
        return WithFaults(
            [this, method](const Request& req, Response& res, const BodyFaults&) { (this->*method)(req, res); });
    };
    s.Post("/checkVersion", withFaults(&Impl::CheckVersion));
    s.Post("/login", withFaults(&Impl::Login));
    s.Post("/bindAccount", withFaults(&Impl::BindAccount));
    s.Post("/resetAccount", withFaults(&Impl::ResetAccount));
    s.Post("/hackLogin", withFaults(&Impl::HackLogin));
    s.Post(R"(/inputs/([^/]+)/tag/([^/]+))", withFaults(&Impl::LogIntake));

    // The admin handlers are registered without WithFaults. The exemption in FaultsFor is still
    // needed for a GET of an unknown /admin/ path, which ends in the wrapped file route.
    s.Get("/admin/logs", [this](const Request&, Response& res) { SendJson(res, 200, LogBook::ToJson(logs->Posts())); });
    s.Delete("/admin/logs", [this](const Request&, Response& res) {
        logs->Clear();
        SendJson(res, 200, "[]");
    });
    s.Get("/admin/versions", [this](const Request&, Response& res) {
        std::lock_guard lock(configMutex);
        SendJson(res, 200, VersionRulesToJson(rules));
    });
    s.Post("/admin/versions", [this](const Request& req, Response& res) {
        try {
            // Parsed before the lock is taken and before `rules` is touched, so a malformed body
            // gives 400 and leaves the old rules in force.
            auto parsed = ParseVersionRules(req.body);
            std::lock_guard lock(configMutex);
            rules = std::move(parsed);
            SendJson(res, 200, VersionRulesToJson(rules));
        } catch (const std::invalid_argument& e) {
            SendError(res, 400, e.what());
        }
    });
    s.Get("/admin/faults", [this](const Request&, Response& res) {
        std::lock_guard lock(configMutex);
        SendJson(res, 200, FaultsJson(faults));
    });
    s.Post("/admin/faults", [this](const Request& req, Response& res) {
        try {
            auto fault = ParseFault(req.body);
            std::lock_guard lock(configMutex);
            faults.push_back(std::move(fault));
            SendJson(res, 200, FaultsJson(faults));
        } catch (const std::invalid_argument& e) {
            SendError(res, 400, e.what());
        }
    });
    s.Delete("/admin/faults", [this](const Request&, Response& res) {
        std::lock_guard lock(configMutex);
        faults.clear();
        SendJson(res, 200, "[]");
    });
    // The pattern admits digits only, so a negative id does not reach this handler and falls
    // through to the 404 route.
    s.Post(R"(/admin/accounts/(\d+)/admin)", [this](const Request& req, Response& res) { AdminSetAdmin(req, res); });

    // Hands the back ends a wrapper rather than wrapping their routes here, so the faults cover
    // them in the same way as the login routes.
    backends->Routes(s, [this](PlatformBackends::Handler inner) {
        return WithFaults([inner](const Request& req, Response& res, const BodyFaults&) { inner(req, res); });
    });

    // Everything else: files for GET and HEAD, a JSON 404 for the other methods.
    s.Get(R"(/.*)", WithFaults([this](const Request& req, Response& res, const BodyFaults& faults) {
              ServeFile(req, res, faults);
          }));
    auto notFound = [](const Request&, Response& res) { SendError(res, 404, "no such endpoint"); };
    s.Post(R"(/.*)", notFound);
    s.Put(R"(/.*)", notFound);
    s.Delete(R"(/.*)", notFound);
    s.Patch(R"(/.*)", notFound);
}

// Resolves the path, opens the file, picks the range and leaves the sending to a provider that
// reads chunk by chunk, so a large file is never held in memory whole. Reset and flip faults are
// worked in here because WithFaults cannot reach a streamed body.
void DevServer::Impl::ServeFile(const Request& req, Response& res, const BodyFaults& faults) {
    // Ranges are answered here, against the file; httplib must not cut the answer a second time.
    const std::string rangeHeader = req.get_header_value("Range");
    // The request arrives as const, but httplib looks at these parsed ranges again when it writes
    // the answer. The header text was copied above for ChooseRange.
    const_cast<Request&>(req).ranges.clear();

    const auto resolved = ResolveContentPath(root, req.path);
    if (resolved.verdict == PathVerdict::Forbidden) return SendError(res, 403, "forbidden path");
    if (resolved.verdict == PathVerdict::NotFound) return SendError(res, 404, "not found");

    const int fd = ::open(resolved.file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return SendError(res, 404, "not found");
    // Takes ownership at once, so the error returns below close the descriptor.
    auto source = std::make_shared<FileSource>(fd);
    struct stat info {};
    // Checks the open descriptor rather than the path, so the type and size belong to the very
    // file that will be read. Directories and devices are answered as not found.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return SendError(res, 404, "not found");
    const auto size = static_cast<uint64_t>(info.st_size);

    const RangeChoice range = ChooseRange(rangeHeader, size);
    res.set_header("Accept-Ranges", "bytes");
    if (range.kind == RangeKind::Unsatisfiable) {
        // The star form tells the client the real size without naming a range.
        res.set_header("Content-Range", "bytes */" + std::to_string(size));
        return SendError(res, 416, "range not satisfiable");
    }
    res.status = range.kind == RangeKind::Partial ? 206 : 200;
    if (range.kind == RangeKind::Partial) {
        // The last position is inclusive: start 200 and length 300 in a file of 1000 bytes give
        // "bytes 200-499/1000".
        res.set_header("Content-Range", "bytes " + std::to_string(range.start) + "-" +
                                            std::to_string(range.start + range.length - 1) + "/" +
                                            std::to_string(size));
    }
    const std::string type(ContentTypeFor(resolved.file));
    if (range.length == 0) {
        // httplib cannot stream an empty body; an empty file has nothing to flip or cut.
        res.set_content("", type);
        return;
    }
    const uint64_t start = range.start;
    const uint64_t length = range.length;
    // The full length is still announced below. With 300 bytes and a reset fault stopAt is 150, so
    // the transfer breaks there; without the fault it equals the length and httplib stops asking
    // by itself.
    const uint64_t stopAt = faults.reset ? length / 2 : length;
    const bool flip = faults.flip;
    res.set_content_provider(
        length, type, [source, start, stopAt, flip](size_t offset, size_t wanted, httplib::DataSink& sink) {
            if (offset >= stopAt) return false;  // a "reset" fault: drop the connection mid-body
            // The smallest of the three limits: the chunk size, what httplib asks for, and what is
            // left before stopAt. The check above keeps the subtraction from wrapping below zero.
            std::vector<char> buffer(std::min<uint64_t>({kFileChunk, wanted, stopAt - offset}));
            // offset counts within the answer, so the range's start is added: offset 100 in a
            // range from 200 reads at 300. A short read is fine, as the next call carries on from
            // the bytes written.
            const ssize_t got = ::pread(source->Fd(), buffer.data(), buffer.size(), static_cast<off_t>(start + offset));
            if (got <= 0) return false;  // the file shrank under us: end the connection rather than lie
            // Gets the position in the file, not in the answer, so the same bytes are spoiled
            // however the client splits its ranges.
            if (flip) FlipBytes(buffer.data(), static_cast<size_t>(got), start + offset);
            return sink.write(buffer.data(), static_cast<size_t>(got));
        });
}

void DevServer::Impl::CheckVersion(const Request& req, Response& res) {
    SignedForm form;
    if (!form.Read(req, res, options.verifyKey, {"version", "opId"}, {"opId"})) return;
    VersionRule rule;
    {
        // The rule is copied out so that the lock is released before the answer is built.
        std::lock_guard lock(configMutex);
        rule = SelectVersionRule(rules, form.Text("version"), form.Text("opId"));
    }
    SendJson(res, 200, rule.AnswerBody());
}

void DevServer::Impl::Login(const Request& req, Response& res) {
    SignedForm form;
    if (!form.Read(req, res, options.verifyKey, {"version", "opId", "device", "loginType", "bundle", "loginId"},
                   {"opId", "loginType", "bundle"})) {
        return;
    }
    const int64_t loginType = form.Integer("loginType");
    // The second test catches numbers that the cast would fold into range: 4294967297 becomes 1 as
    // an int and would pass for a guest login.
    if (!IsLoginType(static_cast<int>(loginType)) || loginType != static_cast<int>(loginType)) {
        return SendError(res, 400, "unknown loginType");
    }
    // A guest is known by its device; the game sends the device id as loginId too.
    std::string loginId = form.Text("loginId");
    // Only a guest may leave loginId empty. For the other kinds, and for a guest without a device
    // id, the next line refuses it, so no account is ever linked to an empty id here.
    if (loginId.empty() && loginType == kGuestLogin) loginId = form.Text("device");
    if (loginId.empty()) return SendError(res, 400, "empty loginId");
    SendJson(res, 200, LoginJson(accounts->Login(static_cast<int>(loginType), loginId)));
}

void DevServer::Impl::BindAccount(const Request& req, Response& res) {
    SignedForm form;
    if (!form.Read(req, res, options.verifyKey, {"token", "loginType", "loginId"}, {"loginType"})) return;
    const int64_t loginType = form.Integer("loginType");
    if (!IsLoginType(static_cast<int>(loginType)) || loginType != static_cast<int>(loginType)) {
        return SendError(res, 400, "unknown loginType");
    }
    // Unlike Login there is no device to fall back on, so an empty id is an error for guests as
    // well.
    if (form.Text("loginId").empty()) return SendError(res, 400, "empty loginId");
    const BindOutcome outcome = accounts->Bind(form.Text("token"), static_cast<int>(loginType), form.Text("loginId"));
    // A refusal by the store, such as a login linked elsewhere, is a normal answer with status 200
    // and a code.
    if (outcome.result != result::kOk) return SendJson(res, 200, ResultJson(outcome.result));
    JsonWriter json;
    json->StartObject();
    json.Key("Result");
    json->Int(outcome.result);
    json.Key("AuthLoginTypes");
    WriteIntArray(json, outcome.authLoginTypes);
    json->EndObject();
    SendJson(res, 200, json.Text());
}

void DevServer::Impl::ResetAccount(const Request& req, Response& res) {
    SignedForm form;
    if (!form.Read(req, res, options.verifyKey, {"token"}, {})) return;
    SendJson(res, 200, ResultJson(accounts->Reset(form.Text("token"))));
}

void DevServer::Impl::HackLogin(const Request& req, Response& res) {
    SignedForm form;
    if (!form.Read(req, res, options.verifyKey, {"token", "targetUserId"}, {"targetUserId"})) return;
    // No rights are checked here: the store decides whether the token's account is an
    // administrator, and LoginJson reduces a refusal to its code.
    SendJson(res, 200, LoginJson(accounts->HackLogin(form.Text("token"), form.Integer("targetUserId"))));
}

void DevServer::Impl::LogIntake(const Request& req, Response& res) {
    // An unconfigured token refuses everything; the token itself is never echoed.
    if (options.customerToken.empty() || !ConstantTimeEquals(req.matches[1].str(), options.customerToken)) {
        return SendError(res, 403, "unknown customer token");
    }
    auto fields = ParseForm(req.body);
    if (!fields) return SendError(res, 400, "malformed form");
    logs->Add(LogPost{req.matches[2].str(), std::move(*fields)});
    SendJson(res, 200, R"({"response":"ok"})");
}

// An empty body or an object without "admin" grants the right, {"admin":false} takes it away, and
// {"admin":1} is an error because only a boolean is accepted.
void DevServer::Impl::AdminSetAdmin(const Request& req, Response& res) {
    const auto userId = ParseInteger(req.matches[1].str());
    bool admin = true;
    if (!req.body.empty()) {
        rapidjson::Document doc;
        doc.Parse<rapidjson::kParseIterativeFlag>(req.body.data(), req.body.size());
        if (doc.HasParseError() || !doc.IsObject() || (doc.HasMember("admin") && !doc["admin"].IsBool())) {
            return SendError(res, 400, "expected {\"admin\":true|false}");
        }
        if (doc.HasMember("admin")) admin = doc["admin"].GetBool();
    }
    // The id can be empty although the pattern admits digits only: a number of 20 digits does not
    // fit int64_t. It is answered like an id that does not exist.
    if (!userId || !accounts->SetAdmin(*userId, admin)) return SendError(res, 404, "no such account");
    JsonWriter json;
    json->StartObject();
    json.Key("UserId");
    json->Int64(*userId);
    json.Key("admin");
    json->Bool(admin);
    json->EndObject();
    SendJson(res, 200, json.Text());
}

DevServer::DevServer() : _impl(std::make_unique<Impl>()) {}

// Ends the listening thread before Impl goes, since that thread works on it by reference.
DevServer::~DevServer() {
    Stop();
}

// Validates first and builds afterwards, so a bad option throws before a database or socket is
// opened. Start, Stop and Running use the server pointer without a lock and belong on one thread.
// Returns the port actually bound, which matters when 0 was asked for.
int DevServer::Start(DevServerOptions options) {
    auto& s = *_impl;
    if (s.server) throw std::logic_error("the dev server is already running");
    if (options.port < 0 || options.port > 65535) throw std::invalid_argument("port must be 0..65535");
    if (options.verifyKey.empty()) {
        throw std::invalid_argument("no request-signing key: set VerifyKey in the settings or GAMEHOST_VERIFY_KEY");
    }
    if (!IsVerifyKey(options.verifyKey)) {
        throw std::invalid_argument("the request-signing key must be 32 letters or digits");
    }
    std::error_code ec;
    // canonical resolves links and fails for a path that does not exist, so `root` is an absolute
    // real path for ResolveContentPath to work against.
    auto root = std::filesystem::canonical(options.root, ec);
    if (ec || !std::filesystem::is_directory(root)) {
        throw std::invalid_argument("content root " + options.root.string() + " is not a directory");
    }
    // A versions file replaces the rules in place; without one, rules from an earlier run or from
    // SetVersionRules stay. Faults are kept in either case.
    if (!options.versionsFile.empty()) {
        try {
            auto parsed = ParseVersionRules(ReadFile(options.versionsFile));
            std::lock_guard lock(s.configMutex);
            s.rules = std::move(parsed);
        } catch (const std::exception& e) {
            throw std::invalid_argument("versions file " + options.versionsFile + ": " + e.what());
        }
    }

    s.options = std::move(options);
    s.root = std::move(root);
    s.db = std::make_unique<Database>(s.options.dbFile);
    s.accounts = std::make_unique<AccountStore>(*s.db);
    // The log book is given the database only when there is a file; otherwise it gets a null
    // pointer.
    s.logs = std::make_unique<LogBook>(s.options.dbFile.empty() ? nullptr : s.db.get());
    s.backends = std::make_unique<PlatformBackends>(*s.db, s.options.receiptKey, s.options.attributionKey);
    // Both flags still hold the values of the previous run after a restart. An old `stopping`
    // would make each Hold return at once, and an old `listenEnded` would end the wait below too
    // early.
    s.stopping = false;
    s.listenEnded = false;

    s.server = std::make_unique<httplib::Server>();
    // httplib takes ownership of the pool and deletes it.
    s.server->new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
    s.server->set_payload_max_length(kMaxPayload);
    // An idle keep-alive connection holds its worker until this timeout, and Stop() waits for the workers.
    s.server->set_keep_alive_timeout(1);
    // httplib's default is SO_REUSEPORT, which lets a second dev server share the port and take half of the
    // connections; SO_REUSEADDR alone still allows a quick restart on the same port.
    // The listening socket is the first one the options are applied to: kept to widen its backlog below.
    auto listenSocket = std::make_shared<socket_t>(INVALID_SOCKET);
    s.server->set_socket_options([listenSocket](socket_t sock) {
        if (*listenSocket == INVALID_SOCKET) *listenSocket = sock;
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    // Turns whatever a handler throws, a database error for example, into a JSON 500 that includes
    // the exception's text.
    s.server->set_exception_handler([](const Request&, Response& res, std::exception_ptr ep) {
        std::string what = "internal error";
        try {
            std::rethrow_exception(ep);
        } catch (const std::exception& e) {
            what += std::string(": ") + e.what();
        } catch (...) {
        }
        SendError(res, 500, what);
    });
    s.Routes();

    // The two calls report differently: the first returns the chosen port or a negative number,
    // the second a bool. Both are brought to a port number, with -1 for failure.
    const int port = s.options.port == 0 ? s.server->bind_to_any_port("127.0.0.1")
                                         : (s.server->bind_to_port("127.0.0.1", s.options.port) ? s.options.port : -1);
    if (port <= 0) {
        const int wanted = s.options.port;
        // Dropping the server makes Running() false and lets Start be called again, for instance
        // with another port.
        s.server.reset();
        throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(wanted));
    }
    s.port = port;
    // httplib listens with a backlog of 5: a burst of parallel downloads would lose connects to 1 s retries.
    if (*listenSocket != INVALID_SOCKET) ::listen(*listenSocket, 1024);
    s.server->set_tcp_nodelay(true);  // headers and body are separate writes: no Nagle stalls between them
    s.thread = std::thread([&s] {
        // A client that hangs up while we write must not end the process with SIGPIPE; the worker threads
        // httplib starts from here inherit the mask.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        s.server->listen_after_bind();
        // Reached when listening ends for whatever reason, including an immediate failure, which
        // frees the waiting loop below.
        s.listenEnded = true;
    });
    // Stop() before the accept loop runs would be lost, so wait for it.
    while (!s.server->is_running() && !s.listenEnded) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Here the loop ended through listenEnded, so the thread is finishing and the join is short.
    // It has to come before the reset, because the thread uses the server.
    if (!s.server->is_running()) {
        s.thread.join();
        s.server.reset();
        throw std::runtime_error("the server on 127.0.0.1:" + std::to_string(port) + " did not start");
    }
    return port;
}

// Does nothing when the server is not running, so the destructor may call it after an explicit
// Stop. The order matters: wake held requests, stop accepting, join the thread, and only then
// destroy what the handlers were using.
void DevServer::Stop() {
    auto& s = *_impl;
    if (!s.server) return;
    {
        // The flag changes under the mutex so that a request between testing it and falling asleep
        // cannot miss the wake-up. Without this step the join could wait as long as kMaxHoldMs for
        // a held request.
        std::lock_guard lock(s.holdMutex);
        s.stopping = true;
    }
    s.holdWake.notify_all();
    s.server->stop();
    if (s.thread.joinable()) s.thread.join();
    s.server.reset();
    s.accounts.reset();
    // The log book stays readable after a stop; its database goes once nothing else writes to it.
    if (s.logs) s.logs->DetachDatabase();
    // After the join no handler runs, and the account store that refers to the database is already
    // gone.
    s.db.reset();
}

bool DevServer::Running() const {
    return _impl->server != nullptr;
}

int DevServer::Port() const {
    // 0 before the first successful bind; after a stop it still gives the last port.
    return _impl->port;
}

PlatformBackends& DevServer::Backends() {
    // The back ends are created by Start and are not destroyed by Stop, so this throws only before
    // they first exist.
    if (!_impl->backends) throw std::logic_error("the dev server has not been started");
    return *_impl->backends;
}

std::vector<LogPost> DevServer::Logs() const {
    // Empty before the first start; after a stop it returns the posts the log book still holds.
    return _impl->logs ? _impl->logs->Posts() : std::vector<LogPost>{};
}

void DevServer::ClearLogs() {
    if (_impl->logs) _impl->logs->Clear();
}

// May be called before Start or while requests are served; a versions file given to a later Start
// replaces these rules.
void DevServer::SetVersionRules(std::vector<VersionRule> rules) {
    std::lock_guard lock(_impl->configMutex);
    _impl->rules = std::move(rules);
}

std::vector<VersionRule> DevServer::VersionRules() const {
    std::lock_guard lock(_impl->configMutex);
    return _impl->rules;
}

void DevServer::AddFault(Fault fault) {
    std::lock_guard lock(_impl->configMutex);
    _impl->faults.push_back(std::move(fault));
}

void DevServer::ClearFaults() {
    std::lock_guard lock(_impl->configMutex);
    _impl->faults.clear();
}

bool DevServer::SetAdmin(int64_t userId, bool admin) {
    // The store exists only between Start and Stop. Outside that time this throws, which keeps it
    // apart from false, the answer for an unknown account.
    if (!_impl->accounts) throw std::logic_error("the dev server is not running");
    return _impl->accounts->SetAdmin(userId, admin);
}

}  // namespace devserver
