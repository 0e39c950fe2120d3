#pragma once
// Attribution without an attribution service. Start posts the install to the dev server
// ("POST <address>/attribution/install" {"appId", "device", "customerId"}) and hands its answer, the
// conversion data, to the receiver; events go to "POST <address>/attribution/events" and purchase
// validations to "POST <address>/attribution/validate". Without an address every report comes from
// platform.json outcomes (or a test). An app-open attribution is delivered once Start has run when one is
// configured (a deep link the game was opened with). Invite links are built from the template id.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/services/attribution.h"
#include "engine/services/completion_queue.h"

namespace engine::services {

struct SimulatedAttributionOptions {
    std::string address;                        // the dev server; empty: offline
    std::string deviceId;                       // identifies the install
    std::optional<std::string> conversionData;  // offline answer (JSON); unset: a failure "offline"
    std::optional<std::string> appOpenData;     // a deep link's attribution (JSON), delivered after Start
    std::string linkHost = "https://invite.simulated.invalid";
    bool inviteFails = false;
};

class SimulatedAttribution : public AttributionService {
public:
    enum class CallKind {
        Initialize,
        Start,
        Event,
        CustomerId,
        Currency,
        InviteLink,
        UninstallToken,
        Validate,
        Debug,
        TemplateId
    };
    struct Call {
        CallKind kind;
        std::string argument;  // event name, currency or template id; never a key, token or user id
    };

    explicit SimulatedAttribution(SimulatedAttributionOptions options);
    ~SimulatedAttribution() override;

    void SetRequestResponseHandler(StatusHandler handler) override { _onRequest = std::move(handler); }
    void SetInAppResponseHandler(StatusHandler handler) override { _onInApp = std::move(handler); }
    void SetDebug(bool debug) override;
    void SetInviteTemplateId(std::string templateId) override;
    void Initialize(std::string devKey, std::string appId, AttributionReceiver receiver) override;
    void Start() override;
    void SendEvent(std::string name, std::map<std::string, std::string> values) override;
    void SetCustomerUserId(std::string customerId) override;
    void SetCurrencyCode(std::string code) override;
    void GenerateInviteLink(std::map<std::string, std::string> parameters, InviteLinkReceiver receiver) override;
    void UpdateUninstallToken(std::string token) override;
    void ValidateAndSendInAppPurchase(std::string publicKey, std::string signature, std::string purchaseData,
                                      std::string revenue, std::string currency,
                                      std::function<void(bool, const std::string&)> done) override;
    void Log(std::string_view tag, std::string_view text) override;

    const std::vector<Call>& Calls() const { return _calls; }
    size_t CallCount(CallKind kind) const;
    bool HasUninstallToken() const { return !_uninstallToken.empty(); }
    bool HasDevKey() const { return !_devKey.empty(); }
    const std::vector<std::string>& LogLines() const { return _logLines; }  // "tag: text"

private:
    // Posts JSON and hands (status, body) to `done` on the main thread; status 0 for a transport failure.
    void PostJson(const std::string& path, std::string body, std::function<void(long, const std::string&)> done);

    SimulatedAttributionOptions _options;
    std::string _devKey, _appId, _templateId, _customerId, _currency, _uninstallToken;
    bool _debug = true, _initialized = false;
    AttributionReceiver _receiver;
    StatusHandler _onRequest, _onInApp;
    std::vector<Call> _calls;
    std::vector<std::string> _logLines;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    CompletionQueue _queue;
};

}  // namespace engine::services
