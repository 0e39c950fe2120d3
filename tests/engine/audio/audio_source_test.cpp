// Sources and the listener through the audio system: playing state and time follow the engine's real clock
// (so every output agrees), the clocked output mixes exactly the engine's time, one-shots overlap and stop
// with their source, positioned sources pan and fade with distance, bad values are clamped or refused.
#include "engine/audio/audio_source.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>

#include "engine/audio/audio_system.h"
#include "engine/core/engine.h"
#include "engine/core/scene_object.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"
#include "tests/engine/audio/audio_test_support.h"
#include "tests/host/lifecycle_support/log_capture.h"

using namespace engine;
using namespace engine::audio;
using audio_test::Measure;

namespace {

// Each sample has the same value, so the level at one point of the mix shows directly which gains
// were applied. At 48000 Hz, 0.5 s makes 24000 mono samples.
std::shared_ptr<AudioClip> Constant(float value, double seconds) {
    return AudioClip::FromSamples(std::vector<float>(static_cast<size_t>(seconds * 48000), value), 1, 48000, "c");
}

class AudioSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The world is shared by the whole process; the reset drops objects left by an earlier
        // test.
        World::Instance().Reset();
        capture = std::make_shared<audio_test::Capture>();
        audio = std::make_unique<AudioSystem>(engine, audio_test::MakeCaptureOutput(capture));
        // Static as well, so a volume set elsewhere would otherwise scale the levels measured
        // here.
        AudioListener::volume = 1;
    }
    void TearDown() override {
        // The scene goes first, so that its sources end while the audio system still exists.
        World::Instance().Reset();
        audio.reset();
    }
    AudioSource* NewSource(const std::string& name = "speaker") {
        return SceneObject::Create(name)->AddComponent<AudioSource>();
    }
    void Frames(int n, double dt = 1.0 / 60) {
        for (int i = 0; i < n; ++i) engine.Step(dt);
    }
    // Flush comes before the lock, so the copy has everything mixed so far. The samples are
    // interleaved stereo: frame n starts at index 2 * n.
    std::vector<float> Mixed() {
        audio->Flush();
        std::lock_guard lock(capture->mutex);
        return capture->samples;
    }

    Engine engine;
    std::shared_ptr<audio_test::Capture> capture;
    std::unique_ptr<AudioSystem> audio;
};

}  // namespace

TEST_F(AudioSourceTest, PlayingStateAndTimeFollowTheClockAndTheMixMatchesIt) {
    AudioSource* source = NewSource();
    source->SetClip(Constant(0.5f, 0.5));
    source->SetPitch(2);
    // Puts 0.1 s of silence, 4800 frames, ahead of the clip, which the last check of this test
    // relies on.
    engine.Step(0.1);
    source->Play();
    EXPECT_TRUE(source->isPlaying());
    Frames(6, 0.02);  // 0.12 s at pitch 2
    EXPECT_NEAR(source->time(), 0.24f, 1e-5);
    // 13 steps of 0.02 s at pitch 2 reach 0.52 s, past the clip's 0.5 s, so the source has ended
    // and its time is back at 0.
    Frames(7, 0.02);
    EXPECT_FALSE(source->isPlaying()) << "0.5 s at pitch 2 is over after 0.25 s";
    EXPECT_EQ(source->time(), 0.0f);

    auto out = Mixed();
    // 0.36 s in all, or 17280 frames; the size is halved because each frame has two samples.
    EXPECT_EQ(out.size() / 2, size_t(std::lround((0.1 + 13 * 0.02) * 48000))) << "exactly the engine's time";
    auto f = Measure(out, 0);
    EXPECT_NEAR(double(f.loudFrames), 0.25 * 48000, 2) << "pitch 2 halves the length";
    EXPECT_EQ(Measure(out, 0, 0, 4800).loudFrames, 0u) << "nothing before the play call's frame";
}

TEST_F(AudioSourceTest, OneShotsOverlapPauseAndStopWithTheirSource) {
    AudioSource* source = NewSource();
    // Scales one-shots too: 0.5 * 0.5 gives 0.25 for the first, and the second's own 0.5 brings it
    // down to 0.125.
    source->SetVolume(0.5f);
    auto click = Constant(0.5f, 0.2);
    source->PlayOneShot(click);
    engine.Step(0.05);
    source->PlayOneShot(click, 0.5f);
    EXPECT_EQ(source->OneShotCount(), 2u);
    EXPECT_FALSE(source->isPlaying()) << "one-shots are not the source's clip";
    engine.Step(0.05);
    // The pause runs from 100 to 200 ms. By then the first one-shot has played 100 of its 200 ms
    // and the second 50.
    source->Pause();
    engine.Step(0.1);
    source->UnPause();
    engine.Step(0.05);
    // At 250 ms the one-shots have played 150 and 100 ms of their 200, so silence from here on is
    // the work of Stop, not of their ending.
    source->Stop();
    EXPECT_EQ(source->OneShotCount(), 0u);
    // Mixes on after Stop, so that there is output in which to look for silence.
    Frames(10);

    auto out = Mixed();
    // Frames per millisecond at 48000 Hz; the factor 2 in the indexes below turns a frame into its
    // left sample.
    const size_t ms = 48;
    EXPECT_NEAR(out[2 * 20 * ms], 0.25f, 1e-3) << "the first one-shot alone";
    EXPECT_NEAR(out[2 * 75 * ms], 0.25f + 0.125f, 1e-3) << "both overlap";
    // The window keeps 10 ms away from both ends of the pause.
    EXPECT_EQ(Measure(out, 0, 110 * ms, 190 * ms).loudFrames, 0u) << "paused together";
    EXPECT_NEAR(out[2 * 220 * ms], 0.375f, 1e-3) << "and go on together";
    EXPECT_EQ(Measure(out, 0, 260 * ms).loudFrames, 0u) << "Stop ends one-shots too";
}

TEST_F(AudioSourceTest, PositionedSourcesPanAndFadeWithDistance) {
    SceneObject* ear = SceneObject::Create("ear");
    ear->AddComponent<AudioListener>();
    AudioSource* source = NewSource();
    source->SetSpatialBlend(1);
    // The expected gain is 1 / distance, on the side the source is on: 4 units to the right give
    // 0.25 right and nothing left. Straight ahead both sides are equal. At 1000 units 0.002 is
    // expected, which is 1 / 500, so the fading is taken to stop before that distance.
    struct Case {
        Vector3 at;
        float left, right;
    } cases[] = {{{0, 0, 1}, 1, 1}, {{4, 0, 0}, 0, 0.25f}, {{-2, 0, 0}, 0.5f, 0}, {{0, 0, 1000}, 0.002f, 0.002f}};
    for (const Case& c : cases) {
        source->GetTransform().SetPosition(c.at);
        auto [l, r] = source->Gains(1);
        EXPECT_NEAR(l, c.left, 1e-3) << c.at.x << "," << c.at.z;
        EXPECT_NEAR(r, c.right, 1e-3) << c.at.x << "," << c.at.z;
    }
    // The source is still 1000 units away from the last case, so full gains show that the position
    // no longer counts.
    source->SetSpatialBlend(0);
    auto [l, r] = source->Gains(1);
    EXPECT_EQ(l, 1.0f);
    EXPECT_EQ(r, 1.0f) << "a plain stereo source ignores where it is";
}

TEST_F(AudioSourceTest, BadValuesAndDisabledSourcesAreHandled) {
    lifecycle_support::LogCapture log;
    AudioSource* source = NewSource("quiet");
    // Volume is held between 0 and 1. NaN has no nearest bound to go to, so it is refused with an
    // exception, for pitch as well.
    source->SetVolume(4);
    EXPECT_EQ(source->volume(), 1.0f);
    source->SetVolume(-1);
    EXPECT_EQ(source->volume(), 0.0f);
    EXPECT_THROW(source->SetVolume(std::nanf("")), std::invalid_argument);
    EXPECT_THROW(source->SetPitch(std::nanf("")), std::invalid_argument);
    // Without a clip this only logs a warning; the Play on the inactive object below logs the
    // second. The checks on the texts depend on this order.
    source->Play();
    source->SetClip(Constant(0.5f, 1));
    source->Owner().SetActive(false);
    source->Play();
    EXPECT_FALSE(source->isPlaying());
    auto warnings = log.TextsOf(LogSeverity::Warning);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(warnings[0].find("'quiet' has no clip"), std::string::npos);
    EXPECT_NE(warnings[1].find("disabled or inactive"), std::string::npos);

    source->Owner().SetActive(true);
    source->Play();
    engine.Step(0.1);
    source->Owner().SetActive(false);
    EXPECT_FALSE(source->isPlaying()) << "disabling a source stops it";
}

TEST_F(AudioSourceTest, TheWavFileHoldsTheMix) {
    const auto path = std::filesystem::temp_directory_path() / ("gh_audio_" + std::to_string(::getpid()) + ".wav");
    // Takes the place of the capture output, so this test reads the file instead of calling Mixed.
    audio->SetOutput(MakeWavFileOutput(path));
    AudioSource* source = NewSource();
    source->SetClip(Constant(0.5f, 0.25));
    source->Play();
    Frames(30);  // 0.5 s
    // Lets go of the file output before the file is read, so that its contents are complete.
    audio->SetOutput(nullptr);
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::filesystem::remove(path);
    // A 44-byte header, then 0.5 s as 24000 frames of two 4-byte floats: 192000 bytes of samples.
    ASSERT_EQ(bytes.size(), 44u + 24000u * 2 * 4);
    EXPECT_EQ(std::string(bytes.data(), 4), "RIFF");
    uint32_t dataBytes = 0;
    // The last 4 header bytes hold the size of the sample data. WAV stores it little-endian and
    // memcpy keeps the byte order, so the check expects a little-endian machine.
    std::memcpy(&dataBytes, bytes.data() + 40, 4);
    EXPECT_EQ(dataBytes, 24000u * 2 * 4);
    std::vector<float> samples((bytes.size() - 44) / 4);
    std::memcpy(samples.data(), bytes.data() + 44, samples.size() * 4);
    // The clip lasts 0.25 s, so 12000 of the 24000 frames are loud and the rest silent.
    EXPECT_NEAR(double(Measure(samples, 1).loudFrames), 12000, 2);
}

TEST(AudioDevice, OpensOnADriverWithoutHardwareAndExplainsAMissingOne) {
    std::string why;
    auto none = MakeSdlOutput({.driver = "no-such-driver"}, why);
    EXPECT_EQ(none, nullptr);
    EXPECT_FALSE(why.empty());
    // Cleared so that a message from the second attempt is not mistaken for the first one's.
    why.clear();
    // SDL's dummy driver plays to nothing, so the device path also runs on machines without a
    // sound card.
    auto dummy = MakeSdlOutput({.bufferFrames = 512, .driver = "dummy"}, why);
    ASSERT_NE(dummy, nullptr) << why;
    EXPECT_NE(dummy->Describe().find("dummy"), std::string::npos);
    auto clip = Constant(0.5f, 0.1);
    // The command is built by hand, with no AudioSystem or source between the test and the device.
    // Its issue time is what the start latency is counted from.
    std::vector<VoiceCommand> start{{.kind = VoiceCommand::Kind::Start,
                                     .voice = 1,
                                     .gainLeft = 1,
                                     .gainRight = 1,
                                     .clip = clip->Data(),
                                     .issuedNs = SteadyNowNs()}};
    dummy->Submit(start, 0);
    // The latency is read only after the flush, since it exists once the device has started the
    // voice.
    dummy->Flush();
    EXPECT_GT(dummy->LastStartLatencyNs(), 0);
}
