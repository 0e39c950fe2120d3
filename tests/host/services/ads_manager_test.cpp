// AdsManager: how a rewarded show ends for the caller and the music, reloads, a second show, the bounded
// wait, and interstitials that always call back.
#include <gtest/gtest.h>

#include "tests/host/services/services_fixture.h"

namespace services_test {
namespace {

using namespace engine::services;
using Show = SimulatedAdShowOutcome::Kind;

class AdsTest : public ServicesFixture {
protected:
    // Also used to initialise again inside a test. A failed ASSERT leaves this helper but not the
    // calling test, which then runs on and reports further failures.
    void Ready() {
        Ads().Init();
        Frames(4);
        ASSERT_TRUE(Ads().Initialized);
        ASSERT_TRUE(Ads().IsRewardAdLoaded());
    }
    // Each callback leaves its own word, so the tests can tell which one ran and how many times.
    void ShowRewarded() {
        Ads().ShowRewardedAd([this] { ended.push_back("closed"); }, [this] { ended.push_back("quit"); });
    }
    size_t Loads() const { return ads->CallCount(SimulatedAdNetwork::CallKind::Load); }
    std::vector<std::string> ended;
};

TEST_F(AdsTest, ARewardedShowEndsInExactlyOneCallbackAndTheMusicComesBack) {
    struct Case {
        Show show;
        std::string ended;
    };
    // Only a rewarded show ends in the first callback. One closed early and one that fails both
    // count as quitting.
    for (const Case& c : {Case{Show::Rewarded, "closed"}, Case{Show::Closed, "quit"}, Case{Show::Failed, "quit"}}) {
        Ready();
        ended.clear();
        music = {};
        // The call count keeps growing over the three rounds, so each round compares against its
        // own starting value.
        const size_t loads = Loads();
        ads->ShowOutcomes().Queue({c.show});
        ShowRewarded();
        // Checked before any frame runs: the music has to pause in the call itself.
        EXPECT_EQ(music.paused, 1);
        Frames(8);
        EXPECT_EQ(ended, (std::vector<std::string>{c.ended}));
        EXPECT_EQ(music.resumed, 1);
        EXPECT_EQ(Loads(), loads + 1) << "a new rewarded ad starts loading";
    }
}

TEST_F(AdsTest, NoLoadedAdMeansNoShowAndNoCallback) {
    Ads().ShowRewardedAd([this] { ended.push_back("closed"); }, [this] { ended.push_back("quit"); });
    Frames(5);
    EXPECT_TRUE(ended.empty());
    EXPECT_EQ(music.paused, 0);
}

TEST_F(AdsTest, ASecondShowWhileTheFirstIsOnScreenKeepsTheFirstCallersCallbacks) {
    Ready();
    ads->ShowOutcomes().Queue({Show::Rewarded, {}, 6});
    ShowRewarded();
    Frames(1);
    // The first show is still running after one frame. This request must neither replace the
    // stored callbacks nor pause the music a second time.
    Ads().ShowRewardedAd([this] { ended.push_back("second"); }, [this] { ended.push_back("second quit"); });
    Frames(10);
    EXPECT_EQ(ended, (std::vector<std::string>{"closed"}));
    EXPECT_EQ(music.paused, 1);
    EXPECT_EQ(music.resumed, 1);
}

TEST_F(AdsTest, AShowThatNeverEndsTimesOutAsAQuitAndTheMusicResumes) {
    Ready();
    Ads().adWaitTimeout = 1;
    ads->ShowOutcomes().Queue({Show::Stuck});
    ShowRewarded();
    Frames(40);
    // Sixty frames make 1.2 s, so a frame is 0.02 s and these 40 frames reach 0.8 s, still under
    // the limit of 1 s. The next 20 carry the wait past it.
    EXPECT_TRUE(ended.empty());
    Frames(20);  // 1.2 s of frames in all
    EXPECT_EQ(ended, (std::vector<std::string>{"quit"}));
    EXPECT_EQ(music.resumed, 1);
    EXPECT_TRUE(Logged("The rewarded ad did not end within 1 seconds"));
}

TEST_F(AdsTest, InitWhenReadyDoesNothingAndAFailedInitAsksAgainNextTime) {
    // The queued failure serves the first Init only. Ready then asks a second time and succeeds,
    // and the third Init finds the ads ready, which leaves two Initialize calls in all.
    ads->InitOutcomes().Queue({false, {"NETWORK", "offline"}});
    Ads().Init();
    Frames(3);
    EXPECT_FALSE(Ads().Initialized);
    EXPECT_TRUE(Logged("NETWORK:offline"));
    Ready();  // asks again
    const size_t calls = ads->Calls().size();
    Ads().Init();
    EXPECT_EQ(ads->Calls().size(), calls);
    EXPECT_EQ(ads->CallCount(SimulatedAdNetwork::CallKind::Initialize), 2u);
}

TEST_F(AdsTest, AnInterstitialCallsBackWhenItClosesFailsOrCannotShow) {
    int closed = 0;
    // With nothing loaded the callback has to run inside the call, since no frame passes before
    // the check.
    Ads().ShowInterstitialAd([&] { ++closed; });  // none loaded
    EXPECT_EQ(closed, 1);
    Ready();
    Ads().LoadInterstitial();
    Frames(4);
    // One LoadInterstitial serves both rounds. Each outcome adds one callback to the one above,
    // hence three at the end.
    for (Show show : {Show::Closed, Show::Failed}) {
        ads->ShowOutcomes().Queue({show});
        Ads().ShowInterstitialAd([&] { ++closed; });
        Frames(6);
    }
    EXPECT_EQ(closed, 3);
    EXPECT_TRUE(Logged("INTERNAL_ERROR: the ad could not be shown"));
    EXPECT_TRUE(Logged("Impression event from ad unit id Interstitial_Android : {"));
}

}  // namespace
}  // namespace services_test
