/*
 * Carries calls and reports between the scripts and the attribution service. Outgoing calls pass
 * through to the service, with dictionaries flattened to text. Incoming reports reach the on...
 * methods through receivers set up in Init or for each link request, and are handed to
 * ScriptReports, which delivers them to functions of the scripts' appFlyerManager table. One
 * delivery path looks that table up each time, the other keeps it until Cleanup.
 */
#include "host/services/appsflyer_manager.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <stdexcept>

#include "engine/services/platform_services.h"
#include "host/boot/log_util.h"
#include "host/boot/settings.h"
#include "host/services/script_reports.h"

namespace Mobile::Analytic {

namespace {

using engine::script::HostDictionary;
using engine::script::ScriptFunction;
using engine::script::ScriptTable;
using engine::script::ScriptValue;

engine::services::AttributionService& Service() {
    return engine::services::CurrentAttribution();
}

// Picks the script type by testing from narrow to wide. An integer that fits 64 signed bits stays
// an integer, so 5 arrives as an integer and 5.0 as a float; 9223372036854775808 is one too large
// and becomes a float. JSON null falls through to a default value.
ScriptValue FromJson(const rapidjson::Value& v) {
    if (v.IsString()) return ScriptValue(std::string(v.GetString(), v.GetStringLength()));
    if (v.IsBool()) return ScriptValue(v.GetBool());
    if (v.IsInt64()) return ScriptValue(v.GetInt64());
    if (v.IsNumber()) return ScriptValue(v.GetDouble());
    if (v.IsObject()) {
        // Nested objects become nested dictionaries by recursion.
        auto nested = std::make_shared<HostDictionary>();
        for (const auto& m : v.GetObject()) nested->Set(m.name.GetString(), FromJson(m.value));
        return ScriptValue(nested);
    }
    if (v.IsArray()) {
        rapidjson::StringBuffer buffer;
        // Arrays are passed on as compact JSON text: [1, 2] reaches the script as the string
        // "[1,2]".
        rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
        v.Accept(w);
        return ScriptValue(std::string(buffer.GetString()));
    }
    return {};
}

// Flattens a dictionary for the service, which takes text only. A null dictionary gives an empty
// map, and entries of other types, such as nested dictionaries, are left out. Floats get six
// decimals, so 1.5 becomes "1.500000", while the integer 3 becomes "3".
std::map<std::string, std::string> TextMap(const std::shared_ptr<HostDictionary>& dictionary) {
    std::map<std::string, std::string> out;
    if (!dictionary) return out;
    for (const auto& [k, v] : dictionary->Entries()) {
        if (v.GetType() == ScriptValue::Type::String)
            out[k] = v.AsString();
        else if (v.IsInteger())
            out[k] = std::to_string(v.AsInt());
        else if (v.IsFloat())
            out[k] = std::to_string(v.AsFloat());
        else if (v.GetType() == ScriptValue::Type::Boolean)
            out[k] = v.AsBool() ? "true" : "false";
    }
    return out;
}

// Passes the table itself as the first argument, as Lua's colon call does, so script functions can
// use self. A missing table or function throws, and the exception goes to whatever runs the
// delivery.
template <class... A>
void Call(const ScriptTable& table, const char* function, const A&... args) {
    if (!table) throw std::runtime_error("the scripts define no table app.appFlyerManager");
    ScriptFunction f = table.GetFunction(function);
    if (!f) throw std::runtime_error(std::string("app.appFlyerManager has no function \"") + function + "\"");
    f.Call(table, args...);
}

}  // namespace

void AppsFlyerManager::Describe(engine::ClassBuilder<AppsFlyerManager>& c) {
    c.Name("AppsFlyerManager")
        .Namespace("Mobile.Analytic")
        .Base<engine::Component>()
        .StaticProperty("Instance", [] { return AppsFlyerManager::Instance(); })
        .Method("Init", &AppsFlyerManager::Init)
        .Method("Cleanup", &AppsFlyerManager::Cleanup)
        .Method("SendEvent", &AppsFlyerManager::SendEvent)
        .Method("SetCustomerId", &AppsFlyerManager::SetCustomerId)
        .Method("SetCurrencyCode", &AppsFlyerManager::SetCurrencyCode)
        .Method("GenerateAppsFlyerLink", &AppsFlyerManager::GenerateAppsFlyerLink)
        .Method("ValidateAndSendInAppPurchase", &AppsFlyerManager::ValidateAndSendInAppPurchase)
        .Method("onConversionDataSuccess", &AppsFlyerManager::onConversionDataSuccess)
        .Method("onConversionDataFail", &AppsFlyerManager::onConversionDataFail)
        .Method("onAppOpenAttribution", &AppsFlyerManager::onAppOpenAttribution)
        .Method("onAppOpenAttributionFailure", &AppsFlyerManager::onAppOpenAttributionFailure)
        .Method("onInviteLinkGenerated", &AppsFlyerManager::onInviteLinkGenerated)
        .Method("onInviteLinkGeneratedFailure", &AppsFlyerManager::onInviteLinkGeneratedFailure)
        .Method("onOpenStoreLinkGenerated", &AppsFlyerManager::onOpenStoreLinkGenerated);
}

// Text that does not parse, or whose top level is not an object, gives an empty dictionary rather
// than null, so the script function is handed a dictionary in each case.
std::shared_ptr<HostDictionary> AppsFlyerManager::ParseJson(const std::string& json) {
    auto dictionary = std::make_shared<HostDictionary>();
    rapidjson::Document d;
    d.Parse<rapidjson::kParseIterativeFlag>(json.c_str());
    if (d.HasParseError() || !d.IsObject()) return dictionary;
    for (const auto& m : d.GetObject()) dictionary->Set(m.name.GetString(), FromJson(m.value));
    return dictionary;
}

void AppsFlyerManager::Init() {
    if (initialized) return;
    // Cleanup leaves this set, so a later Init does nothing and the handlers below are registered
    // once.
    initialized = true;
    // The two response handlers only log and do not touch the manager, so they need no reference
    // to it.
    Service().SetRequestResponseHandler(
        [](int status) { Service().Log("AppsFlyerOnRequestResponse", " status code " + std::to_string(status)); });
    Service().SetInAppResponseHandler(
        [](int status) { Service().Log("AppsFlyerOnInAppResponse", " status code " + std::to_string(status)); });
    Service().SetDebug(IsDebug);
    Service().SetInviteTemplateId(Settings::InviteLinkTemplateId);
    // The handlers hold a reference that is checked on use instead of a bare this, because the
    // service may report after the component is gone.
    engine::ObjectRef<AppsFlyerManager> self(this);
    engine::services::AttributionReceiver receiver;
    receiver.onConversionDataSuccess = [self](const std::string& json) {
        if (auto* m = self.Get()) m->onConversionDataSuccess(json);
    };
    receiver.onConversionDataFail = [self](const std::string& error) {
        if (auto* m = self.Get()) m->onConversionDataFail(error);
    };
    receiver.onAppOpenAttribution = [self](const std::string& json) {
        if (auto* m = self.Get()) m->onAppOpenAttribution(json);
    };
    receiver.onAppOpenAttributionFailure = [self](const std::string& error) {
        if (auto* m = self.Get()) m->onAppOpenAttributionFailure(error);
    };
    // Comes after the handlers, debug flag and invite template are set, so a report raised during
    // start finds them in place.
    Service().Initialize(Settings::AttributionDevKey, Settings::AttributionAppId, std::move(receiver));
    Service().Start();
    // The token comes from the analytics service and is passed on to the attribution service in
    // OnTokenReceived.
    engine::services::CurrentAnalytics().SetTokenReceived([self](const std::string& token) {
        if (auto* m = self.Get()) m->OnTokenReceived(token);
    });
    LogUtil::Debug("Subscribed to Fire Messaging");
}

// Drops the kept script table, so the next delivery through Cached looks it up again and a
// restarted script side is not called through its old table.
void AppsFlyerManager::Cleanup() {
    appsFlyerManager = {};
}

void AppsFlyerManager::OnTokenReceived(std::string token) {
    Service().UpdateUninstallToken(std::move(token));
    LogUtil::Debug("Update Server Uninstall Token");
}

// Logs on arrival, before the text is moved into the delivery, so the log entry does not depend on
// the scripts. The delivery does not use the manager and works without it. The function name is
// captured as a bare pointer and must outlive the delivery; the callers pass literals.
void AppsFlyerManager::Fresh(const char* function, const char* tag, std::string text, bool parse) {
    Service().Log(tag, text);
    host::ScriptReports::Instance().Deliver(function, [function, text = std::move(text), parse] {
        const ScriptTable table = host::ScriptReports::AppTable("appFlyerManager");
        if (parse)
            Call(table, function, ParseJson(text));
        else
            Call(table, function, text);
    });
}

// Differs from Fresh in that the delivery needs the manager, which holds the table, and is dropped
// if the manager is gone. The log entry comes after the script call, so a call that throws leaves
// none.
void AppsFlyerManager::Cached(const char* function, const char* tag, std::string text) {
    engine::ObjectRef<AppsFlyerManager> self(this);
    host::ScriptReports::Instance().Deliver(function, [self, function, tag, text = std::move(text)] {
        AppsFlyerManager* m = self.Get();
        if (!m) return;
        // A failed lookup is not remembered: Call throws on the null table and the next delivery
        // tries again.
        if (!m->appsFlyerManager) m->appsFlyerManager = host::ScriptReports::AppTable("appFlyerManager");
        Call(m->appsFlyerManager, function, text);
        Service().Log(tag, text);
    });
}

// Success reports of this and the app-open kind are parsed, so {"a":1} reaches the script as a
// dictionary with a = 1; their failures go as plain text.
void AppsFlyerManager::onConversionDataSuccess(std::string json) {
    Fresh("OnConversionDataSuccess", "didReceiveConversionData", std::move(json), true);
}
void AppsFlyerManager::onConversionDataFail(std::string error) {
    Fresh("OnConversionDataFail", "didReceiveConversionDataWithError", std::move(error), false);
}
void AppsFlyerManager::onAppOpenAttribution(std::string json) {
    Fresh("OnAppOpenAttribution", "onAppOpenAttribution", std::move(json), true);
}
void AppsFlyerManager::onAppOpenAttributionFailure(std::string error) {
    Fresh("OnAppOpenAttributionFailure", "onAppOpenAttributionFailure", std::move(error), false);
}
// Link reports take the Cached path and pass the link or error text unchanged.
void AppsFlyerManager::onInviteLinkGenerated(std::string link) {
    Cached("OnInviteLinkGenerated", "onInviteLinkGenerated", std::move(link));
}
void AppsFlyerManager::onInviteLinkGeneratedFailure(std::string error) {
    Cached("OnInviteLinkGeneratedFailure", "onInviteLinkGeneratedFailure", std::move(error));
}
void AppsFlyerManager::onOpenStoreLinkGenerated(std::string link) {
    Cached("OnOpenStoreLinkGenerated", "onOpenStoreLinkGenerated", std::move(link));
}

// A null eventValue sends the event with no values.
void AppsFlyerManager::SendEvent(std::string eventName, std::shared_ptr<HostDictionary> eventValue) {
    Service().SendEvent(std::move(eventName), TextMap(eventValue));
}

void AppsFlyerManager::SetCustomerId(std::string customerId) {
    Service().SetCustomerUserId(std::move(customerId));
}

void AppsFlyerManager::SetCurrencyCode(std::string code) {
    Service().SetCurrencyCode(std::move(code));
}

void AppsFlyerManager::GenerateAppsFlyerLink(std::shared_ptr<HostDictionary> parameters) {
    engine::ObjectRef<AppsFlyerManager> self(this);
    // Each request has its own receiver; the answers return through the same three methods that
    // scripts can call by name.
    engine::services::InviteLinkReceiver receiver;
    receiver.onInviteLinkGenerated = [self](const std::string& link) {
        if (auto* m = self.Get()) m->onInviteLinkGenerated(link);
    };
    receiver.onInviteLinkGeneratedFailure = [self](const std::string& error) {
        if (auto* m = self.Get()) m->onInviteLinkGeneratedFailure(error);
    };
    receiver.onOpenStoreLinkGenerated = [self](const std::string& link) {
        if (auto* m = self.Get()) m->onOpenStoreLinkGenerated(link);
    };
    Service().GenerateInviteLink(TextMap(parameters), std::move(receiver));
}

void AppsFlyerManager::ValidateAndSendInAppPurchase(std::string publicKey, std::string signature,
                                                    std::string purchaseData, std::string revenue,
                                                    std::string currency) {
    // The validation result is the service's record; the game grants through the store's confirmation.
    Service().ValidateAndSendInAppPurchase(
        std::move(publicKey), std::move(signature), std::move(purchaseData), std::move(revenue), std::move(currency),
        [](bool validated, const std::string&) {
            // Only the outcome is logged; the callback's second argument is ignored.
            LogUtil::Debug(std::string("Purchase validation: ") + (validated ? "validated" : "not validated"));
        });
}

}  // namespace Mobile::Analytic
