#pragma once
// The analytics service family as the game reaches it: a dependency check, event analytics with user
// properties, remote configuration with defaults, fetch, activation and throttling, and push messaging.
// Completions arrive on the main thread a frame or more later; LogEvent returns at once and never waits for
// the disk or the network.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace engine::services {

enum class DependencyStatus {
    Available,
    UnavailableDisabled,
    UnavailableInvalid,
    UnavailableMissing,
    UnavailablePermission,
    UnavailableUpdaterequired,
    UnavailableUpdating,
    UnavailableOther
};
std::string_view DependencyStatusName(DependencyStatus status);

struct AnalyticsParameter {
    std::string name;
    std::variant<int64_t, double, std::string> value;
};

struct RemoteValue {
    enum class Source { Static, Default, Remote };
    std::string text;
    Source source = Source::Static;
    bool AsBool() const;  // "true"/"1"/"yes"/"on" (any case)
    double AsDouble() const;
    int64_t AsLong() const;
};

enum class FetchTaskStatus { Completed, Failed, Canceled };
enum class LastFetchStatus { Success, Failure, Pending };
enum class FetchFailureReason { Invalid, Throttled, Error };

struct FetchInfo {
    LastFetchStatus lastFetchStatus = LastFetchStatus::Pending;
    FetchFailureReason failureReason = FetchFailureReason::Invalid;
    int64_t fetchTimeMs = 0;         // Unix milliseconds of the last successful fetch
    int64_t throttledEndTimeMs = 0;  // Unix milliseconds until which fetches are refused
};

class AnalyticsService {
public:
    virtual ~AnalyticsService() = default;

    virtual void CheckAndFixDependencies(std::function<void(DependencyStatus)> done) = 0;

    virtual void SetAnalyticsCollectionEnabled(bool enabled) = 0;
    virtual void SetSessionTimeoutSeconds(int64_t seconds) = 0;
    virtual void LogEvent(std::string_view name, std::span<const AnalyticsParameter> parameters) = 0;
    virtual void SetUserProperty(std::string_view name, std::string_view value) = 0;
    virtual void SetUserId(std::string_view userId) = 0;
    virtual void SetCurrentScreen(std::string_view screenName, std::string_view screenClass) = 0;

    virtual void SetDefaults(std::vector<std::pair<std::string, std::string>> defaults, std::function<void()> done) = 0;
    virtual void Fetch(int64_t cacheExpirationSeconds, std::function<void(FetchTaskStatus)> done) = 0;
    virtual void Activate(std::function<void(bool)> done) = 0;
    virtual const FetchInfo& Info() const = 0;
    virtual RemoteValue GetValue(std::string_view key) const = 0;

    // The messaging token (a credential: never logged) and incoming messages, each to one handler.
    virtual void SetTokenReceived(std::function<void(const std::string&)> handler) = 0;
    virtual void SetMessageReceived(std::function<void(const std::string& from, const std::string& data)> handler) = 0;
};

}  // namespace engine::services
