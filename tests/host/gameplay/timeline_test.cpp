// Timelines played by directors, the extensions scripts call on directors and virtual cameras, and the
// camera brain following the live virtual camera.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/core/world.h"
#include "engine/render/world/camera.h"
#include "engine/script/script_runtime.h"
#include "engine/ui/canvas.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text_label.h"
#include "host/boot/boot_steps.h"
#include "host/gameplay/gameplay_registration.h"
#include "host/gameplay/gameplay_services.h"
#include "host/gameplay/timeline_extensions.h"

using namespace engine;
using namespace engine::timeline;

namespace {

// Collects every warning logged during a test in `warnings`, so tests can check both how many
// there were and what they said. The engine is a member and therefore outlives the destructor
// body, which cleans up gameplay and the world.
class TimelineTest : public ::testing::Test {
protected:
    TimelineTest() {
        host::RegisterGameplayClasses();
        // The callback captures this fixture, so the subscription must end before the fixture
        // does. The text is copied into a string that the fixture owns.
        _log = Log::Subscribe([this](const LogMessage& m) {
            if (m.severity == LogSeverity::Warning) warnings.emplace_back(m.text);
        });
    }
    ~TimelineTest() override {
        // Unsubscribing comes first so nothing logged during the cleanup reaches the fixture.
        // Gameplay is then cleaned up while the world's objects still exist.
        Log::Unsubscribe(_log);
        host::CleanupGameplay();
        World::Instance().Reset();
    }
    PlayableDirector& Director(std::shared_ptr<Asset> asset) {
        // The director lives on an object in the world, so the returned reference is good only
        // until the world is reset.
        auto* d = SceneObject::Create("Intro")->AddComponent<PlayableDirector>();
        d->playableAsset = std::move(asset);
        return *d;
    }
    static std::shared_ptr<Asset> Clip(const char* name) { return std::make_shared<TimelineAsset>(name); }
    Engine engine;
    std::vector<std::string> warnings;

private:
    Log::SubscriptionId _log;
};

TEST_F(TimelineTest, DirectorPlaysTracksAndTellsItsListenersWhenItStops) {
    auto timeline = TimelineAsset::Create("Intro");
    SceneObject* banner = SceneObject::Create("Banner");
    ui::RectTransform& labelRect = ui::RectTransform::CreateObject("Caption");
    auto* label = labelRect.Owner().AddComponent<ui::TextLabel>();
    const int64_t show = timeline->AddTrack(TrackKind::Activation, "Banner", banner);
    // The numbers are start and length: the banner is on from 0.5 to 1.5, the captions change at
    // 1.0, and the slow clip runs from 1.5 to 2.0. The latest end gives the duration of 2.0
    // expected below.
    timeline->AddClip(show, "on", 0.5, 1.0);
    const int64_t text = timeline->AddTrack(TrackKind::TextSwitcher, "Caption", label);
    // AddClip returns the id that SetClipText needs, so the clip is created inside the call that
    // gives it its text.
    timeline->SetClipText(text, timeline->AddClip(text, "hello", 0, 1), "Hello");
    timeline->SetClipText(text, timeline->AddClip(text, "go", 1, 1), "Go!");
    const int64_t slow = timeline->AddTrack(TrackKind::TimeDilation, "Slow", nullptr);
    timeline->SetClipTimeScale(slow, timeline->AddClip(slow, "slow", 1.5, 0.5), 0.5f);
    PlayableDirector& director = Director(timeline);
    EXPECT_DOUBLE_EQ(director.Duration(), 2.0);
    int stopped = 0;
    director.AddStoppedListener([&](PlayableDirector& d) {
        ++stopped;
        EXPECT_EQ(&d, &director);
    });
    director.Play();
    // Play has to evaluate time 0 at once, as no frame has run: the banner's clip has not begun,
    // while the first caption's has.
    EXPECT_FALSE(banner->ActiveSelf());
    EXPECT_EQ(label->text, "Hello");
    // Eight steps reach about 0.8, inside the banner's clip and still before the second caption.
    for (int i = 0; i < 8; ++i) engine.Step(0.1);
    EXPECT_TRUE(banner->ActiveSelf());
    director.Pause();
    const double pausedAt = director.Time();
    engine.Step(0.5);
    EXPECT_DOUBLE_EQ(director.Time(), pausedAt);
    director.Resume();
    // Eight more steps carry the time past 1.5, so both the second caption and the slow clip are
    // active.
    for (int i = 0; i < 8; ++i) engine.Step(0.1);
    EXPECT_EQ(label->text, "Go!");
    EXPECT_FLOAT_EQ(Time::timeScale, 0.5f) << "the time dilation clip plays";
    // Ten steps are enough even if the director itself runs at half speed: from about 1.55, steps
    // of 0.05 reach 2.0 in nine.
    for (int i = 0; i < 10; ++i) engine.Step(0.1);
    EXPECT_EQ(director.GetState(), PlayableDirector::State::Stopped);
    EXPECT_EQ(stopped, 1);
    EXPECT_FLOAT_EQ(Time::timeScale, 1.0f) << "given back when the timeline stops";
    director.Stop();
    EXPECT_EQ(stopped, 1) << "stopping a stopped director tells nobody";
}

TEST_F(TimelineTest, RebindChangesNamedClipsOrNothingAtAll) {
    auto walk = std::make_shared<TimelineAsset>("walk-anim");  // stands for any animation clip asset
    auto run = std::make_shared<TimelineAsset>("run-anim");
    // Each call returns a fresh timeline with two tracks named "Hero": track 0 holds "Move" and
    // "Idle", track 1 a longer "Move", and all three play `walk`. Rebinding and spoiling change
    // the timeline, so cases must not share one.
    auto build = [&] {
        auto t = TimelineAsset::Create("Cutscene");
        const int64_t a = t->AddTrack(TrackKind::Animation, "Hero", nullptr);
        t->SetClipAnimation(a, t->AddClip(a, "Move", 0, 1), walk);
        t->SetClipAnimation(a, t->AddClip(a, "Idle", 1, 1), walk);
        const int64_t b = t->AddTrack(TrackKind::Animation, "Hero", nullptr);
        t->SetClipAnimation(b, t->AddClip(b, "Move", 0, 2), walk);
        return t;
    };
    // The cast is unchecked, so this may only be used on clips whose asset is an
    // AnimationPlayableAsset.
    auto clipOf = [](TimelineAsset& t, size_t track, size_t clip) {
        return static_cast<AnimationPlayableAsset*>(t.tracks[track].clips[clip].asset.get())->clip;
    };
    {  // every "Move" clip of every "Hero" output
        auto t = build();
        PlayableDirector& d = Director(t);
        EXPECT_TRUE(TimelineExtensions::RebindAnimationClips(&d, "Hero", "Move", run));
        EXPECT_EQ(clipOf(*t, 0, 0), run);
        EXPECT_EQ(clipOf(*t, 0, 1), walk);
        EXPECT_EQ(clipOf(*t, 1, 0), run);
        EXPECT_FALSE(TimelineExtensions::RebindAnimationClips(&d, "Villain", "Move", run)) << "no such output";
    }
    struct Broken {
        const char* what;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*spoil)(TimelineAsset&);
        const char* says;
    };
    const Broken broken[] = {
        {"a matching output that is not an animation track",
         [](TimelineAsset& t) {
             // The wrong track goes between the two good ones. Track 0 would already be rebound if
             // clips were changed while the tracks were still being checked.
             t.tracks.insert(t.tracks.begin() + 1, TimelineTrack{"Hero", TrackKind::Activation});
         },
         "not an animation track"},
        {"a matching clip without an animation clip asset",
         [](TimelineAsset& t) { t.tracks[1].clips[0].asset = std::make_shared<TimelineAsset>("odd"); },
         "holds no animation clip asset"},
    };
    for (const Broken& b : broken) {
        auto t = build();
        b.spoil(*t);
        // Warnings from the previous case have to go, since exactly one is expected for each.
        warnings.clear();
        EXPECT_FALSE(TimelineExtensions::RebindAnimationClips(&Director(t), "Hero", "Move", run)) << b.what;
        // Neither spoiler touches the first clip of track 0, so it is still a valid match, and
        // finding `walk` there shows that all matches are checked before the first change.
        EXPECT_EQ(clipOf(*t, 0, 0), walk) << b.what << ": nothing half done";
        ASSERT_EQ(warnings.size(), 1u) << b.what;
        EXPECT_NE(warnings[0].find(b.says), std::string::npos) << warnings[0];
    }
    warnings.clear();
    // This is an asset a director accepts but not a TimelineAsset, so the rebind must notice the
    // type before looking for tracks.
    auto notATimeline = std::make_shared<AnimationPlayableAsset>("clip");
    EXPECT_FALSE(TimelineExtensions::RebindAnimationClips(&Director(notATimeline), "Hero", "Move", run));
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("is not a timeline"), std::string::npos);
}

TEST_F(TimelineTest, ScriptsSubscribeAndUnsubscribeStopListenersAsDirectorMethods) {
    script::ScriptRuntime runtime;
    runtime.RegisterAllClasses();
    host::RegisterGameplayApi(runtime);
    auto timeline = TimelineAsset::Create("Short");
    // The inner call creates the track and returns its id. The clip ends at 0.2, so the five steps
    // of 0.1 after each Play are more than enough for the director to stop.
    timeline->AddClip(timeline->AddTrack(TrackKind::Activation, "x", nullptr), "c", 0, 0.2);
    PlayableDirector& director = Director(timeline);
    runtime.SetGlobal("director", static_cast<Object*>(&director));
    // The second listener is removed before Play, so one stop must leave exactly one entry. The
    // first also compares its argument with the global, which requires both to reach Lua as equal
    // values.
    runtime.DoString(R"lua(
calls = {}
function first(d) calls[#calls + 1] = "first " .. tostring(d == director) end
function second() calls[#calls + 1] = "second" end
director:AddOnStopListener(first)
director:AddOnStopListener(second)
director:RemoveOnStopListener(second)
director:Play()
)lua");
    for (int i = 0; i < 5; ++i) engine.Step(0.1);
    // The first run is checked, then the last listener is removed and the timeline played again.
    // The count must stay at one, which shows that removal works after a listener has fired.
    runtime.DoString(R"lua(
assert(#calls == 1 and calls[1] == "first true", table.concat(calls, ", "))
director:RemoveOnStopListener(first)
director:Play()
)lua");
    for (int i = 0; i < 5; ++i) engine.Step(0.1);
    runtime.DoString(R"lua(assert(#calls == 1, "removed"))lua");
}

TEST_F(TimelineTest, TheBrainFollowsTheLiveVirtualCameraAndBlendsToANewOne) {
    // The screen size is static and shared between tests, so the last line of this test sets it to
    // 1080 by 1920 for whatever runs next.
    ui::Canvas::SetScreenSize({800, 600});
    SceneObject* camObject = SceneObject::Create("Main");
    auto* camera = camObject->AddComponent<render::Camera>();
    auto* brain = camObject->AddComponent<CameraBrain>();
    brain->blendTime = 1.0f;
    SceneObject* hero = SceneObject::Create("Hero");
    hero->GetTransform().SetPosition({10, 0, 10});
    auto* follow = SceneObject::Create("Follow")->AddComponent<VirtualCamera>();
    follow->follow = &hero->GetTransform();
    follow->lookAt = &hero->GetTransform();
    follow->followOffset = {0, 10, -10};
    engine.Step(0.1);
    EXPECT_EQ(brain->ActiveCamera(), follow);
    // The hero at (10, 0, 10) plus the offset (0, 10, -10) gives (10, 10, 0). It is reached in one
    // step, so the first live camera is taken without a blend even though blendTime is one second.
    EXPECT_EQ(camObject->GetTransform().Position(), Vector3(10, 10, 0));
    EXPECT_NEAR(camera->WorldToViewportPoint({10, 0, 10}).x, 0.5f, 1e-3);
    // The composer puts the hero where it asks; the extension leaves a camera without the stage alone.
    VirtualCameraExtensions::UpdateComposerScreenPos(follow, 0.7f, 0.4f);
    // The hero and the offset have not moved, so the new screen position has to come from how the
    // camera is turned.
    engine.Step(0.1);
    const Vector3 seen = camera->WorldToViewportPoint({10, 0, 10});
    EXPECT_NEAR(seen.x, 0.7f, 0.02f);
    EXPECT_NEAR(seen.y, 0.4f, 0.02f);
    // With the transposer stage off, the offset must keep its old value instead of taking (1, 2,
    // 3). The stage is switched back on so the camera still follows during the blend.
    follow->hasTransposer = false;
    VirtualCameraExtensions::UpdateTransposerOffset(follow, {1, 2, 3});
    EXPECT_EQ(follow->followOffset, Vector3(0, 10, -10));
    follow->hasTransposer = true;
    // A camera of higher priority takes over, blended.
    SceneObject* wideObject = SceneObject::Create("Wide");
    wideObject->GetTransform().SetPosition({0, 40, 0});
    wideObject->GetTransform().SetRotation(Quaternion::Euler(90, 0, 0));
    auto* wide = wideObject->AddComponent<VirtualCamera>();
    wide->priority = 20;
    // Half a second into a one-second blend the height must lie between 10 and 40. The bounds of
    // 10.5 and 39.5 keep it clear of both ends without fixing the curve.
    for (int i = 0; i < 5; ++i) engine.Step(0.1);
    EXPECT_TRUE(brain->IsBlending());
    const Vector3 halfway = camObject->GetTransform().Position();
    EXPECT_GT(halfway.y, 10.5f);
    EXPECT_LT(halfway.y, 39.5f);
    // Six more steps make 1.1 seconds in all, just past the blend time.
    for (int i = 0; i < 6; ++i) engine.Step(0.1);
    EXPECT_FALSE(brain->IsBlending());
    EXPECT_EQ(camObject->GetTransform().Position(), Vector3(0, 40, 0));
    ui::Canvas::SetScreenSize({1080, 1920});
}

// In the boot, gameplay rides on the script runtime's steps: its extension methods once the runtime exists,
// its cleanup (navigation mesh, stop listeners, time scale) before the runtime goes.
TEST_F(TimelineTest, GameplayJoinsTheScriptRuntimesInitAndCleanup) {
    host::BootSteps steps;
    std::vector<std::string> order;
    steps.luaInit = [&] { order.push_back("script init"); };
    steps.luaCleanup = [&]() -> engine::Routine {
        // The time scale is logged as a whole number of tenths, so 1.0 reads "10" and 0.5 would
        // read "5". That makes the text show whether gameplay's cleanup ran before this step.
        order.push_back(std::string("script cleanup, time scale ") + std::to_string(int(Time::timeScale * 10)));
        co_return;
    };
    // Called after both steps are assigned, because it has to build on the steps already there;
    // the recorded order shows they still run.
    host::ProvideGameplaySteps(steps);
    steps.luaInit();
    EXPECT_EQ(order, std::vector<std::string>{"script init"});
    Time::timeScale = 0.5f;
    // The cleanup is a coroutine and needs a component to run it. One frame must be enough to
    // finish it.
    auto* runner = SceneObject::Create("Runner")->AddComponent<Component>();
    runner->StartRoutine(steps.luaCleanup());
    engine.Step(0.1);
    EXPECT_EQ(order, (std::vector<std::string>{"script init", "script cleanup, time scale 10"}));
}

}  // namespace
