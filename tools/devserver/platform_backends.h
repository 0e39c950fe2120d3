#pragma once
// The platform services' back ends, for a game on loopback:
//   POST /iap/validate        {"receipt": R}  -> {"valid":true,"productId","transactionId","expiryTime","duplicate"}
//                             or 400 {"valid":false,"error":...}; a transaction seen before answers
//                             "duplicate":true, so a server that grants by it grants once
//   GET  /remote-config       -> {"values":{...}}, or 429 {"throttledUntilMs":N} while throttled
//   POST /analytics/batch     one JSON object a line -> {"accepted":N}; a line that is no JSON object is 400
//   POST /attribution/install {"appId","device"} -> conversion data {"af_status","is_first_launch",...}
//   POST /attribution/events  {"device","event","currency","values"} -> {"ok":true}
//   POST /attribution/validate {"receipt",...} -> as /iap/validate
// With an attribution key set, the attribution endpoints need it in the "Authentication" header (403).
// Admin (for tests): GET /admin/receipts, GET|DELETE /admin/analytics, GET|POST /admin/remote-config
//   ({"values":{...},"throttledUntilMs":N}), GET /admin/attribution.
// Everything is kept in the server's SQLite database; no receipt, key or token is stored, only what
// identifies a transaction.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tools/devserver/database.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace devserver {

struct ValidatedReceipt {
    std::string transactionId, productId;
    int64_t expiryTime = 0;
    bool duplicate = false;
};

struct AttributionRecord {
    std::string kind;  // "install" or "event"
    std::string device, name, body;
};

class PlatformBackends {
public:
    PlatformBackends(Database& db, std::string receiptKey, std::string attributionKey);

    // Adds the endpoints; `wrap` wraps each non-admin handler (the server's fault injection).
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
    void Routes(httplib::Server& server, const std::function<Handler(Handler)>& wrap);

    // Checks a receipt's signature and records its transaction; throws std::invalid_argument saying why not.
    ValidatedReceipt Validate(const std::string& receipt);

    std::vector<ValidatedReceipt> Receipts() const;
    std::vector<std::string> AnalyticsLines() const;
    void ClearAnalytics();
    std::vector<AttributionRecord> Attribution() const;
    void SetRemoteConfig(std::map<std::string, std::string> values, int64_t throttledUntilMs = 0);

private:
    Database& _db;
    std::string _receiptKey, _attributionKey;
    mutable std::mutex _configMutex;
    std::map<std::string, std::string> _remoteValues;
    int64_t _throttledUntilMs = 0;
};

}  // namespace devserver
