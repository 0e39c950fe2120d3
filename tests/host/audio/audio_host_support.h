#pragma once
// The sound service's world for tests: an engine on the manual clock, the audio system mixing into a capture
// (so the samples can be checked), the routine host and a sound manager on a managers object, and a
// preference store in a temporary file.
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/audio/audio_system.h"
#include "engine/core/engine.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/prefs/preference_store.h"
#include "host/audio/sound_manager.h"
#include "host/boot/singleton.h"
#include "tests/engine/audio/audio_test_support.h"
#include "tests/host/lifecycle_support/log_capture.h"

namespace audio_host_test {

// A clip of `seconds` of a tone (or of a constant when hz is 0), made in memory at 48 kHz mono.
inline std::shared_ptr<engine::audio::AudioClip> Tone(double seconds, float hz = 0, float amplitude = 1,
                                                      const std::string& name = "tone") {
    std::vector<float> s(static_cast<size_t>(seconds * 48000));
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = hz > 0 ? amplitude * std::sin(2 * 3.14159265358979 * hz * double(i) / 48000) : amplitude;
    return engine::audio::AudioClip::FromSamples(std::move(s), 1, 48000, name);
}

class SoundWorld {
public:
    SoundWorld() {
        engine::World::Instance().Reset();
        Audio::SoundManager::ResetForTests();
        Audio::SoundManager::ResetShutdownForTests();
        prefsFile = std::filesystem::temp_directory_path() / ("gh_sound_" + std::to_string(::getpid()) + ".db");
        std::filesystem::remove(prefsFile);
        engine::prefs::PreferenceStore::SetDefault(std::make_shared<engine::prefs::PreferenceStore>(prefsFile));
        capture = std::make_shared<audio_test::Capture>();
        audio = std::make_unique<engine::audio::AudioSystem>(engine, audio_test::MakeCaptureOutput(capture));
        managers = engine::SceneObject::Create("Managers");
        managers->AddComponent<RoutineHost>();
        engine::World::Instance().Scenes().MarkPersistent(*managers);
    }
    ~SoundWorld() {
        engine::World::Instance().Reset();
        Audio::SoundManager::ResetForTests();
        audio.reset();
        engine::prefs::PreferenceStore::SetDefault(nullptr);
        std::filesystem::remove(prefsFile);
        std::filesystem::remove(prefsFile.string() + "-wal");
        std::filesystem::remove(prefsFile.string() + "-shm");
    }

    Audio::SoundManager& Manager() {
        if (!Audio::SoundManager::IsRegistered()) managers->AddComponent<Audio::SoundManager>();
        return *Audio::SoundManager::Instance();
    }
    // Preload to its end.
    void Preload() {
        engine::World::Instance().StartDetachedRoutine(Manager().Preload());
        Frames(2);
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) engine.Step(1.0 / 60);
    }
    void Seconds(double s) { Frames(static_cast<int>(std::lround(s * 60))); }
    std::vector<float> Mixed() {
        audio->Flush();
        std::lock_guard lock(capture->mutex);
        return capture->samples;
    }

    lifecycle_support::LogCapture log;
    engine::Engine engine;
    std::filesystem::path prefsFile;
    std::shared_ptr<audio_test::Capture> capture;
    std::unique_ptr<engine::audio::AudioSystem> audio;
    engine::SceneObject* managers = nullptr;
};

}  // namespace audio_host_test
