/*
 * Plays rewarded and interstitial ads through the ad network and holds the process's pointer to
 * the music control. Network events reach the manager through guarded handlers. For a rewarded ad
 * they only set flags, which a routine polls each frame before it calls back; an interstitial's
 * end calls back straight from the event. An ad has to be loaded before it can be shown, and each
 * show that ends leads to a new load.
 */
#include "host/services/ads_manager.h"

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include "engine/core/time.h"
#include "engine/services/platform_services.h"
#include "host/boot/log_util.h"
#include "host/boot/settings.h"
#include "host/services/music_control.h"

namespace host {

namespace {
// Returned by reference so that the setter can assign through it; null until a control is set.
MusicControl*& Music() {
    static MusicControl* control = nullptr;
    return control;
}
}  // namespace

// The pointer is borrowed. Whoever sets it must replace it or pass null before the control is
// destroyed, since the ad code calls through whatever is set here.
void SetMusicControl(MusicControl* control) {
    Music() = control;
}
MusicControl* CurrentMusicControl() {
    return Music();
}

}  // namespace host

namespace Mobile {

namespace {

using engine::services::AdError;
using engine::services::AdState;

engine::services::AdNetwork& Network() {
    return engine::services::CurrentAdNetwork();
}

// Absent JSON reads as "null" and text that does not parse is returned as it came, so the log
// still shows what arrived.
std::string Indented(const std::optional<std::string>& json) {
    if (!json) return "null";
    rapidjson::Document d;
    d.Parse<rapidjson::kParseIterativeFlag>(json->c_str());
    if (d.HasParseError()) return *json;
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> w(buffer);
    d.Accept(w);
    return buffer.GetString();
}

template <class F>
auto Guarded(AdsManager* manager, F body) {
    // The manager is looked up at the time of the event, so an event that arrives after it is gone
    // is dropped. The body gets the live manager first, then the event's own arguments.
    return [self = engine::ObjectRef<AdsManager>(manager), body](const auto&... args) {
        if (AdsManager* m = self.Get()) body(*m, args...);
    };
}

}  // namespace

void AdsManager::Describe(engine::ClassBuilder<AdsManager>& c) {
    c.Name("AdsManager")
        .Namespace("Mobile")
        .Base<engine::Component>()
        .StaticProperty("Instance", [] { return AdsManager::Instance(); })
        .Field("gameId", &AdsManager::gameId)
        .Field("rewardedVideoAdUnitId", &AdsManager::rewardedVideoAdUnitId)
        .Field("interstitialAdUnitId", &AdsManager::interstitialAdUnitId)
        .Field("adWaitTimeout", &AdsManager::adWaitTimeout)
        .Property("Initialized", [](const AdsManager& m) { return m.Initialized; })
        .Method("Init", &AdsManager::Init)
        .Method("LoadRewarded", &AdsManager::LoadRewarded)
        .Method("IsRewardAdLoaded", &AdsManager::IsRewardAdLoaded)
        .Method("ShowRewarded", &AdsManager::ShowRewarded)
        .Method("ShowRewardedAd", &AdsManager::ShowRewardedAd)
        .Method("ClearCallback", &AdsManager::ClearCallback)
        .Method("LoadInterstitial", &AdsManager::LoadInterstitial)
        .Method("ShowInterstitialAd", &AdsManager::ShowInterstitialAd);
}

void AdsManager::OnCreate() {
    ComponentSingletonBase<AdsManager>::OnCreate();
    if (gameId.empty()) gameId = Settings::AdsGameId;
}

// May be called repeatedly. Once initialized it returns early if a rewarded ad is loaded and
// otherwise asks for one; while a request is in flight it skips to the load without sending
// another.
void AdsManager::Init() {
    if (Initialized) {
        if (IsRewardAdLoaded()) return;
    } else if (!_initRequested) {
        _initRequested = true;  // one request in flight at a time; a failure allows the next Init to ask again
        LogUtil::Debug("Initializing mediation...");
        Network().SetImpressionHandler(
            Guarded(this, [](AdsManager&, const std::string& unit, const std::optional<std::string>& json) {
                LogUtil::Debug("Impression event from ad unit id " + unit + " : " + Indented(json));
            }));
        Network().Initialize(gameId,
                             Guarded(this,
                                     [](AdsManager& m) {
                                         m._initRequested = false;
                                         m.Initialized = true;
                                         LogUtil::Debug("Initialization of mediation complete");
                                     }),
                             Guarded(this, [](AdsManager& m, const AdError& e) {
                                 m._initRequested = false;
                                 LogUtil::ErrorFormat("{0}:{1}", e.name, e.message);
                             }));
    }
    LoadRewarded();
}

void AdsManager::LoadRewarded() {
    // The rewarded ad object is made once and reused, so its handlers are wired a single time and
    // later calls just ask it to load again.
    if (!rewardedVideoAd) {
        rewardedVideoAd = Network().CreateRewarded(rewardedVideoAdUnitId);
        rewardedVideoAd->onFailedLoad = Guarded(this, [](AdsManager&, const AdError& e) {
            LogUtil::ErrorFormat("OnFailedLoadRewarded err:{0}, msg:{1}", e.name, e.message);
        });
        rewardedVideoAd->onFailedShow = Guarded(this, [](AdsManager& m, const AdError& e) {
            LogUtil::ErrorFormat("OnFailedShowRewarded err:{0}, msg:{1}", e.name, e.message);
            // A failed show counts as closed, which ends the waiting routine. With rewardEarned
            // still false, the quit callback is the one that runs.
            m.adClosed = true;
            m.LoadRewarded();
        });
        rewardedVideoAd->onUserRewarded = Guarded(this, [](AdsManager& m) {
            // The reward is only noted here. The callback waits for the routine, so a reward
            // reported after the close but before the routine's next frame still counts.
            m.rewardEarned = true;
            LogUtil::Debug("User rewarded for Rewarded Ad");
        });
        rewardedVideoAd->onClosed = Guarded(this, [](AdsManager& m) {
            m.adClosed = true;
            m.LoadRewarded();
        });
    }
    LogUtil::Debug("Loading Rewarded Ad...");
    rewardedVideoAd->Load();
}

bool AdsManager::IsRewardAdLoaded() const {
    return rewardedVideoAd && rewardedVideoAd->State() == AdState::Loaded;
}

bool AdsManager::ShowRewarded() {
    if (!IsRewardAdLoaded()) return false;
    rewardedVideoAd->Show();
    return true;
}

void AdsManager::ShowRewardedAd(Callback onAdClosedCallback, Callback onQuitCallback) {
    if (_waiting) {
        // The first show is still on screen: its callers keep their callbacks and hear how it ends.
        LogUtil::Warning("A rewarded ad is already showing; the new request is ignored");
        return;
    }
    onRewardedAdClosedCB = nullptr;
    onQuitCB = nullptr;
    // The flags are reset before the show: a handler that fires inside Show() sets them, and a
    // reset afterwards would lose that event.
    rewardEarned = false;
    adClosed = false;
    if (!ShowRewarded()) return;
    if (host::MusicControl* music = host::CurrentMusicControl()) music->PauseMusic();
    onRewardedAdClosedCB = std::move(onAdClosedCallback);
    onQuitCB = std::move(onQuitCallback);
    // Set before the routine starts, because the routine clears it at its end; set afterwards, it
    // could stay true if the routine finished at once.
    _waiting = true;
    RoutineHost::Instance()->StartRoutine(WaitForRewardedEnd());
}

engine::Routine AdsManager::WaitForRewardedEnd() {
    // The routine runs on RoutineHost, so the manager may be destroyed between frames; it is
    // looked up again after each wait.
    engine::ObjectRef<AdsManager> self(this);
    // Unscaled time keeps the limit in real seconds whatever the game's time scale. A show begun
    // at 50 with a timeout of 120 is given up at 170.
    const double deadline = engine::Time::unscaledTime + adWaitTimeout;
    while (self.Get() && !self->adClosed) {
        if (engine::Time::unscaledTime >= deadline) {
            LogUtil::Error("The rewarded ad did not end within " + std::to_string(static_cast<int>(adWaitTimeout)) +
                           " seconds; counted as quit");
            break;
        }
        co_await engine::NextFrame{};
    }
    // Comes before the check on the manager, so the music resumes even if the manager has gone.
    if (host::MusicControl* music = host::CurrentMusicControl()) music->ResumeMusic();
    AdsManager* m = self.Get();
    if (!m) co_return;
    m->_waiting = false;
    // The callback is moved to a local and the fields are cleared before it runs. It can then
    // start another show without having its new callbacks wiped.
    Callback done = m->rewardEarned ? std::move(m->onRewardedAdClosedCB) : std::move(m->onQuitCB);
    m->onRewardedAdClosedCB = nullptr;
    m->onQuitCB = nullptr;
    // A closed or failed show has already asked for the next ad in its handler.
    if (!m->adClosed) m->LoadRewarded();  // a show that never ended: start afresh
    if (done) done();
}

// A running show goes on: its routine still resumes the music and clears _waiting, then finds no
// callback to run.
void AdsManager::ClearCallback() {
    onRewardedAdClosedCB = nullptr;
    onQuitCB = nullptr;
}

void AdsManager::LoadInterstitial() {
    // The previous object may be the one reporting right now: it is kept until the next load.
    _retired = std::move(interstitialAd);
    // Unlike the rewarded ad, each load gets a new object with its own handlers. Ad A moves to
    // _retired when B is made and is freed when C is.
    interstitialAd = Network().CreateInterstitial(interstitialAdUnitId);
    interstitialAd->onLoaded =
        Guarded(this, [](AdsManager&) { LogUtil::Debug("Interstitial Ad loaded from mediation partner"); });
    interstitialAd->onFailedLoad =
        Guarded(this, [](AdsManager&, const AdError& e) { LogUtil::ErrorFormat("{0}:{1}", e.name, e.message); });
    interstitialAd->onClosed = Guarded(this, [](AdsManager& m) {
        m.adClosed = true;
        m.OnInterstitialEnded();
    });
    interstitialAd->onFailedShow = Guarded(this, [](AdsManager& m, const AdError& e) {
        LogUtil::ErrorFormat("{0}: {1}", e.name, e.message);
        m.OnInterstitialEnded();  // the caller is told as for a close: its screen goes on
    });
    LogUtil::Debug("Loading Interstitial Ad...");
    interstitialAd->Load();
}

void AdsManager::ShowInterstitialAd(Callback onAdClosedCallback) {
    onInterstitialAdClosedCB = std::move(onAdClosedCallback);
    adClosed = false;
    // Also covers the case where LoadInterstitial was never called and there is no ad object.
    if (!interstitialAd || interstitialAd->State() != AdState::Loaded) {
        // Nothing to show: the caller goes on at once rather than waiting for a close that cannot come.
        LogUtil::Warning("No interstitial ad is loaded");
        Callback done = std::move(onInterstitialAdClosedCB);
        onInterstitialAdClosedCB = nullptr;
        if (done) done();
        return;
    }
    interstitialAd->Show();
}

// The callback is taken out first, then the next load starts, so a callback that shows another ad
// works on the new object and its own callback is not cleared.
void AdsManager::OnInterstitialEnded() {
    Callback done = std::move(onInterstitialAdClosedCB);
    onInterstitialAdClosedCB = nullptr;
    LoadInterstitial();
    if (done) done();
}

}  // namespace Mobile
