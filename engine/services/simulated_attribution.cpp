/*
 * Stands in for an attribution service: it lists the calls made to it, sends installs, events and
 * purchase checks as JSON posts, and builds invite links locally. Initialize has to come before
 * Start and SendEvent, which otherwise only record the call. PostJson carries the requests and
 * polls each one through _queue until it is done, then hands status and text to the caller's
 * closure. Without an address nothing is sent, and the closure gets status 0, for which Start can
 * substitute scripted conversion data.
 */
#include "engine/services/simulated_attribution.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cctype>

#include "engine/core/log.h"
#include "engine/net/http_client.h"
#include "engine/services/simulated_credentials.h"

namespace engine::services {

namespace {

// Values are written as JSON strings, numbers included, and keys come out in the map's sorted
// order. Passing the sizes keeps a zero byte inside a string from cutting it short.
std::string JsonObject(const std::map<std::string, std::string>& values) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    w.StartObject();
    for (const auto& [k, v] : values) {
        w.Key(k.c_str(), static_cast<rapidjson::SizeType>(k.size()));
        w.String(v.c_str(), static_cast<rapidjson::SizeType>(v.size()));
    }
    w.EndObject();
    return buffer.GetString();
}

// Works byte by byte and leaves only the unreserved URL characters as they are: a space becomes
// %20, and a two-byte UTF-8 letter becomes two escapes, such as %C3%A9. The bytes must be
// unsigned, or the shift could give a negative index into digits.
std::string UrlEscape(std::string_view text) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

}  // namespace

SimulatedAttribution::SimulatedAttribution(SimulatedAttributionOptions options) : _options(std::move(options)) {}

// Clearing the flag makes a poll still queued for a running request return before it uses this
// object, so the caller's closure isn't run for that request.
SimulatedAttribution::~SimulatedAttribution() {
    *_alive = false;
}

size_t SimulatedAttribution::CallCount(CallKind kind) const {
    return static_cast<size_t>(
        std::count_if(_calls.begin(), _calls.end(), [&](const Call& c) { return c.kind == kind; }));
}

void SimulatedAttribution::SetDebug(bool debug) {
    _calls.push_back({CallKind::Debug, debug ? "on" : "off"});
    _debug = debug;
}

void SimulatedAttribution::SetInviteTemplateId(std::string templateId) {
    _calls.push_back({CallKind::TemplateId, templateId});
    _templateId = std::move(templateId);
}

// Sends nothing; it only stores what later requests need. The key and app id are left out of the
// recorded call.
void SimulatedAttribution::Initialize(std::string devKey, std::string appId, AttributionReceiver receiver) {
    _calls.push_back({CallKind::Initialize, {}});
    _devKey = std::move(devKey);
    _appId = std::move(appId);
    _receiver = std::move(receiver);
    _initialized = true;
}

// done gets the HTTP status with the body on success or the error text on failure, and 0 with
// "offline" when there is no address. It runs from the queue in both cases, not inside this call,
// and must not be empty.
void SimulatedAttribution::PostJson(const std::string& path, std::string body,
                                    std::function<void(long, const std::string&)> done) {
    if (_options.address.empty()) {
        _queue.Post([done = std::move(done)] { done(0, "offline"); });
        return;
    }
    engine::net::HttpRequest request;
    request.method = engine::net::HttpMethod::Post;
    request.url = _options.address + path;
    request.body = std::move(body);
    request.contentType = "application/json";
    // The developer key authenticates the app to the service; it travels in a header, never in a log.
    request.headers.push_back({"Authentication", _devKey});
    auto operation = engine::net::HttpClient::Default().Send(std::move(request));
    auto alive = _alive;
    // The closure owns itself through this pointer so that it can queue itself again until the
    // request is done. Setting *poll to null afterwards breaks that cycle.
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [this, alive, operation, done = std::move(done), poll] {
        if (!*alive) return;
        if (!operation->IsDone()) return _queue.Post(*poll);
        auto keep = *poll;  // the closure must outlive the call below
        *poll = nullptr;
        done(operation->Succeeded() ? operation->Status() : operation->Status(),
             operation->Succeeded() ? operation->Body() : operation->Error());
    };
    _queue.Post(*poll);
}

void SimulatedAttribution::Start() {
    _calls.push_back({CallKind::Start, {}});
    if (!_initialized) return;
    // The device is named by a digest, not by its id. SendEvent uses the same two arguments, so
    // installs and events carry the same device value.
    const std::string body = JsonObject({{"appId", _appId}, {"device", StableDigest(_options.deviceId, "install")}});
    auto deliver = [this](long status, const std::string& answer) {
        if (_onRequest) _onRequest(static_cast<int>(status));
        if (status >= 200 && status < 300) {
            if (_receiver.onConversionDataSuccess) _receiver.onConversionDataSuccess(answer);
        } else if (status == 0 && _options.address.empty() && _options.conversionData) {
            if (_receiver.onConversionDataSuccess) _receiver.onConversionDataSuccess(*_options.conversionData);
        } else if (_receiver.onConversionDataFail) {
            _receiver.onConversionDataFail(status == 0 ? answer : "status " + std::to_string(status));
        }
        // Independent of the conversion result: app open data is delivered after a failure too,
        // and after the conversion callback in either case.
        if (_options.appOpenData && _receiver.onAppOpenAttribution)
            _receiver.onAppOpenAttribution(*_options.appOpenData);
    };
    PostJson("/attribution/install", body, deliver);
}

// Sends a body of the form
// {"device":"...","event":"purchase","currency":"USD","values":{"price":"4.99"}}, with the
// currency set at the time of the call.
void SimulatedAttribution::SendEvent(std::string name, std::map<std::string, std::string> values) {
    _calls.push_back({CallKind::Event, name});
    if (!_initialized) return;
    rapidjson::StringBuffer buffer;
    {
        rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
        w.StartObject();
        w.Key("device");
        const std::string device = StableDigest(_options.deviceId, "install");
        w.String(device.c_str());
        w.Key("event");
        w.String(name.c_str());
        w.Key("currency");
        w.String(_currency.c_str());
        w.Key("values");
        const std::string json = JsonObject(values);
        // The values are already serialized, so they go in as they are. Writing them with String
        // would quote and escape them into one text instead of a nested object.
        w.RawValue(json.c_str(), json.size(), rapidjson::kObjectType);
        w.EndObject();
    }
    PostJson("/attribution/events", buffer.GetString(), [this](long status, const std::string&) {
        if (_onInApp) _onInApp(static_cast<int>(status));
    });
}

void SimulatedAttribution::SetCustomerUserId(std::string customerId) {
    _calls.push_back({CallKind::CustomerId, {}});
    _customerId = std::move(customerId);
}

void SimulatedAttribution::SetCurrencyCode(std::string code) {
    _calls.push_back({CallKind::Currency, code});
    _currency = std::move(code);
}

void SimulatedAttribution::GenerateInviteLink(std::map<std::string, std::string> parameters,
                                              InviteLinkReceiver receiver) {
    _calls.push_back({CallKind::InviteLink, {}});
    // A missing template is reported ahead of the scripted failure when both apply. Either error
    // arrives through the queue, as a finished link does.
    if (_templateId.empty() || _options.inviteFails) {
        const std::string error = _templateId.empty() ? "no invite link template id is set" : "link service failed";
        _queue.Post([receiver, error] {
            if (receiver.onInviteLinkGeneratedFailure) receiver.onInviteLinkGeneratedFailure(error);
        });
        return;
    }
    // Template "a b" with the parameter code set to "x&y" gives a link ending in
    // "/a%20b?pid=af_app_invites&code=x%26y". Without escaping, the & in the value would start a
    // new parameter. The map's sorted order makes equal parameters give equal links.
    std::string link = _options.linkHost + "/" + UrlEscape(_templateId) + "?pid=af_app_invites";
    for (const auto& [k, v] : parameters) link += "&" + UrlEscape(k) + "=" + UrlEscape(v);
    _queue.Post([receiver, link] {
        if (receiver.onInviteLinkGenerated) receiver.onInviteLinkGenerated(link);
    });
}

void SimulatedAttribution::UpdateUninstallToken(std::string token) {
    _calls.push_back({CallKind::UninstallToken, {}});
    _uninstallToken = std::move(token);
}

void SimulatedAttribution::ValidateAndSendInAppPurchase(std::string publicKey, std::string signature,
                                                        std::string purchaseData, std::string revenue,
                                                        std::string currency,
                                                        std::function<void(bool, const std::string&)> done) {
    // Only the currency is recorded; the receipt and signature stay out of the list of calls.
    _calls.push_back({CallKind::Validate, currency});
    (void)publicKey;
    rapidjson::StringBuffer buffer;
    {
        rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
        w.StartObject();
        w.Key("receipt");
        w.String(purchaseData.c_str());
        w.Key("signature");
        w.String(signature.c_str());
        w.Key("revenue");
        w.String(revenue.c_str());
        w.Key("currency");
        w.String(currency.c_str());
        w.EndObject();
    }
    // Any 2xx status counts as valid. Without an address done therefore gets false and "offline".
    PostJson("/attribution/validate", buffer.GetString(), [done](long status, const std::string& answer) {
        if (done) done(status >= 200 && status < 300, answer);
    });
}

// The line is kept in _logLines whatever the debug setting, which decides only whether it also
// reaches the engine's log.
void SimulatedAttribution::Log(std::string_view tag, std::string_view text) {
    _logLines.push_back(std::string(tag) + ": " + std::string(text));
    if (_debug) engine::Log::Info("[attribution] " + std::string(tag) + ": " + std::string(text));
}

}  // namespace engine::services
