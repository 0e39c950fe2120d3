/*
 * Connects the game and its scripts to the analytics, remote configuration and messaging client.
 * Init copies the scripts' defaults and then asks for a dependency check; only its successful
 * answer sets _available and starts the three parts. That flag gates the whole outgoing side:
 * events, user id, properties and screens passed in earlier are dropped, not queued, so callers
 * must send them again if they matter. Remote values use the same flag to choose between the
 * client and the copied defaults.
 */
#include "host/services/firebase_manager.h"

#include <charconv>
#include <ctime>

#include "engine/services/platform_services.h"
#include "host/boot/log_util.h"
#include "host/script/lua_manager.h"

namespace Mobile::Analytic {

namespace {

using engine::script::ScriptValue;
using engine::services::AnalyticsParameter;
using engine::services::FetchTaskStatus;
using engine::services::LastFetchStatus;

engine::services::AnalyticsService& Client() {
    return engine::services::CurrentAnalytics();
}

std::string UtcText(int64_t ms) {
    // Integer division drops the milliseconds: 1500 becomes second 1 and prints as "1970-01-01
    // 00:00:01". The calendar fields are filled in UTC, whatever the device's time zone.
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &tm);
    return buffer;
}

// A remote-config default as text; nullopt for a kind that has none (tables, functions...).
std::optional<std::string> DefaultText(const ScriptValue& v) {
    switch (v.GetType()) {
        case ScriptValue::Type::Boolean:
            return v.AsBool() ? "true" : "false";
        case ScriptValue::Type::Integer:
            return std::to_string(v.AsInt());
        case ScriptValue::Type::Float: {
            char buffer[32];
            // to_chars writes the shortest text that reads back as the same number and ignores the
            // locale, so 0.5 gives "0.5" with a point everywhere. It adds no terminator, hence the
            // string is built from the range up to end.
            auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v.AsFloat());
            return std::string(buffer, end);
        }
        case ScriptValue::Type::String:
            return v.AsString();
        default:
            return std::nullopt;
    }
}

// Text for log messages only. Nil and booleans are handled before DefaultText, because that one
// has no text for nil and writes booleans in lower case, the form kept for defaults. A kind
// without text shows its type name instead.
std::string ValueText(const ScriptValue& v) {
    if (v.IsNil()) return "null";
    if (v.GetType() == ScriptValue::Type::Boolean) return v.AsBool() ? "True" : "False";
    if (auto text = DefaultText(v)) return *text;
    return std::string(ScriptValue::TypeName(v.GetType()));
}

}  // namespace

void FirebaseManager::Describe(engine::ClassBuilder<FirebaseManager>& c) {
    c.Name("FirebaseManager")
        .Namespace("Mobile.Analytic")
        .Base<engine::Component>()
        .StaticProperty("Instance", [] { return FirebaseManager::Instance(); })
        .Property("Initialized", [](const FirebaseManager& m) { return m.Initialized; })
        .Method("Init", &FirebaseManager::Init)
        .Method("SetUseProperty", &FirebaseManager::SetUseProperty)
        .Method("SetUserId", &FirebaseManager::SetUserId)
        .Method("SetCurrentScreen", &FirebaseManager::SetCurrentScreen)
        .Method("SendSimpleAnalyticsEvent", &FirebaseManager::SendSimpleAnalyticsEvent)
        .Method("SendAnalyticsEventString", &FirebaseManager::SendAnalyticsEventString)
        .Method("SendAnalyticsEventInt", &FirebaseManager::SendAnalyticsEventInt)
        .Method("SendAnalyticsEventFloat", &FirebaseManager::SendAnalyticsEventFloat)
        .Method("SendAnalyticsEventParameters", &FirebaseManager::SendAnalyticsEventParameters)
        .Method("GetRemoteString", &FirebaseManager::GetRemoteString)
        .Method("GetRemoteBoolean", &FirebaseManager::GetRemoteBoolean)
        .Method("GetRemoteDouble", &FirebaseManager::GetRemoteDouble)
        .Method("GetRemoteLong", &FirebaseManager::GetRemoteLong);
}

void FirebaseManager::Init() {
    if (Initialized) return;
    // Set before the dependency check has answered, so it means "started", not "usable"; a failed
    // check is not repeated by calling Init again.
    Initialized = true;
    // The defaults are read now, once, so that remote values have them even if the client never starts.
    _defaults.clear();
    // Without a script runtime the defaults stay empty, and since Init does its work once they are
    // not read later. The scripts must therefore have defined REMOTE_CONFIG before Init is called.
    if (Managers::LuaManager::IsRegistered() && Managers::LuaManager::Instance()->ScriptRuntime()) {
        const ScriptValue config = Managers::LuaManager::Instance()->ScriptRuntime()->GetGlobal("REMOTE_CONFIG");
        std::vector<std::pair<std::string, ScriptValue>> entries;
        // REMOTE_CONFIG may be a script table or a host dictionary; both are brought into one
        // list. Table entries whose key is not a string are skipped silently, and a value of
        // neither shape leaves the list empty.
        if (auto* table = config.TryGet<engine::script::ScriptTable>()) {
            for (auto& [k, v] : table->Entries())
                if (k.GetType() == ScriptValue::Type::String) entries.emplace_back(k.AsString(), v);
        } else if (auto* asset = config.TryGet<std::shared_ptr<engine::Asset>>()) {
            if (auto d = std::dynamic_pointer_cast<engine::script::HostDictionary>(*asset)) entries = d->Entries();
        }
        // Each default is stored as text: true becomes "true" and 30 becomes "30". A nested table
        // or a function has no text, so it is logged and left out while the others are kept.
        for (auto& [k, v] : entries) {
            if (auto text = DefaultText(v))
                _defaults.emplace_back(k, *text);
            else
                LogUtil::ErrorFormat("Incorrect Value Type => {0} for key {1}", ValueText(v), k);
        }
    }
    // The answer may come after this component is destroyed, so the callback goes through an
    // ObjectRef and gives up when it is empty.
    engine::ObjectRef<FirebaseManager> self(this);
    Client().CheckAndFixDependencies([self](engine::services::DependencyStatus status) {
        FirebaseManager* m = self.Get();
        if (!m) return;
        m->dependencyStatus = status;
        if (status == engine::services::DependencyStatus::Available) {
            m->_available = true;
            m->InitAnalytics();
            m->InitRemoteConfig();
            m->InitCloudMessaging();
        } else {
            LogUtil::Error("Could not resolve all Firebase dependencies: " +
                           std::string(engine::services::DependencyStatusName(status)));
        }
    });
}

void FirebaseManager::InitAnalytics() {
    Client().SetAnalyticsCollectionEnabled(true);
    // 1800 seconds, that is half an hour.
    Client().SetSessionTimeoutSeconds(30 * 60);
}

void FirebaseManager::InitRemoteConfig() {
    // The defaults are handed over before the fetch is requested. The fetch does not wait for this
    // callback, which only logs.
    Client().SetDefaults(_defaults, [] { LogUtil::Debug("<color=yellow>RemoteConfig configured and ready!</color>"); });
    engine::ObjectRef<FirebaseManager> self(this);
    Client().Fetch(0, [self](FetchTaskStatus status) {
        if (FirebaseManager* m = self.Get()) m->FetchRemoteConfigComplete(status);
    });
}

void FirebaseManager::FetchRemoteConfigComplete(FetchTaskStatus status) {
    if (status == FetchTaskStatus::Canceled)
        LogUtil::Debug("Fetch canceled.");
    else if (status == FetchTaskStatus::Failed)
        LogUtil::Debug("Fetch encountered an error.");
    else
        LogUtil::Debug("Fetch completed successfully!");
    // The status above describes this one task and is only logged. What happens next depends on
    // the client's own record of its last fetch.
    const engine::services::FetchInfo& info = Client().Info();
    switch (info.lastFetchStatus) {
        case LastFetchStatus::Success: {
            // Copied out of info, which is a reference into the client, because the callback may
            // run after that record has changed.
            const int64_t fetched = info.fetchTimeMs;
            // Fetched values take effect only once activated, so without this call the getters
            // would go on giving the earlier ones.
            Client().Activate([fetched](bool) {
                LogUtil::Debug("Remote data loaded and ready (last fetch time " + UtcText(fetched) + ").");
            });
            break;
        }
        case LastFetchStatus::Failure:
            if (info.failureReason == engine::services::FetchFailureReason::Throttled)
                LogUtil::Debug("Fetch throttled until " + UtcText(info.throttledEndTimeMs));
            else if (info.failureReason == engine::services::FetchFailureReason::Error)
                LogUtil::Debug("Fetch failed for unknown reason");
            break;
        case LastFetchStatus::Pending:
            LogUtil::Debug("Latest Fetch call still pending.");
            break;
    }
}

void FirebaseManager::InitCloudMessaging() {
    Client().SetMessageReceived([](const std::string&, const std::string&) {});
    Client().SetTokenReceived([](const std::string&) {});
}

std::vector<AnalyticsParameter> FirebaseManager::ConvertLuaDataToParameter(
    const engine::script::HostDictionary& eventData) {
    std::vector<AnalyticsParameter> parameters;
    // An upper bound: entries of unsupported kinds add nothing.
    parameters.reserve(eventData.Count());
    for (const auto& [key, value] : eventData.Entries()) {
        // The parameter keeps the kind of the script value. For level = 5, ratio = 0.5 and vip =
        // true, the result holds the integer 5 and the float 0.5, while vip is logged as "True"
        // and left out. To send a flag, scripts must pass it as a number or a string.
        switch (value.GetType()) {
            case ScriptValue::Type::Integer:
                parameters.push_back({key, value.AsInt()});
                break;
            case ScriptValue::Type::Float:
                parameters.push_back({key, value.AsFloat()});
                break;
            case ScriptValue::Type::String:
                parameters.push_back({key, value.AsString()});
                break;
            default:
                LogUtil::ErrorFormat("Incorrect Value Type => {0} for key {1}", ValueText(value), key);
                break;
        }
    }
    return parameters;
}

// The one way out for events: the SendXxx methods all end here, so this check covers them
// together.
void FirebaseManager::Send(const std::string& eventName, std::vector<AnalyticsParameter> parameters) {
    if (!_available) return;
    Client().LogEvent(eventName, parameters);
}

void FirebaseManager::SetUseProperty(std::string property, std::string value) {
    if (_available) Client().SetUserProperty(property, value);
}

void FirebaseManager::SetUserId(std::string uid) {
    if (_available) Client().SetUserId(uid);
}

void FirebaseManager::SetCurrentScreen(std::string screeName, std::string screenClass) {
    if (_available) Client().SetCurrentScreen(screeName, screenClass);
}

void FirebaseManager::SendSimpleAnalyticsEvent(std::string eventName) {
    Send(eventName, {});
}

void FirebaseManager::SendAnalyticsEventString(std::string eventName, std::string parameterName,
                                               std::string parameterValue) {
    Send(eventName, {{std::move(parameterName), std::move(parameterValue)}});
}

void FirebaseManager::SendAnalyticsEventInt(std::string eventName, std::string parameterName, int64_t parameterValue) {
    // The int64_t here and the double in the float version decide which kind of value the
    // parameter holds, as in ConvertLuaDataToParameter.
    Send(eventName, {{std::move(parameterName), parameterValue}});
}

void FirebaseManager::SendAnalyticsEventFloat(std::string eventName, std::string parameterName, double parameterValue) {
    Send(eventName, {{std::move(parameterName), parameterValue}});
}

void FirebaseManager::SendAnalyticsEventParameters(std::string eventName,
                                                   std::shared_ptr<engine::script::HostDictionary> eventData) {
    // Send tests this too, but testing first avoids converting, and logging errors about, an event
    // that would be dropped anyway.
    if (!_available) return;
    if (!eventData) {
        LogUtil::Error("SendAnalyticsEventParameters: no dictionary for the event " + eventName);
        return;
    }
    Send(eventName, ConvertLuaDataToParameter(*eventData));
}

// Before the client is available, or when it never becomes so, the value comes from the copied
// defaults and is marked as a default. The search is linear and the first match wins. A key found
// nowhere gives a default-constructed RemoteValue, not an error. The typed getters below pick this
// value's text or let it convert itself.
engine::services::RemoteValue FirebaseManager::Remote(const std::string& key) const {
    if (_available) return Client().GetValue(key);
    for (const auto& [k, v] : _defaults)
        if (k == key) return {v, engine::services::RemoteValue::Source::Default};
    return {};
}

std::string FirebaseManager::GetRemoteString(std::string paraName) {
    return Remote(paraName).text;
}
bool FirebaseManager::GetRemoteBoolean(std::string paraName) {
    return Remote(paraName).AsBool();
}
double FirebaseManager::GetRemoteDouble(std::string paraName) {
    return Remote(paraName).AsDouble();
}
int64_t FirebaseManager::GetRemoteLong(std::string paraName) {
    return Remote(paraName).AsLong();
}

}  // namespace Mobile::Analytic
