#pragma once
// The install-attribution service as the game reaches it: initialization with the developer key and app id,
// conversion data and app-open attribution reports, in-app events, invite links, uninstall measurement and
// purchase validation. Reports arrive on the main thread a frame or more later.
#include <functional>
#include <map>
#include <string>

namespace engine::services {

struct AttributionReceiver {
    std::function<void(const std::string& json)> onConversionDataSuccess;
    std::function<void(const std::string& error)> onConversionDataFail;
    std::function<void(const std::string& json)> onAppOpenAttribution;
    std::function<void(const std::string& error)> onAppOpenAttributionFailure;
};

struct InviteLinkReceiver {
    std::function<void(const std::string& link)> onInviteLinkGenerated;
    std::function<void(const std::string& error)> onInviteLinkGeneratedFailure;
    std::function<void(const std::string& link)> onOpenStoreLinkGenerated;
};

class AttributionService {
public:
    using StatusHandler = std::function<void(int statusCode)>;
    virtual ~AttributionService() = default;

    virtual void SetRequestResponseHandler(StatusHandler handler) = 0;  // the start request's answer
    virtual void SetInAppResponseHandler(StatusHandler handler) = 0;    // each event's answer
    virtual void SetDebug(bool debug) = 0;
    virtual void SetInviteTemplateId(std::string templateId) = 0;
    // The developer key is a secret: never logged or stored.
    virtual void Initialize(std::string devKey, std::string appId, AttributionReceiver receiver) = 0;
    virtual void Start() = 0;
    virtual void SendEvent(std::string name, std::map<std::string, std::string> values) = 0;
    virtual void SetCustomerUserId(std::string customerId) = 0;
    virtual void SetCurrencyCode(std::string code) = 0;
    virtual void GenerateInviteLink(std::map<std::string, std::string> parameters, InviteLinkReceiver receiver) = 0;
    virtual void UpdateUninstallToken(std::string token) = 0;
    // The result goes to `done` (validated or not); the purchase data is a credential.
    virtual void ValidateAndSendInAppPurchase(std::string publicKey, std::string signature, std::string purchaseData,
                                              std::string revenue, std::string currency,
                                              std::function<void(bool validated, const std::string& detail)> done) = 0;
    // The service's own log: one line under a tag.
    virtual void Log(std::string_view tag, std::string_view text) = 0;
};

}  // namespace engine::services
