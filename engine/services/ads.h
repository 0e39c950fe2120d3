#pragma once
// The ad mediation service as the game reaches it: initialization with the game id, rewarded and
// interstitial ad objects per ad unit that load, report their state and show, and impression reports.
// Every report arrives on the main thread a frame or more later.
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace engine::services {

struct AdError {
    std::string name;  // "NO_FILL", "NETWORK_ERROR", ...
    std::string message;
};

enum class AdState { Unloaded, Loading, Loaded, Showing };

class Ad {
public:
    virtual ~Ad() = default;
    virtual const std::string& AdUnitId() const = 0;
    virtual AdState State() const = 0;
    virtual void Load() = 0;
    virtual void Show() = 0;

    std::function<void()> onLoaded;
    std::function<void(const AdError&)> onFailedLoad;
    std::function<void(const AdError&)> onFailedShow;
    std::function<void()> onClosed;
};

class RewardedAd : public Ad {
public:
    std::function<void()> onUserRewarded;
};

class InterstitialAd : public Ad {};

class AdNetwork {
public:
    using ImpressionHandler = std::function<void(const std::string& adUnitId, const std::optional<std::string>& json)>;
    virtual ~AdNetwork() = default;

    virtual void Initialize(std::string_view gameId, std::function<void()> onComplete,
                            std::function<void(const AdError&)> onFailed) = 0;
    virtual bool IsInitialized() const = 0;
    virtual std::unique_ptr<RewardedAd> CreateRewarded(std::string_view adUnitId) = 0;
    virtual std::unique_ptr<InterstitialAd> CreateInterstitial(std::string_view adUnitId) = 0;
    // Replaces the impression handler (one per process, as the client library has).
    virtual void SetImpressionHandler(ImpressionHandler handler) = 0;
};

}  // namespace engine::services
