// The cross-fading music channel: fades reach their targets in their time, the old track stops, a change
// during a change, volume 0 and back, a stop ends the fades, a delay on real time, scene changes.
#include "host/audio/double_audio_source.h"

#include <gtest/gtest.h>

#include "tests/host/audio/audio_host_support.h"

using namespace Audio;
using audio_host_test::Tone;

namespace {

// The fixture steps a cross-fading channel frame by frame on the manual clock. The component sits
// on a persistent object held by the world, so the plain pointer stays usable when a test loads
// another scene. The world is a member, so its reset has run before the constructor body creates
// that object. Tests start changes through Change and read the two underlying sources through A
// and B.
class DoubleAudioSourceTest : public ::testing::Test {
protected:
    DoubleAudioSourceTest() {
        engine::SceneObject* object = engine::SceneObject::Create("MusicAudioSources");
        engine::World::Instance().Scenes().MarkPersistent(*object);
        music = object->AddComponent<DoubleAudioSource>();
        music->SetVolume(0.3f);
    }
    // The target is the channel's volume at the time of the call, reached over one second; at
    // volume 0 the fade therefore goes to 0.
    void Change(std::shared_ptr<engine::audio::AudioClip> clip, float delay = 0) {
        music->StartRoutine(music->Fade(std::move(clip), music->Volume(), 1, delay));
    }
    engine::audio::AudioSource& A() { return *music->source0; }
    engine::audio::AudioSource& B() { return *music->source1; }

    audio_host_test::SoundWorld world;
    DoubleAudioSource* music = nullptr;
};

}  // namespace

TEST_F(DoubleAudioSourceTest, TracksCrossFadeToTheirTargetsAndTheOldOneStops) {
    EXPECT_TRUE(A().loop() && B().loop());
    Change(Tone(10, 220, 1, "login"));
    // No frame has been stepped yet: starting the routine already starts the clip, and the first
    // change lands on source1.
    EXPECT_TRUE(B().isPlaying());
    EXPECT_EQ(B().volume(), 0.0f);
    world.Seconds(0.5);
    // Half of a one-second fade to 0.3 is 0.15; a frame moves it by 0.005, so the tolerance covers
    // two frames.
    EXPECT_NEAR(B().volume(), 0.15f, 0.01f);
    world.Seconds(0.6);
    EXPECT_EQ(B().volume(), 0.3f) << "a fade ends at its target";

    Change(Tone(10, 440, 1, "lobby"));
    world.Seconds(0.5);
    EXPECT_TRUE(music->isPlaying());
    EXPECT_TRUE(A().isPlaying() && B().isPlaying()) << "both sound during the change";
    world.Seconds(0.6);
    EXPECT_FALSE(B().isPlaying()) << "the old track stops once faded out";
    EXPECT_EQ(B().volume(), 0.0f);
    EXPECT_EQ(A().volume(), 0.3f);

    // A change during a change reuses the source fading out and cuts it.
    Change(Tone(10, 330, 1, "shop"));
    // After 0.3 s lobby is still fading out on A while shop rises on B, so quest takes over A.
    world.Seconds(0.3);
    Change(Tone(10, 550, 1, "quest"));
    EXPECT_EQ(A().clip()->Name(), "quest");
    world.Seconds(1.1);
    EXPECT_FALSE(B().isPlaying());
    EXPECT_EQ(A().volume(), 0.3f);
}

TEST_F(DoubleAudioSourceTest, AtVolumeZeroANewTrackWaitsSilentlyForTheVolumeToReturn) {
    music->SetVolume(0);
    Change(Tone(10, 220));
    world.Seconds(1.2);
    EXPECT_TRUE(music->isPlaying()) << "the new track still plays";
    music->SetVolume(0.3f);
    // No frame runs between the two lines, so the setter itself must reach the playing source.
    EXPECT_EQ(B().volume(), 0.3f);
    EXPECT_THROW(music->SetVolume(std::nanf("")), std::invalid_argument);
    music->SetVolume(7);
    EXPECT_EQ(music->Volume(), 1.0f);
}

TEST_F(DoubleAudioSourceTest, AStopEndsTheFadesAndAScenelessTrackStopsWithTheScene) {
    Change(Tone(10));
    world.Seconds(0.4);
    music->Stop();
    // About 0.12, as the fade to 0.3 has run for 0.4 s.
    const float held = B().volume();
    world.Seconds(1);
    EXPECT_FALSE(music->isPlaying());
    EXPECT_EQ(B().volume(), held) << "no fade goes on after a stop";
    EXPECT_EQ(B().clip(), nullptr);

    world.engine.Scenes().Register("Other", [](engine::Scene&) {});
    for (bool persist : {true, false}) {
        music->CrossFade(Tone(10), 1, persist);
        world.Frames(2);
        world.engine.Scenes().LoadScene("Other");
        world.Frames(2);
        EXPECT_EQ(music->isPlaying(), persist);
        music->Stop();
    }
}

TEST_F(DoubleAudioSourceTest, ADelayedChangeWaitsOnRealTime) {
    engine::Time::timeScale = 0;
    Change(Tone(10), 2);
    world.Seconds(1.9);
    // 114 frames make 1.9 s, short of the 2 s delay; 12 more pass it while scaled time stands
    // still.
    EXPECT_FALSE(music->isPlaying());
    world.Seconds(0.2);
    EXPECT_TRUE(music->isPlaying());
    engine::Time::timeScale = 1;
}
