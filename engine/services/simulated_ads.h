#pragma once
// Ads without an ad network: initialization, loads and shows answer with scripted outcomes a frame or more
// later. A load asked for while the initialization runs waits for it, as the client library's does; one
// without any initialization fails with "NOT_INITIALIZED". A show needs a loaded ad (else "NOT_READY"). Every show
// publishes one impression, with the ad unit and a small JSON record.
#include <memory>
#include <string>
#include <vector>

#include "engine/services/ads.h"
#include "engine/services/completion_queue.h"
#include "engine/services/scripted_outcomes.h"

namespace engine::services {

struct SimulatedAdInitOutcome {
    bool success = true;
    AdError error{"INTERNAL_ERROR", "the mediation service could not start"};
    int frames = 1;
};

struct SimulatedAdLoadOutcome {
    enum class Kind { Loaded, NoFill, Failed };
    Kind kind = Kind::Loaded;
    AdError error{"NETWORK_ERROR", "the ad could not be fetched"};  // for Failed
    int frames = 2;                                                 // the load latency
};

struct SimulatedAdShowOutcome {
    enum class Kind { Rewarded, Closed, Failed, Stuck };  // Stuck: the show never reports its end
    Kind kind = Kind::Rewarded;                           // Rewarded is a plain close for an interstitial
    AdError error{"INTERNAL_ERROR", "the ad could not be shown"};
    int frames = 3;  // from the show to its end
};

class SimulatedAdNetwork : public AdNetwork {
public:
    enum class CallKind { Initialize, CreateRewarded, CreateInterstitial, Load, Show };
    struct Call {
        CallKind kind;
        std::string argument;  // the game id or the ad unit id
    };

    SimulatedAdNetwork();
    ~SimulatedAdNetwork() override;

    void Initialize(std::string_view gameId, std::function<void()> onComplete,
                    std::function<void(const AdError&)> onFailed) override;
    bool IsInitialized() const override { return _initialized; }
    std::unique_ptr<RewardedAd> CreateRewarded(std::string_view adUnitId) override;
    std::unique_ptr<InterstitialAd> CreateInterstitial(std::string_view adUnitId) override;
    void SetImpressionHandler(ImpressionHandler handler) override { _impressions = std::move(handler); }

    ScriptedOutcomes<SimulatedAdInitOutcome>& InitOutcomes() { return _initOutcomes; }
    ScriptedOutcomes<SimulatedAdLoadOutcome>& LoadOutcomes() { return _loadOutcomes; }
    ScriptedOutcomes<SimulatedAdShowOutcome>& ShowOutcomes() { return _showOutcomes; }
    const std::vector<Call>& Calls() const { return _calls; }
    size_t CallCount(CallKind kind) const;
    int Impressions() const { return _impressionCount; }

private:
    template <class Base>
    class SimAd;

    void LoadAd(Ad& ad, AdState& state, const std::shared_ptr<bool>& alive);
    void ShowAd(Ad& ad, AdState& state, const std::shared_ptr<bool>& alive, RewardedAd* rewarded);

    bool _initialized = false;
    bool _initializing = false;
    std::vector<std::function<void()>> _waitingLoads;  // asked for while the initialization runs
    ImpressionHandler _impressions;
    int _impressionCount = 0;
    ScriptedOutcomes<SimulatedAdInitOutcome> _initOutcomes;
    ScriptedOutcomes<SimulatedAdLoadOutcome> _loadOutcomes;
    ScriptedOutcomes<SimulatedAdShowOutcome> _showOutcomes;
    std::vector<Call> _calls;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    CompletionQueue _queue;
};

}  // namespace engine::services
