// The sound player: completion once per playback on every path, the one-second fade, positions, scene
// changes, a reused player, pitch 0.
#include "host/audio/sound_player.h"

#include <gtest/gtest.h>

#include "tests/host/audio/audio_host_support.h"

using namespace Audio;
using audio_host_test::Tone;
using engine::Vector3;

namespace {

// The fixture wraps an audio source on a scene object in a sound player and records its
// completions. Its subscriber is added first, checks which player reports, logs an event and
// counts the report. Tests start a playback, step the manual clock and compare the count, the
// order of events and the state of the source. The source belongs to the world's object and the
// player to the fixture, which destroys the player before the world.
class SoundPlayerTest : public ::testing::Test {
protected:
    SoundPlayerTest() {
        engine::SceneObject* object = engine::SceneObject::Create("SoundPlayer1");
        player = std::make_unique<SoundPlayer>(object->AddComponent<engine::audio::AudioSource>());
        player->PlaybackComplete.push_back([this](SoundPlayer* p) {
            EXPECT_EQ(p, player.get());
            events.push_back("complete@" + std::to_string(world.engine.RealtimeSinceStartup()));
            ++reports;
        });
    }
    engine::audio::AudioSource& Source() { return *player->audioSource; }

    audio_host_test::SoundWorld world;
    std::unique_ptr<SoundPlayer> player;
    std::vector<std::string> events;
    int reports = 0;
};

}  // namespace

TEST_F(SoundPlayerTest, CompletionComesOnceAfterThePlayingTimeAndTheMarginThenTheCallback) {
    double reportedAt = -1;
    // Runs after the fixture's subscriber and notes the engine's real time, so the delay can be
    // measured to the frame.
    player->PlaybackComplete.push_back([&](SoundPlayer*) { reportedAt = world.engine.RealtimeSinceStartup(); });
    const double start = world.engine.RealtimeSinceStartup();
    player->PlaySimple(Tone(2), 0.5f, 2, SoundType::GENERIC, [&] { events.push_back("callback"); });
    engine::Time::timeScale = 0;  // real time: a paused game does not hold sounds back
    world.Seconds(2);
    engine::Time::timeScale = 1;
    EXPECT_EQ(reports, 1);
    // 2 s at pitch 2 last 1 s, and 0.05 s of margin follow; completion is noticed on a frame,
    // hence the tolerance of one.
    EXPECT_NEAR(reportedAt - start, 1.05, 1.0 / 60 + 1e-6) << "2 s at pitch 2, plus the margin";
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1], "callback") << "the callback runs after the subscribers";
    EXPECT_FALSE(player->IsActive());
}

TEST_F(SoundPlayerTest, EveryWayOfEndingReportsExactlyOnce) {
    engine::SceneObject* target = engine::SceneObject::Create("Target");
    struct Case {
        const char* name;
        std::function<void()> run;
    } cases[] = {
        {"tracking, stopped at once",
         [&] {
             // Tracking takes its place from the target's transform, so the position argument
             // stays empty.
             player->Play(Tone(0.5), 1, 1, PlayMode::Tracking, &target->GetTransform(), {});
             world.Frames(3);
             player->StopImmediate();
         }},
        {"two fading stops",
         [&] {
             // The second stop comes 10 frames into the first one's fade and must not add a report
             // of its own.
             player->PlaySimple(Tone(3), 1, 1);
             player->StopFade();
             world.Frames(10);
             player->StopFade();
         }},
        {"stopped at once while fading",
         [&] {
             player->PlaySimple(Tone(3), 1, 1);
             player->StopFade();
             world.Frames(10);
             player->StopImmediate();
         }},
        {"sound ended, waiter not yet run, then stopped both ways",
         [&] {
             // 8 frames are about 0.133 s: the 0.1 s clip is over, but completion is due at 0.15
             // s, so both stops race with the pending report.
             player->PlaySimple(Tone(0.1), 1, 1);
             world.Frames(8);  // past the clip, inside the margin
             EXPECT_FALSE(Source().isPlaying());
             player->StopFade();
             player->StopImmediate();
         }},
        {"looping, faded out",
         [&] {
             // 30 frames let the 0.2 s clip come round twice before the fade starts.
             player->Play(Tone(0.2), 1, 1, PlayMode::SimpleLooping, nullptr, {});
             world.Frames(30);
             player->StopFade();
         }},
    };
    for (const Case& c : cases) {
        reports = 0;
        c.run();
        // Outlasts the one-second fade, so a second report from a leftover routine has time to
        // show.
        world.Seconds(2);
        EXPECT_EQ(reports, 1) << c.name;
        EXPECT_FALSE(Source().isPlaying()) << c.name;
    }
    // An idle player takes either stop quietly.
    EXPECT_NO_THROW(player->StopFade());
    EXPECT_NO_THROW(player->StopImmediate());
    world.Frames(5);
    // Still the single report of the last case; the stops on the idle player added none.
    EXPECT_EQ(reports, 1);
}

TEST_F(SoundPlayerTest, AFadingStopLowersTheVolumeLinearlyOverOneSecond) {
    player->PlaySimple(Tone(5), 0.8f, 1);
    world.Frames(1);
    player->StopFade();
    std::vector<float> volumes;
    for (int i = 0; i < 60; ++i) {
        world.Frames(1);
        volumes.push_back(Source().volume());
    }
    // Index 29 is the volume after 30 frames. A straight line from 0.8 gives 0.4 there and 0.387 a
    // frame later, and the tolerance admits both.
    EXPECT_NEAR(volumes[29], 0.8f * (1 - 31.0f / 60), 0.02f) << "halfway";
    EXPECT_EQ(reports, 1) << "done after one second";
    EXPECT_FALSE(Source().isPlaying());
    EXPECT_EQ(Source().clip(), nullptr);
}

TEST_F(SoundPlayerTest, PositionsScenesLoopingAndPitchZero) {
    // A starting place other than the origin, so that a return to it can be told from a reset to
    // zero.
    Source().GetTransform().SetPosition({1, 1, 1});
    player->Play(Tone(0.2), 1, 1, PlayMode::Positioned, nullptr, {5, 0, 0});
    EXPECT_EQ(Source().GetTransform().Position().x, 5.0f);
    world.Seconds(0.5);
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(Source().GetTransform().Position().x, 1.0f) << "put back where it was";

    player->PlaySimple(Tone(1), 1, 1);
    // The position passed to the stop is where the source is left, here checked at once.
    player->StopImmediate({2, 3, 4});
    EXPECT_EQ(Source().GetTransform().Position().y, 3.0f);

    player->Play(Tone(1), 1, 1, PlayMode::SimpleLooping, nullptr, {});
    player->StopImmediate();
    player->PlaySimple(Tone(0.1), 1, 1);
    EXPECT_FALSE(Source().loop()) << "a reused player starts unlooped";
    world.Seconds(0.5);
    // Four playbacks so far, one report for each: positioned, stopped with a position, looping,
    // and the short one.
    EXPECT_EQ(reports, 4);

    // Length divided by pitch has no finite value at 0, so the player must finish by another path,
    // and it logs a warning.
    player->PlaySimple(Tone(1), 1, 0);
    world.Seconds(0.2);
    EXPECT_EQ(reports, 5) << "pitch 0 does not wait forever";
    EXPECT_FALSE(world.log.TextsOf(engine::LogSeverity::Warning).empty());

    // Scene changes: the player's object survives them, its playback only when persistent.
    engine::World::Instance().Scenes().MarkPersistent(Source().Owner());
    world.engine.Scenes().Register("Other", [](engine::Scene&) {});
    for (bool persist : {true, false}) {
        // Read anew in both rounds, because the immediate stop that closes the persistent round
        // adds a report itself.
        const int before = reports;
        player->PlaySimple(Tone(5), 1, 1);
        player->SetPersist(persist);
        world.engine.Scenes().LoadScene("Other");
        world.Frames(2);
        EXPECT_EQ(Source().isPlaying(), persist);
        // The persistent 5 s clip is still sounding and has nothing to report; the other is ended
        // by the scene change and reports once.
        EXPECT_EQ(reports - before, persist ? 0 : 1);
        player->StopImmediate();
    }
}
