#pragma once
// Analytics, remote configuration and messaging for the game. Init runs once per process: it checks the
// service's dependencies and, when they are there, starts analytics, hands the scripts' REMOTE_CONFIG
// defaults to remote configuration, fetches, and subscribes to messaging. When they are not, every later
// call ends quietly and remote values come from the scripts' defaults.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/script/host_dictionary.h"
#include "engine/services/analytics.h"
#include "host/boot/singleton.h"

namespace Mobile::Analytic {

class FirebaseManager : public ComponentSingletonBase<FirebaseManager> {
public:
    static void Describe(engine::ClassBuilder<FirebaseManager>& c);
    const engine::ClassDescription& Class() const override { return engine::ClassOf<FirebaseManager>(); }

    engine::services::DependencyStatus dependencyStatus = engine::services::DependencyStatus::UnavailableOther;
    bool Initialized = false;

    void Init();
    void SetUseProperty(std::string property, std::string value);
    void SetUserId(std::string uid);
    void SetCurrentScreen(std::string screeName, std::string screenClass);
    void SendSimpleAnalyticsEvent(std::string eventName);
    void SendAnalyticsEventString(std::string eventName, std::string parameterName, std::string parameterValue);
    void SendAnalyticsEventInt(std::string eventName, std::string parameterName, int64_t parameterValue);
    void SendAnalyticsEventFloat(std::string eventName, std::string parameterName, double parameterValue);
    void SendAnalyticsEventParameters(std::string eventName, std::shared_ptr<engine::script::HostDictionary> eventData);
    std::string GetRemoteString(std::string paraName);
    bool GetRemoteBoolean(std::string paraName);
    double GetRemoteDouble(std::string paraName);
    int64_t GetRemoteLong(std::string paraName);

    // One parameter per supported value (integers, floats, strings); a value of another kind is logged and
    // left out, the rest of the event still goes.
    static std::vector<engine::services::AnalyticsParameter> ConvertLuaDataToParameter(
        const engine::script::HostDictionary& eventData);
    // Whether the client started (the dependency check found everything).
    bool Available() const { return _available; }

private:
    void InitAnalytics();
    void InitRemoteConfig();
    void InitCloudMessaging();
    void FetchRemoteConfigComplete(engine::services::FetchTaskStatus status);
    engine::services::RemoteValue Remote(const std::string& key) const;
    void Send(const std::string& eventName, std::vector<engine::services::AnalyticsParameter> parameters);

    bool _available = false;
    std::vector<std::pair<std::string, std::string>> _defaults;  // REMOTE_CONFIG, as text
};

}  // namespace Mobile::Analytic
