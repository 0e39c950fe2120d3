/*
 * Simulates an ad network whose answers come from scripted outcomes and arrive through a queue,
 * not inside the call that asked. Each ad object owns its state and a shared alive flag and lends
 * both to the network, which runs the load and show logic. Queued callbacks check the flag before
 * touching the ad, so an ad may be destroyed with reports pending. The network must outlive its
 * ads, which hold a plain reference to it.
 */
#include "engine/services/simulated_ads.h"

#include <algorithm>

namespace engine::services {

// One ad object; its reports are dropped once it is destroyed.
template <class Base>
class SimulatedAdNetwork::SimAd : public Base {
public:
    SimAd(SimulatedAdNetwork& network, std::string adUnitId) : _network(network), _unit(std::move(adUnitId)) {}
    // Pending callbacks hold their own share of the flag, so they can still read it after the ad
    // is gone.
    ~SimAd() override { *_alive = false; }
    const std::string& AdUnitId() const override { return _unit; }
    AdState State() const override { return _state; }
    void Load() override { _network.LoadAd(*this, _state, _alive); }
    void Show() override {
        // Only a rewarded ad has onUserRewarded, so the typed pointer travels beside the base
        // reference; it stays null for an interstitial.
        RewardedAd* rewarded = nullptr;
        if constexpr (std::is_same_v<Base, RewardedAd>) rewarded = this;
        _network.ShowAd(*this, _state, _alive, rewarded);
    }

private:
    SimulatedAdNetwork& _network;
    std::string _unit;
    AdState _state = AdState::Unloaded;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

SimulatedAdNetwork::SimulatedAdNetwork() = default;
SimulatedAdNetwork::~SimulatedAdNetwork() {
    *_alive = false;
}

size_t SimulatedAdNetwork::CallCount(CallKind kind) const {
    return static_cast<size_t>(
        std::count_if(_calls.begin(), _calls.end(), [&](const Call& c) { return c.kind == kind; }));
}

void SimulatedAdNetwork::Initialize(std::string_view gameId, std::function<void()> onComplete,
                                    std::function<void(const AdError&)> onFailed) {
    _calls.push_back({CallKind::Initialize, std::string(gameId)});
    // An outcome is taken before the id is checked, so an empty game id uses up a queued one as
    // well.
    SimulatedAdInitOutcome outcome = _initOutcomes.Next();
    if (gameId.empty()) outcome = {false, {"INVALID_ARGUMENT", "no game id"}, 1};
    _initializing = true;
    _queue.Post(
        [this, outcome, onComplete = std::move(onComplete), onFailed = std::move(onFailed)] {
            // Cleared before the waiting loads run; otherwise LoadAd would put them straight back
            // on the waiting list.
            _initializing = false;
            if (outcome.success) _initialized = true;
            // Loads asked for during the initialization go ahead now (or fail with it).
            std::vector<std::function<void()>> waiting = std::move(_waitingLoads);
            // The list is moved to a local first, so a callback that starts another initialization
            // can add new waiting loads without disturbing the loop below.
            _waitingLoads.clear();
            if (outcome.success) {
                if (onComplete) onComplete();
            } else if (onFailed) {
                onFailed(outcome.error);
            }
            for (auto& load : waiting) load();
        },
        outcome.frames);
}

std::unique_ptr<RewardedAd> SimulatedAdNetwork::CreateRewarded(std::string_view adUnitId) {
    _calls.push_back({CallKind::CreateRewarded, std::string(adUnitId)});
    return std::make_unique<SimAd<RewardedAd>>(*this, std::string(adUnitId));
}

std::unique_ptr<InterstitialAd> SimulatedAdNetwork::CreateInterstitial(std::string_view adUnitId) {
    _calls.push_back({CallKind::CreateInterstitial, std::string(adUnitId)});
    return std::make_unique<SimAd<InterstitialAd>>(*this, std::string(adUnitId));
}

void SimulatedAdNetwork::LoadAd(Ad& ad, AdState& state, const std::shared_ptr<bool>& alive) {
    _calls.push_back({CallKind::Load, ad.AdUnitId()});
    if (state == AdState::Showing || state == AdState::Loading) return;  // the client ignores it
    if (_initializing) {
        state = AdState::Loading;
        _waitingLoads.push_back([this, &ad, &state, alive] {
            if (!*alive) return;
            // LoadAd ignores an ad that is Loading, so the state is reset before the load is
            // repeated.
            state = AdState::Unloaded;
            _calls.pop_back();  // counted once
            LoadAd(ad, state, alive);
        });
        return;
    }
    // Taken even when the network is not initialized, so a load refused for that reason also
    // consumes a queued outcome.
    SimulatedAdLoadOutcome outcome = _loadOutcomes.Next();
    if (!_initialized) outcome = {SimulatedAdLoadOutcome::Kind::Failed, {"NOT_INITIALIZED", "initialize first"}, 1};
    state = AdState::Loading;
    _queue.Post(
        [&ad, &state, alive, outcome] {
            if (!*alive) return;
            using Kind = SimulatedAdLoadOutcome::Kind;
            if (outcome.kind == Kind::Loaded) {
                // The state changes before the callback, so a handler can call Show at once. In
                // the failure path below, the same order lets a handler retry Load.
                state = AdState::Loaded;
                if (ad.onLoaded) ad.onLoaded();
                return;
            }
            state = AdState::Unloaded;
            // No-fill reports a fixed error; the scripted one is used only for Failed.
            const AdError error = outcome.kind == Kind::NoFill ? AdError{"NO_FILL", "no ad to show"} : outcome.error;
            if (ad.onFailedLoad) ad.onFailedLoad(error);
        },
        outcome.frames);
}

void SimulatedAdNetwork::ShowAd(Ad& ad, AdState& state, const std::shared_ptr<bool>& alive, RewardedAd* rewarded) {
    _calls.push_back({CallKind::Show, ad.AdUnitId()});
    // Refusal consumes no outcome and leaves the state alone: showing an ad twice reports
    // NOT_READY for the second call while the first continues.
    if (state != AdState::Loaded) {
        _queue.Post([&ad, alive] {
            if (*alive && ad.onFailedShow) ad.onFailedShow({"NOT_READY", "the ad is not loaded"});
        });
        return;
    }
    const SimulatedAdShowOutcome outcome = _showOutcomes.Next();
    using Kind = SimulatedAdShowOutcome::Kind;
    if (outcome.kind == Kind::Failed) {
        state = AdState::Unloaded;
        _queue.Post([&ad, alive, outcome] {
            if (*alive && ad.onFailedShow) ad.onFailedShow(outcome.error);
        });
        return;
    }
    state = AdState::Showing;
    ++_impressionCount;
    const std::string unit = ad.AdUnitId();
    const std::string impression = R"({"adUnitId":")" + unit + R"(","network":"simulated","revenue":0.001})";
    const std::shared_ptr<bool> networkAlive = _alive;
    // Guarded by the network's flag and given copies of its texts, so the impression is still
    // reported if the ad has been destroyed meanwhile.
    _queue.Post([this, networkAlive, unit, impression] {
        if (*networkAlive && _impressions) _impressions(unit, impression);
    });
    // No close is ever posted, so the ad remains Showing: later loads are ignored and later shows
    // report NOT_READY.
    if (outcome.kind == Kind::Stuck) return;
    // The close waits at least 2 frames: a scripted 1 becomes 2, while 5 stays 5. A reward is
    // reported before the close.
    _queue.Post(
        [&ad, &state, alive, outcome, rewarded] {
            if (!*alive) return;
            if (rewarded && outcome.kind == Kind::Rewarded && rewarded->onUserRewarded) rewarded->onUserRewarded();
            // Checked again because the reward handler may have destroyed the ad.
            if (!*alive) return;
            state = AdState::Unloaded;
            if (ad.onClosed) ad.onClosed();
        },
        std::max(outcome.frames, 2));
}

}  // namespace engine::services
