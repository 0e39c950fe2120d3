#pragma once
// Install attribution for the game: starts the attribution service once per process, feeds it the
// messaging token for uninstall measurement, forwards the scripts' events, customer id, currency and
// purchase validations, and hands the service's answers to the scripts' "app"."appFlyerManager" table.
// Reports that come while the scripts restart are held for the new runtime.
#include <map>
#include <memory>
#include <string>

#include "engine/script/host_dictionary.h"
#include "engine/script/script_ref.h"
#include "host/boot/singleton.h"

namespace Mobile::Analytic {

class AppsFlyerManager : public ComponentSingletonBase<AppsFlyerManager> {
public:
    static void Describe(engine::ClassBuilder<AppsFlyerManager>& c);
    const engine::ClassDescription& Class() const override { return engine::ClassOf<AppsFlyerManager>(); }

    static constexpr bool GetConversionData = true;
    static constexpr bool IsDebug = false;

    engine::script::ScriptTable appsFlyerManager;  // cached for the link reports
    bool initialized = false;

    void Init();
    void Cleanup();

    void SendEvent(std::string eventName, std::shared_ptr<engine::script::HostDictionary> eventValue);
    void SetCustomerId(std::string customerId);
    void SetCurrencyCode(std::string code);
    void GenerateAppsFlyerLink(std::shared_ptr<engine::script::HostDictionary> parameters);
    void ValidateAndSendInAppPurchase(std::string publicKey, std::string signature, std::string purchaseData,
                                      std::string revenue, std::string currency);

    // The service's reports.
    void onConversionDataSuccess(std::string json);
    void onConversionDataFail(std::string error);
    void onAppOpenAttribution(std::string json);
    void onAppOpenAttributionFailure(std::string error);
    void onInviteLinkGenerated(std::string link);
    void onInviteLinkGeneratedFailure(std::string error);
    void onOpenStoreLinkGenerated(std::string link);
    void OnTokenReceived(std::string token);

    // A report's JSON object as a host dictionary (nested objects become dictionaries, arrays their JSON
    // text); an empty dictionary for text that is no JSON object.
    static std::shared_ptr<engine::script::HostDictionary> ParseJson(const std::string& json);

private:
    void Fresh(const char* function, const char* tag, std::string text, bool parse);
    void Cached(const char* function, const char* tag, std::string text);
};

}  // namespace Mobile::Analytic
