/*
 * Answers HTTP requests for purchase receipts, analytics, install attribution and remote
 * configuration. Routes registers lambdas that parse the request and then call the class's own
 * methods or write rows directly; the admin endpoints read the same rows back. Receipts, analytics
 * lines and attribution records live in three database tables, and each access to them first takes
 * the database lock. The remote values and their throttle time are held in memory instead, under a
 * separate mutex. The constructor has to run first because it creates the tables, and the object
 * must outlive the server, whose handlers capture its pointer.
 */
#include "tools/devserver/platform_backends.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <rapidjson/document.h>

#include <chrono>
#include <sstream>
#include <stdexcept>

#include "tools/devserver/crypto.h"
#include "tools/devserver/json_writer.h"

namespace devserver {
namespace {

using httplib::Request;
using httplib::Response;

void Send(Response& res, int status, const std::string& body) {
    res.status = status;
    res.set_content(body, "application/json");
}

// The buffer has room for the largest digest OpenSSL can produce, and HMAC reports how much of it
// was used. SHA-256 fills 32 bytes, so the hex result has 64 characters.
std::string Hmac(std::string_view key, std::string_view text) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(text.data()),
         text.size(), mac, &length);
    return ToHex(mac, length);
}

// Milliseconds since the epoch from the system clock, so the value can be compared with a throttle
// time that a client sends.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A missing member and one that is not a string both come back as an empty string, so callers need
// only one emptiness test for a required field. The value must already be known to be an object,
// since FindMember requires one.
std::string Member(const rapidjson::Value& o, const char* name) {
    auto it = o.FindMember(name);
    return it != o.MemberEnd() && it->value.IsString() ? std::string(it->value.GetString()) : std::string();
}

}  // namespace

PlatformBackends::PlatformBackends(Database& db, std::string receiptKey, std::string attributionKey)
    : _db(db), _receiptKey(std::move(receiptKey)), _attributionKey(std::move(attributionKey)) {
    // IF NOT EXISTS keeps the rows of a database that was used before, so a transaction recorded
    // in an earlier run still counts as a duplicate.
    auto lock = _db.Lock();
    // The primary key allows one row per transaction; repeats raise the validations counter, which
    // starts at 1 for the first sighting.
    _db.Exec(
        "CREATE TABLE IF NOT EXISTS receipts (transaction_id TEXT PRIMARY KEY, product_id TEXT NOT NULL,"
        "  expiry_time INTEGER NOT NULL, validations INTEGER NOT NULL DEFAULT 1)");
    _db.Exec("CREATE TABLE IF NOT EXISTS analytics_events (id INTEGER PRIMARY KEY AUTOINCREMENT, line TEXT NOT NULL)");
    _db.Exec(
        "CREATE TABLE IF NOT EXISTS attribution (id INTEGER PRIMARY KEY AUTOINCREMENT, kind TEXT NOT NULL,"
        "  device TEXT NOT NULL, name TEXT NOT NULL, body TEXT NOT NULL)");
}

// Works in stages: parse the outer object, parse the JSON text held in its "Payload" string, check
// the fields, check the signature, and only then touch the database. Each failure throws before
// that last stage, so a rejected receipt leaves no row and does not raise a counter.
ValidatedReceipt PlatformBackends::Validate(const std::string& receipt) {
    // Without a key no signature can be checked, so every receipt is refused instead of being
    // accepted unchecked.
    if (_receiptKey.empty()) throw std::invalid_argument("this server has no receipt key to check receipts with");
    rapidjson::Document outer;
    // The iterative parser keeps its state on the heap rather than recursing, so deeply nested
    // input cannot exhaust the call stack.
    outer.Parse<rapidjson::kParseIterativeFlag>(receipt.c_str());
    if (outer.HasParseError() || !outer.IsObject() || !outer.HasMember("Payload") || !outer["Payload"].IsString())
        throw std::invalid_argument("the receipt is no JSON object with a \"Payload\"");
    rapidjson::Document payload;
    payload.Parse<rapidjson::kParseIterativeFlag>(outer["Payload"].GetString());
    if (payload.HasParseError() || !payload.IsObject())
        throw std::invalid_argument("the receipt's payload is no JSON object");
    ValidatedReceipt v;
    v.productId = Member(payload, "productId");
    v.transactionId = Member(payload, "transactionId");
    const std::string signature = Member(payload, "signature");
    // Both times must be JSON integers: a quoted number or one with a fraction is refused.
    // HasMember comes before each operator[] because RapidJSON requires the member to exist.
    if (v.productId.empty() || v.transactionId.empty() || signature.empty() || !payload.HasMember("purchaseTime") ||
        !payload["purchaseTime"].IsInt64() || !payload.HasMember("expiryTime") || !payload["expiryTime"].IsInt64())
        throw std::invalid_argument("the receipt's payload lacks a field");
    // The expiry time is reported and stored, but not compared with the clock here.
    v.expiryTime = payload["expiryTime"].GetInt64();
    // Rebuilds the text that was signed. Product "p1", transaction "t1", purchase time 100 and
    // expiry time 200 give "p1|t1|100|200". The order of the fields and the separators must stay
    // the same as on the signing side, or no receipt will match.
    const std::string text = v.productId + "|" + v.transactionId + "|" +
                             std::to_string(payload["purchaseTime"].GetInt64()) + "|" + std::to_string(v.expiryTime);
    // The comparison is between texts, so the payload has to carry the signature in the hex form
    // that ToHex writes.
    if (!ConstantTimeEquals(Hmac(_receiptKey, text), signature))
        throw std::invalid_argument("the receipt's signature does not match");
    // The lock is held from the update to the insert. Changes() must refer to this update, and two
    // requests with the same transaction must not both find it absent.
    auto lock = _db.Lock();
    _db.Prepare("UPDATE receipts SET validations = validations + 1 WHERE transaction_id = ?")
        .Bind(1, v.transactionId)
        .Run();
    // The update doubles as the lookup. On the first sighting it changes 0 rows, so a row is
    // inserted with validations 1; on the second it changes 1 row, validations becomes 2 and
    // duplicate is true. The product and expiry stored first are kept.
    v.duplicate = _db.Changes() > 0;
    if (!v.duplicate) {
        _db.Prepare("INSERT INTO receipts (transaction_id, product_id, expiry_time) VALUES (?, ?, ?)")
            .Bind(1, v.transactionId)
            .Bind(2, v.productId)
            .Bind(3, v.expiryTime)
            .Run();
    }
    return v;
}

// Here duplicate means that the transaction has been validated more than once so far, whereas
// Validate sets it when the transaction was already known before that call.
std::vector<ValidatedReceipt> PlatformBackends::Receipts() const {
    auto lock = _db.Lock();
    // The table has a text primary key, so SQLite's implicit rowid supplies the order of
    // insertion.
    auto st = _db.Prepare("SELECT transaction_id, product_id, expiry_time, validations FROM receipts ORDER BY rowid");
    std::vector<ValidatedReceipt> out;
    while (st.Step()) out.push_back({st.Text(0), st.Text(1), st.Int(2), st.Int(3) > 1});
    return out;
}

std::vector<std::string> PlatformBackends::AnalyticsLines() const {
    auto lock = _db.Lock();
    auto st = _db.Prepare("SELECT line FROM analytics_events ORDER BY id");
    std::vector<std::string> out;
    while (st.Step()) out.push_back(st.Text(0));
    return out;
}

void PlatformBackends::ClearAnalytics() {
    auto lock = _db.Lock();
    // With AUTOINCREMENT, ids continue upwards after the rows are deleted, so ordering by id still
    // gives the order of arrival.
    _db.Exec("DELETE FROM analytics_events");
}

std::vector<AttributionRecord> PlatformBackends::Attribution() const {
    auto lock = _db.Lock();
    auto st = _db.Prepare("SELECT kind, device, name, body FROM attribution ORDER BY id");
    std::vector<AttributionRecord> out;
    while (st.Step()) out.push_back({st.Text(0), st.Text(1), st.Text(2), st.Text(3)});
    return out;
}

// Replaces the whole set of values rather than merging into it. Both fields change under one lock,
// so a request never sees new values with an old throttle time. The default time of 0 lies in the
// past and means no throttling.
void PlatformBackends::SetRemoteConfig(std::map<std::string, std::string> values, int64_t throttledUntilMs) {
    std::lock_guard lock(_configMutex);
    _remoteValues = std::move(values);
    _throttledUntilMs = throttledUntilMs;
}

// The game's endpoints go through wrap, while the admin ones are registered bare and so stay
// outside whatever wrap adds. The shared lambdas are captured by copy, because they are locals
// that end with this call while the handlers live on.
void PlatformBackends::Routes(httplib::Server& s, const std::function<Handler(Handler)>& wrap) {
    auto validate = [this](const Request& req, Response& res) {
        rapidjson::Document body;
        body.Parse<rapidjson::kParseIterativeFlag>(req.body.c_str());
        // The writer is declared outside the try block because both outcomes use it. Nothing is
        // written to it until Validate has returned, so the catch branch begins with an empty
        // document when a receipt is refused.
        JsonWriter json;
        try {
            if (body.HasParseError() || !body.IsObject() || !body.HasMember("receipt") || !body["receipt"].IsString())
                throw std::invalid_argument("expected {\"receipt\": <receipt text>}");
            const ValidatedReceipt v = Validate(body["receipt"].GetString());
            json->StartObject();
            json.Key("valid");
            json->Bool(true);
            json.Key("productId");
            json.String(v.productId);
            json.Key("transactionId");
            json.String(v.transactionId);
            json.Key("expiryTime");
            json->Int64(v.expiryTime);
            json.Key("duplicate");
            json->Bool(v.duplicate);
            json->EndObject();
            Send(res, 200, json.Text());
        } catch (const std::invalid_argument& e) {
            json->StartObject();
            json.Key("valid");
            json->Bool(false);
            json.Key("error");
            json.String(e.what());
            json->EndObject();
            Send(res, 400, json.Text());
        }
    };
    // Sends the 403 itself when the key is wrong, so a caller that gets false must return without
    // writing another answer. An empty attribution key switches the check off.
    auto authorised = [this](const Request& req, Response& res) {
        if (_attributionKey.empty() || ConstantTimeEquals(req.get_header_value("Authentication"), _attributionKey))
            return true;
        Send(res, 403, ErrorJson("bad attribution key"));
        return false;
    };
    s.Post("/iap/validate", wrap(validate));
    s.Post("/attribution/validate", wrap([authorised, validate](const Request& req, Response& res) {
               if (authorised(req, res)) validate(req, res);
           }));

    s.Get("/remote-config", wrap([this](const Request&, Response& res) {
              std::lock_guard lock(_configMutex);
              JsonWriter json;
              json->StartObject();
              // The limit itself is no longer throttled: with a limit of 5000, a request at 4999
              // gets 429 and one at 5000 gets the values.
              if (NowMs() < _throttledUntilMs) {
                  json.Key("throttledUntilMs");
                  json->Int64(_throttledUntilMs);
                  json->EndObject();
                  return Send(res, 429, json.Text());
              }
              json.Key("values");
              json->StartObject();
              for (const auto& [k, v] : _remoteValues) {
                  json.Key(k);
                  json.String(v);
              }
              json->EndObject();
              json->EndObject();
              Send(res, 200, json.Text());
          }));
    auto readConfig = [this](const Request& req, Response& res) {
        rapidjson::Document body;
        body.Parse<rapidjson::kParseIterativeFlag>(req.body.c_str());
        if (body.HasParseError() || !body.IsObject() || !body.HasMember("values") || !body["values"].IsObject())
            return Send(res, 400, ErrorJson("expected {\"values\": {...}, \"throttledUntilMs\": N}"));
        // The new values are collected in a local map first, so a request with a non-string value
        // is refused without changing the current configuration.
        std::map<std::string, std::string> values;
        for (const auto& m : body["values"].GetObject()) {
            if (!m.value.IsString()) return Send(res, 400, ErrorJson("remote values are strings"));
            values[m.name.GetString()] = m.value.GetString();
        }
        // When the time is missing or not an integer it becomes 0, so posting values alone also
        // ends an earlier throttle.
        int64_t until = 0;
        if (body.HasMember("throttledUntilMs") && body["throttledUntilMs"].IsInt64())
            until = body["throttledUntilMs"].GetInt64();
        SetRemoteConfig(std::move(values), until);
        Send(res, 200, R"({"ok":true})");
    };
    s.Post("/admin/remote-config", readConfig);

    s.Post("/analytics/batch", wrap([this](const Request& req, Response& res) {
               // Every line is parsed before the first one is stored, so a batch with one bad line
               // is refused as a whole. Blank lines, such as one at the end of the body, are
               // skipped and not counted as accepted.
               std::vector<std::string> lines;
               std::istringstream in(req.body);
               for (std::string line; std::getline(in, line);) {
                   if (line.empty()) continue;
                   rapidjson::Document d;
                   d.Parse<rapidjson::kParseIterativeFlag>(line.c_str());
                   if (d.HasParseError() || !d.IsObject())
                       return Send(res, 400,
                                   ErrorJson("line " + std::to_string(lines.size() + 1) + " is no JSON object"));
                   lines.push_back(std::move(line));
               }
               {
                   auto lock = _db.Lock();
                   // One transaction around the inserts makes SQLite commit once for the batch
                   // instead of once for each line.
                   _db.Exec("BEGIN");
                   for (const auto& line : lines)
                       _db.Prepare("INSERT INTO analytics_events (line) VALUES (?)").Bind(1, line).Run();
                   _db.Exec("COMMIT");
               }
               Send(res, 200, "{\"accepted\":" + std::to_string(lines.size()) + "}");
           }));
    s.Get("/admin/analytics", [this](const Request&, Response& res) {
        std::string body = "[";
        // The stored lines are already JSON objects, so they are joined as they stand, without
        // quoting: {"a":1} and {"b":2} become [{"a":1},{"b":2}]. The size is 1 only while the body
        // holds just the bracket, which keeps a comma from preceding the first line.
        for (const auto& line : AnalyticsLines()) body += (body.size() > 1 ? "," : "") + line;
        Send(res, 200, body + "]");
    });
    s.Delete("/admin/analytics", [this](const Request&, Response& res) {
        ClearAnalytics();
        Send(res, 200, "[]");
    });
    s.Get("/admin/receipts", [this](const Request&, Response& res) {
        JsonWriter json;
        json->StartArray();
        for (const auto& r : Receipts()) {
            json->StartObject();
            json.Key("transactionId");
            json.String(r.transactionId);
            json.Key("productId");
            json.String(r.productId);
            json.Key("expiryTime");
            json->Int64(r.expiryTime);
            // Named differently from the "duplicate" of a validation answer because it describes
            // the transaction's whole history, not one call.
            json.Key("validatedAgain");
            json->Bool(r.duplicate);
            json->EndObject();
        }
        json->EndArray();
        Send(res, 200, json.Text());
    });

    // The name column depends on the kind: it holds the app id for an install and the event's name
    // for an event.
    auto record = [this](const std::string& kind, const std::string& device, const std::string& name,
                         const std::string& body) {
        auto lock = _db.Lock();
        _db.Prepare("INSERT INTO attribution (kind, device, name, body) VALUES (?, ?, ?, ?)")
            .Bind(1, kind)
            .Bind(2, device)
            .Bind(3, name)
            .Bind(4, body)
            .Run();
    };
    s.Post("/attribution/install", wrap([this, authorised, record](const Request& req, Response& res) {
               if (!authorised(req, res)) return;
               rapidjson::Document body;
               body.Parse<rapidjson::kParseIterativeFlag>(req.body.c_str());
               if (body.HasParseError() || !body.IsObject()) return Send(res, 400, ErrorJson("expected a JSON object"));
               const std::string device = Member(body, "device");
               // The search has to come before record() below, which adds a row for this very
               // device. The first install of "d1" finds none and answers true; the next finds
               // that row and answers false.
               bool first = true;
               for (const auto& r : Attribution())
                   if (r.kind == "install" && r.device == device) first = false;
               record("install", device, Member(body, "appId"), "");
               JsonWriter json;
               json->StartObject();
               json.Key("af_status");
               json.String("Organic");
               json.Key("is_first_launch");
               json->Bool(first);
               json.Key("install_time");
               json->Int64(NowMs());
               json->EndObject();
               Send(res, 200, json.Text());
           }));
    s.Post("/attribution/events", wrap([authorised, record](const Request& req, Response& res) {
               if (!authorised(req, res)) return;
               rapidjson::Document body;
               body.Parse<rapidjson::kParseIterativeFlag>(req.body.c_str());
               // Only the event name is required. A missing device is stored as an empty string.
               if (body.HasParseError() || !body.IsObject() || Member(body, "event").empty())
                   return Send(res, 400, ErrorJson("expected {\"event\": NAME, ...}"));
               // The whole request text is kept as the body, so members that are not looked at
               // here, such as a currency, are preserved.
               record("event", Member(body, "device"), Member(body, "event"), req.body);
               Send(res, 200, R"({"ok":true})");
           }));
    // Lists kind, device and name only; the stored body is available through Attribution() but is
    // left out of this answer.
    s.Get("/admin/attribution", [this](const Request&, Response& res) {
        JsonWriter json;
        json->StartArray();
        for (const auto& r : Attribution()) {
            json->StartObject();
            json.Key("kind");
            json.String(r.kind);
            json.Key("device");
            json.String(r.device);
            json.Key("name");
            json.String(r.name);
            json->EndObject();
        }
        json->EndArray();
        Send(res, 200, json.Text());
    });
}

}  // namespace devserver
