#pragma once
// Rewarded and interstitial ads through the ad mediation service. One rewarded ad and one interstitial are
// kept loaded; the music pauses while a rewarded ad plays, and the caller learns how it ended (watched to the
// reward, or quit). The wait for a rewarded ad's end is bounded by adWaitTimeout, so the music never stays
// paused and the caller is always told.
#include <functional>
#include <memory>
#include <string>

#include "engine/services/ads.h"
#include "host/boot/singleton.h"

namespace Mobile {

class AdsManager : public ComponentSingletonBase<AdsManager> {
public:
    using Callback = std::function<void()>;

    static void Describe(engine::ClassBuilder<AdsManager>& c);
    const engine::ClassDescription& Class() const override { return engine::ClassOf<AdsManager>(); }

    std::string gameId;  // Settings::AdsGameId unless a template sets one
    std::string rewardedVideoAdUnitId = "Rewarded_Android";
    std::string interstitialAdUnitId = "Interstitial_Android";
    double adWaitTimeout = 120;  // real seconds a rewarded show may take before it counts as quit

    std::unique_ptr<engine::services::InterstitialAd> interstitialAd;
    std::unique_ptr<engine::services::RewardedAd> rewardedVideoAd;
    Callback onInterstitialAdClosedCB;
    Callback onRewardedAdClosedCB;
    Callback onQuitCB;
    bool rewardEarned = false;
    bool adClosed = false;
    bool Initialized = false;

    void Init();
    void LoadRewarded();
    bool IsRewardAdLoaded() const;
    bool ShowRewarded();
    void ShowRewardedAd(Callback onAdClosedCallback, Callback onQuitCallback);
    void ClearCallback();
    void LoadInterstitial();
    void ShowInterstitialAd(Callback onAdClosedCallback);
    bool RewardedShowInProgress() const { return _waiting; }

protected:
    void OnCreate() override;

private:
    engine::Routine WaitForRewardedEnd();
    void OnInterstitialEnded();

    bool _initRequested = false;
    bool _waiting = false;
    std::unique_ptr<engine::services::InterstitialAd> _retired;
};

}  // namespace Mobile
