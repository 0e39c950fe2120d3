// Scripts drive sound through the descriptions: the clip and name forms of each operation, the volumes as
// class properties, the categories by name, the players a clip form hands back, and refused bad values.
#include <gtest/gtest.h>

#include "engine/script/script_error.h"
#include "engine/script/script_runtime.h"
#include "host/audio/audio_registration.h"
#include "tests/host/audio/audio_host_support.h"

using namespace Audio;

// One Lua chunk makes the calls, then the C++ checks read the preference store, the player list
// and the sources it left behind.
TEST(SoundScripting, ScriptsPlayStopAndSetVolumesThroughTheDescriptions) {
    audio_host_test::SoundWorld world;
    host::RegisterAudioClasses();
    world.Preload();
    engine::script::ScriptRuntime runtime;
    runtime.RegisterAllClasses();
    runtime.SetGlobal("beep", engine::script::ScriptValue(audio_host_test::Tone(2, 440, 1, "beep")));
    runtime.DoString(R"lua(
      local sound = Audio.SoundManager.Instance
      assert(sound.initialised)
      Audio.SoundManager.MusicVolume = 0.6
      assert(math.abs(Audio.SoundManager.MusicVolume - 0.6) < 1e-6)
      player = sound:PlaySoundEffect(beep, 0.5, 1, false, Audio.SoundManager.SoundType.MAIN_MUSIC)
      assert(player.IsActive and player.audioSource.isPlaying)
      sound:PlaySoundOneShot(beep, 1, 1)
      sound:PlaySoundMusic(beep, true)
      sound:StopSoundEffect(Audio.SoundManager.SoundType.MAIN_MUSIC, true)
    )lua",
                     "sound");
    // Assigning the class property in the script also stored the value under "musicVolume", so it
    // can be read back outside the script runtime.
    EXPECT_FLOAT_EQ(engine::prefs::PreferenceStore::Default().GetFloat("musicVolume"), 0.6f);
    // The stop asked for a fade, so the stopped player is still listed here and leaves only as
    // time advances.
    EXPECT_EQ(SoundManager::SoundEffectPlayers.size(), 1u);
    EXPECT_EQ(world.Manager().OneShotPlayer()->audioSource->OneShotCount(), 1u);
    world.Seconds(1.2);
    EXPECT_TRUE(SoundManager::SoundEffectPlayers.empty()) << "faded out in a second";
    // Stopping the MAIN_MUSIC category touches the effect player filed under it, not the separate
    // music source.
    EXPECT_TRUE(SoundManager::musicAudioSources->isPlaying());

    try {
        // In Lua 0/0 gives NaN rather than an error, so the refusal has to come from the property
        // itself and reach C++ as a ScriptError.
        runtime.DoString("Audio.SoundManager.EffectsVolume = 0/0", "bad");
        ADD_FAILURE() << "a volume that is not a number was taken";
    } catch (const engine::script::ScriptError& e) {
        EXPECT_NE(std::string(e.what()).find("EffectsVolume must be a number"), std::string::npos) << e.what();
    }
}
