// The sound manager: preload and volumes, the effect pool, one-shots, stops by category, cleanup, loads by
// name through the catalogue (failures included), and a scripted scene heard through its mix.
#include "host/audio/sound_manager.h"

#include <gtest/gtest.h>

#include "host/assets/resource_manager.h"
#include "host/audio/audio_registration.h"
#include "host/boot/boot_steps.h"
#include "host/boot/settings.h"
#include "tests/host/assets/asset_test_support.h"
#include "tests/host/audio/audio_host_support.h"

using namespace Audio;
using audio_host_test::Tone;
using audio_test::Measure;

namespace {

// The fixture runs a sound manager against a fresh world, an empty preference store and a captured
// mix. The manager is added to the managers object at the first call of Sound, so a test can act
// before one exists, and it has no players until the test runs the preload. Tests then request
// sounds, step frames and check the pool's counts, the log or the mixed samples.
class SoundManagerTest : public ::testing::Test {
protected:
    SoundManager& Sound() { return world.Manager(); }
    engine::prefs::PreferenceStore& Prefs() { return engine::prefs::PreferenceStore::Default(); }

    audio_host_test::SoundWorld world;
};

// The length is passed explicitly because encoded audio may contain zero bytes, which would end a
// C string early.
std::string Bytes(const std::vector<std::byte>& b) {
    return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

}  // namespace

TEST_F(SoundManagerTest, PreloadTakesStoredVolumesOnceAndVolumesAreCheckedAndStored) {
    world.Preload();
    // The store's file was removed when the world was set up, so these are the volumes used when
    // nothing is stored.
    EXPECT_FLOAT_EQ(SoundManager::MusicVolume(), 0.3f);
    EXPECT_FLOAT_EQ(SoundManager::EffectsVolume(), 0.5f);
    EXPECT_FLOAT_EQ(SoundManager::masterVolume, 1.0f);
    EXPECT_FLOAT_EQ(SoundManager::musicAudioSources->Volume(), 0.3f);
    EXPECT_EQ(Sound().PlayerCount(), 20u);
    EXPECT_EQ(Sound().SoundRoot()->Owner().Name(), "SoundRoot");

    struct Case {
        float set, expected;
        bool stored;
    } cases[] = {{0.305f, 0.3f, false}, {0.32f, 0.32f, true}, {1.7f, 1.0f, true}, {-3, 0, true}};
    // The cases build on one another: 0.305 differs from the current 0.3 by just 0.005 and is
    // dropped, 0.32 differs by 0.02 and is taken, while 1.7 and -3 are clamped to 1 and 0.
    // Reordering them changes what is tested.
    for (const Case& c : cases) {
        // With the key gone, HasKey below tells whether this very call wrote to the store.
        Prefs().DeleteKey(Settings::MusicVolKey);
        SoundManager::SetMusicVolume(c.set);
        EXPECT_FLOAT_EQ(SoundManager::MusicVolume(), c.expected) << c.set;
        EXPECT_EQ(Prefs().HasKey(Settings::MusicVolKey), c.stored) << c.set;
        if (c.stored) {
            EXPECT_FLOAT_EQ(Prefs().GetFloat(Settings::MusicVolKey), c.expected);
        }
    }
    // The last case left the volume at 0, and the change has reached the music channel as well.
    EXPECT_FLOAT_EQ(SoundManager::musicAudioSources->Volume(), 0.0f);
    EXPECT_THROW(SoundManager::SetEffectsVolume(std::nanf("")), std::invalid_argument);
    SoundManager::SetEffectsVolume(0.9f);
    EXPECT_FLOAT_EQ(Prefs().GetFloat(Settings::EffectVolKey), 0.9f);

    engine::Transform* root = Sound().SoundRoot();
    Sound().Cleanup();
    // The stored 0.8 differs from the 0 in memory, so a second read of the store would show.
    Prefs().SetFloat(Settings::MusicVolKey, 0.8f);
    world.Preload();
    EXPECT_FLOAT_EQ(SoundManager::MusicVolume(), 0.0f) << "a restart's preload reads nothing again";
    EXPECT_EQ(Sound().SoundRoot(), root);
    EXPECT_EQ(Sound().PlayerCount(), 20u);
}

TEST_F(SoundManagerTest, ThePoolGrowsByOneAndTakesEveryPlayerBackOnce) {
    world.Preload();
    auto clip = Tone(0.2);
    std::vector<SoundPlayer*> players;
    // The preload made 20 players, so the 21st request finds none idle and adds one.
    for (int i = 0; i < 21; ++i) players.push_back(Sound().PlaySoundEffectClip(clip, 1, 1));
    EXPECT_EQ(Sound().PlayerCount(), 21u);
    EXPECT_EQ(players[20]->audioSource->Owner().Name(), "SoundPlayer1") << "numbering restarts with every growth";
    EXPECT_EQ(SoundManager::SoundEffectPlayers.size(), 21u);
    // Stopped in every way while some have ended on their own but were not yet reported.
    world.Frames(13);
    // 13 frames are about 0.217 s: past the 0.2 s clip, but inside the 0.05 s margin before a
    // player reports its end. The fading stop and the immediate one thus meet players whose own
    // completion is still pending.
    Sound().StopSoundEffect(SoundType::GENERIC, true);
    players[0]->StopImmediate();
    // Long enough for the one-second fade and for late completions, so a player handed back twice
    // would push the idle count above 21.
    world.Seconds(1.5);
    EXPECT_EQ(Sound().IdleCount(), 21u);
    EXPECT_TRUE(SoundManager::SoundEffectPlayers.empty());
    EXPECT_TRUE(SoundManager::SoundPlayerTypesList.empty());
    // A player handed out again while still busy would make the set smaller than the list.
    std::set<SoundPlayer*> distinct(players.begin(), players.end());
    EXPECT_EQ(distinct.size(), 21u);
}

TEST_F(SoundManagerTest, EffectsVolumeCountsOnceAndCategoriesStopApart) {
    world.Preload();
    SoundPlayer* generic = Sound().PlaySoundEffectClip(Tone(5), 0.8f, 1);
    SoundPlayer* tagged = Sound().PlaySoundEffectClip(Tone(5), 1, 1, false, SoundType::MAIN_MUSIC);
    // 0.8 requested × 0.5 effects × 1 master gives 0.4.
    EXPECT_FLOAT_EQ(generic->audioSource->volume(), 0.4f) << "request × effects × master";
    SoundManager::SetEffectsVolume(1.0f);
    // The player must keep the requested 0.8 apart from the product: 0.8 × 1.0 is 0.8, whereas
    // scaling the current 0.4 by the new volume would leave it at 0.4.
    EXPECT_FLOAT_EQ(generic->audioSource->volume(), 0.8f) << "the live change scales the request alone";
    EXPECT_FLOAT_EQ(tagged->audioSource->volume(), 1.0f);

    // With false the stop is immediate, so the check needs no frame in between.
    Sound().StopSoundEffect(SoundType::MAIN_MUSIC, false);
    EXPECT_FALSE(tagged->IsActive());
    EXPECT_TRUE(generic->IsActive());
    EXPECT_THROW(Sound().PlaySoundEffectClip(Tone(1), std::nanf(""), 1), std::invalid_argument);
}

TEST_F(SoundManagerTest, CleanupStopsEverythingItReleases) {
    world.Preload();
    auto clip = Tone(5);
    // A category other than GENERIC shows that the cleanup is not limited to the default one.
    SoundPlayer* tagged = Sound().PlaySoundEffectClip(clip, 1, 1, false, SoundType::MAIN_MUSIC);
    Sound().PlaySoundEffectClip(clip, 1, 1);
    Sound().PlaySoundOneShotClip(clip, 1, 1);
    Sound().PlaySoundMusicClip(clip);
    world.Frames(3);
    Sound().Cleanup();
    EXPECT_FALSE(tagged->IsActive());
    EXPECT_EQ(Sound().OneShotPlayer()->audioSource->OneShotCount(), 0u) << "one-shots are cut too";
    EXPECT_FALSE(SoundManager::musicAudioSources->isPlaying());
    world.Frames(3);
    const auto mixed = world.Mixed();
    // The mix is interleaved stereo, so half its size is the number of frames. The window is the
    // last 1000 of them, well within the 2400 that the three frames after the cleanup add at 48
    // kHz.
    EXPECT_EQ(Measure(mixed, 0, mixed.size() / 2 - 1000).loudFrames, 0u) << "silence after the cleanup";
    EXPECT_EQ(Sound().IdleCount(), 20u);
}

TEST_F(SoundManagerTest, BeforePreloadRequestsWarnAndPlayNothing) {
    Sound().PlaySoundEffect("click", 1, 1);
    Sound().PlaySoundOneShot("click", 1, 1);
    Sound().PlaySoundMusic("login");
    // One warning for each request by name, counted before the request by clip below.
    EXPECT_EQ(world.log.TextsOf(engine::LogSeverity::Warning).size(), 3u);
    EXPECT_EQ(Sound().PlaySoundEffectClip(Tone(1), 1, 1), nullptr);
}

TEST_F(SoundManagerTest, ClipsLoadByNameOnceAndFailuresAreNotCached) {
    auto good = Bytes(audio_test::EncodeTone(1, 48000, 24000, 440, 0.5f));
    // The first third begins as a proper stream and breaks off, unlike broken.ogg, which is plain
    // text from its first byte.
    auto truncated = good.substr(0, good.size() / 3);
    assets_test::ContentFolder content(
        world.engine,
        assets_test::Manifest({{"sound",
                                {assets_test::Rule("Music/*.ogg", "audio", {"sfx"}, "{path}"),
                                 assets_test::Rule("Sfx/*.ogg", "audio", {"sfx"}, "{path}")}}}),
        {{"Music/login.ogg", good}, {"Sfx/broken.ogg", "not a sound at all"}, {"Sfx/cut.ogg", truncated}});
    world.Preload();
    Sound().PlaySoundMusic("login");
    // Loading by name finishes over later frames, so the engine is stepped until the track sounds.
    // This is an ASSERT because the cache checks below need the loaded clip.
    ASSERT_TRUE(assets_test::PumpUntil(world.engine, [&] { return SoundManager::musicAudioSources->isPlaying(); }));
    EXPECT_TRUE(Sound().LoadedClips().contains("login"));
    // The cache is keyed by the bare name, the catalogue by the full address.
    EXPECT_EQ(content.Catalog().ReferenceCount("Music/login.ogg"), 1);

    // An effect named like the music track comes from the cache, with no load.
    SoundPlayer* player = Sound().PlaySoundEffectClip(nullptr, 1, 1);
    EXPECT_EQ(player, nullptr);
    Sound().PlaySoundEffect("login", 1, 1);
    EXPECT_EQ(SoundManager::SoundEffectPlayers.size(), 1u) << "played at once from the cache";
    // Playing from the cache takes no further reference, so the music and the effect share one.
    EXPECT_EQ(content.Catalog().ReferenceCount("Music/login.ogg"), 1);

    // Drops earlier messages so that the counts below cover the three failing names alone.
    world.log.Clear();
    for (const char* name : {"broken", "missing", "cut"}) Sound().PlaySoundEffect(name, 1, 1);
    assets_test::PumpUntil(world.engine, [&] { return world.log.TextsOf(engine::LogSeverity::Warning).size() >= 3; });
    // The extra second gives a repeated warning time to appear and the cached effect time to end.
    world.Seconds(1);
    const auto warnings = world.log.TextsOf(engine::LogSeverity::Warning);
    for (const char* address : {"Sfx/broken.ogg", "Sfx/missing.ogg", "Sfx/cut.ogg"})
        EXPECT_EQ(std::count_if(warnings.begin(), warnings.end(),
                                [&](const std::string& w) { return w.find(address) != std::string::npos; }),
                  1)
            << address;
    EXPECT_FALSE(Sound().LoadedClips().contains("broken"));
    EXPECT_FALSE(Sound().LoadedClips().contains("missing"));
    EXPECT_FALSE(Sound().LoadedClips().contains("cut"));
    EXPECT_TRUE(SoundManager::SoundEffectPlayers.empty()) << "the cached one has ended, nothing played for them";

    Sound().Cleanup();
    EXPECT_EQ(content.Catalog().ReferenceCount("Music/login.ogg"), 0) << "released once at cleanup";
    EXPECT_TRUE(Sound().LoadedClips().empty());
}

// A scene scripted frame by frame, heard through its mix: the fades reach their targets in their times, the
// one-shots overlap, the fading stop takes one second and pitch changes the length.
TEST_F(SoundManagerTest, AScriptedSceneSoundsAsPlanned) {
    SoundManager::SetMusicVolume(0.5f);  // stored before the preload reads it
    world.Preload();                     // t = 2/60
    ASSERT_FLOAT_EQ(SoundManager::musicAudioSources->Volume(), 0.5f);
    const auto login = Tone(30, 200, 1, "login");
    const auto lobby = Tone(30, 300, 1, "lobby");
    // A constant instead of a tone: overlapping clicks simply add up, so single samples of the mix
    // can be checked.
    const auto click = Tone(0.1, 0, 0.4f, "click");
    const auto beep = Tone(1, 1000, 1, "beep");
    Sound().PlaySoundMusicClip(login);  // fades in over 1 s
    world.Seconds(2);
    Sound().PlaySoundMusicClip(lobby);  // t ≈ 2: cross-fades over 1 s
    world.Seconds(2);
    // With the music silent, the windows from here on measure the effects alone.
    SoundManager::SetMusicVolume(0);  // t ≈ 4: silence the music for the effects
    world.Frames(1);
    Sound().PlaySoundOneShotClip(click, 1, 1);  // effects 0.5: 0.2 each
    world.Frames(3);
    Sound().PlaySoundOneShotClip(click, 1, 1);  // 50 ms later: overlaps
    world.Seconds(1);
    SoundPlayer* effect = Sound().PlaySoundEffectClip(beep, 1, 1);  // t ≈ 5.1
    // 0.1 s at full level, to be measured before the fade starts.
    world.Frames(6);
    Sound().StopSoundEffect(SoundType::GENERIC, true);  // a one-second fade
    world.Seconds(1.5);
    Sound().PlaySoundEffectClip(beep, 1, 2);  // pitch 2: half a second
    world.Seconds(1);
    EXPECT_FALSE(effect->IsActive());
    const auto mix = world.Mixed();

    // Turns seconds into a frame index at 48 kHz. Measure takes frames, while direct access to the
    // mix needs twice the index because the samples are stereo pairs.
    auto at = [](double seconds) { return static_cast<size_t>(seconds * 48000); };
    auto window = [&](double from, double to) { return Measure(mix, 0, at(from), at(to)); };
    // A full-scale sine has an RMS of 1/√2, about 0.707; at volume 0.5 that makes about 0.354.
    const double sineRms = 1 / std::sqrt(2.0);
    // The fade began at 2/60 s, so this window lies about a tenth of the way up.
    EXPECT_NEAR(window(0.1, 0.2).rms, 0.5 * sineRms * 0.1, 0.04) << "the login music starts quietly";
    EXPECT_NEAR(window(1.3, 1.9).rms, 0.5 * sineRms, 0.01) << "and reaches 0.5 within a second";
    EXPECT_NEAR(window(1.3, 1.9).hz, 200, 3);
    // The cross-fade began at about 2.03 s and ended a second later, before this window opens.
    EXPECT_NEAR(window(3.3, 3.9).rms, 0.5 * sineRms, 0.01) << "the lobby music has taken over";
    EXPECT_NEAR(window(3.3, 3.9).hz, 300, 3) << "alone: the login track has stopped";

    const size_t click1 = at(4.0 + 2.0 / 60 + 1.0 / 60 + 0.01);  // just into the first click
    EXPECT_NEAR(mix[2 * click1], 0.2f, 0.01f) << "one click";
    // The first click sounds from 4.05 to 4.15 s and the second starts at 4.1 s. This sample, at
    // 4.12 s, holds both: 0.2 + 0.2.
    EXPECT_NEAR(mix[2 * (click1 + at(0.06))], 0.4f, 0.01f) << "two clicks overlap";

    // Adds up the steps above: 4 s of music, 2 preload frames, 1 and 3 frames around the clicks
    // and 1 s of waiting, 5.1 s in all. Changing a wait in the script means changing this sum too.
    const double beepStart = 4 + 2.0 / 60 + 1.0 / 60 + 3.0 / 60 + 1;
    const double fadeStart = beepStart + 6.0 / 60;
    EXPECT_NEAR(window(beepStart + 0.01, fadeStart).rms, 0.5 * sineRms, 0.02) << "the effect at 0.5";
    EXPECT_NEAR(window(fadeStart + 0.45, fadeStart + 0.55).rms, 0.25 * sineRms, 0.03) << "halfway down";
    EXPECT_EQ(window(fadeStart + 1.05, fadeStart + 1.4).loudFrames, 0u) << "silent after one second";

    // The 1.5 s wait after the stop puts the second beep at 6.7 s.
    const double pitched = fadeStart + 1.5;
    const auto shifted = window(pitched, pitched + 1);
    EXPECT_NEAR(shifted.LoudSeconds(), 0.5, 0.002) << "pitch 2 halves the length";
    EXPECT_NEAR(window(pitched + 0.05, pitched + 0.45).hz, 2000, 20) << "and doubles the pitch";
}

TEST_F(SoundManagerTest, TheBootStepsPreloadAndCleanUpTheManagerOnTheManagersObject) {
    host::BootSteps steps;
    host::ProvideAudioSteps(steps);
    ASSERT_TRUE(steps.soundPreload && steps.soundCleanup);
    // Sound has not been called yet, so no manager is registered at this point.
    EXPECT_NO_THROW(steps.soundCleanup()) << "nothing to clean before there is a manager";
    SoundManager& sound = Sound();
    engine::World::Instance().StartDetachedRoutine(steps.soundPreload());
    world.Frames(2);
    EXPECT_EQ(sound.IdleCount(), 20u);
    sound.PlaySoundEffectClip(Tone(5), 1, 1);
    // The player returns to the pool within the call, as no frame is stepped before the count.
    steps.soundCleanup();
    EXPECT_EQ(sound.IdleCount(), 20u);
}
