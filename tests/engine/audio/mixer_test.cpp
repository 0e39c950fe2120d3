// The mixing core, driven directly: resampling and pitch change the length, voices sum, loops go on, pause
// holds, streamed and decoded clips sound alike, gain changes glide.
#include "engine/audio/mixer.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/engine/audio/audio_test_support.h"

using namespace engine::audio;
using audio_test::Measure;

namespace {

// A flat level makes expected values exact: interpolating between equal samples yields the same
// value, so resampling cannot blur a check. The frame count is per channel, so 100 stereo frames
// need 200 samples.
std::shared_ptr<AudioClip> Constant(float value, int rate, int frames, int channels = 1) {
    return AudioClip::FromSamples(std::vector<float>(static_cast<size_t>(frames * channels), value), channels, rate,
                                  "constant");
}

// The group number is the voice number, so a StopGroup command sent later with that number ends
// this voice. Clip rate is not passed here: it travels with the clip's data.
VoiceCommand StartOf(uint32_t voice, const std::shared_ptr<AudioClip>& clip, float gain = 1, float pitch = 1,
                     bool loop = false) {
    return {.kind = VoiceCommand::Kind::Start,
            .voice = voice,
            .group = voice,
            .gainLeft = gain,
            .gainRight = gain,
            .pitch = pitch,
            .loop = loop,
            .clip = clip->Data()};
}

// The size is cut to whole frames before doubling, so the buffer always holds complete left and
// right pairs. The mixer keeps its state, so a second call goes on where the first stopped.
std::vector<float> RenderSeconds(Mixer& m, double seconds) {
    std::vector<float> out(static_cast<size_t>(seconds * kMixRate) * 2);
    m.Render(out.data(), static_cast<int>(out.size() / 2));
    return out;
}

void Apply(Mixer& m, std::vector<VoiceCommand> commands) {
    m.Apply(commands);
}

}  // namespace

// Expected length is 24000 clip frames times 48000 / rate, divided by the size of the pitch. At
// 24000 Hz and pitch 0.5 that is 24000 * 2 / 0.5 = 96000 frames, or 2 s, which still leaves
// silence at the end of the 2.5 s render.
TEST(Mixer, LengthFollowsClipRateAndPitch) {
    struct Case {
        int rate;
        float pitch;
        size_t expectedFrames;  // output frames that carry sound
    } cases[] = {{48000, 1, 24000}, {48000, 2, 12000},  {48000, 0.5f, 48000}, {24000, 1, 48000},
                 {96000, 1, 12000}, {48000, -2, 12000}, {24000, 0.5f, 96000}};
    for (const Case& c : cases) {
        Mixer m;
        Apply(m, {StartOf(1, Constant(0.5f, c.rate, 24000), 1, c.pitch)});
        auto out = RenderSeconds(m, 2.5);
        auto left = Measure(out, 0);
        EXPECT_NEAR(double(left.loudFrames), double(c.expectedFrames), 2) << c.rate << " Hz at pitch " << c.pitch;
        EXPECT_NEAR(left.peak, 0.5, 1e-6);
        EXPECT_EQ(m.VoiceCount(), 0u) << "a voice that ran out is gone";
    }
}

TEST(Mixer, VoicesSumAndGainsPanAndClamp) {
    Mixer m;
    // Both voices cover frame 100, giving 0.25 + 0.25. At frame 3000 the 2400-frame clip is over
    // and one 0.25 remains.
    Apply(m, {StartOf(1, Constant(0.25f, 48000, 4800)), StartOf(2, Constant(0.25f, 48000, 2400))});
    auto out = RenderSeconds(m, 0.1);
    EXPECT_NEAR(out[2 * 100], 0.5f, 1e-6) << "two voices overlap";
    EXPECT_NEAR(out[2 * 3000], 0.25f, 1e-6) << "the shorter one has ended";

    // The 0.1 s render used up all 4800 frames of voice 1, so this voice sounds alone. Its first
    // frame must already carry the starting gain: 0.2 on the left, and 3.0 cut to 1.0 on the
    // right.
    VoiceCommand right = StartOf(3, Constant(1.0f, 48000, 4800));
    right.gainLeft = 0.2f;
    right.gainRight = 3.0f;
    Apply(m, {right});
    out = RenderSeconds(m, 0.01);
    EXPECT_NEAR(out[0], 0.2f, 1e-6);
    EXPECT_FLOAT_EQ(out[1], 1.0f) << "the mix is clamped to full scale";
}

TEST(Mixer, LoopPauseStopAndGlide) {
    Mixer m;
    // The clip lasts 480 frames, so 0.5 s of output runs through it 50 times and crosses the seam
    // on nearly every hundredth of a second.
    Apply(m, {StartOf(7, Constant(0.5f, 48000, 480), 1, 1, true)});
    auto out = RenderSeconds(m, 0.5);
    EXPECT_EQ(Measure(out, 0).loudFrames, out.size() / 2) << "a loop has no gaps";

    Apply(m, {{.kind = VoiceCommand::Kind::Pause, .voice = 7}});
    EXPECT_EQ(Measure(RenderSeconds(m, 0.1), 0).loudFrames, 0u);
    // Both commands go in one batch, so the first frame after the pause is also the first of the
    // glide.
    Apply(m, {{.kind = VoiceCommand::Kind::Resume, .voice = 7},
              {.kind = VoiceCommand::Kind::SetGain, .voice = 7, .gainLeft = 0, .gainRight = 0}});
    out = RenderSeconds(m, 0.1);
    EXPECT_GT(out[0], 0.49f) << "a gain change starts where the gain was";
    // A straight glide from 0.5 to 0 is near 0.25 at its middle, so frame 128 has to lie about
    // halfway along the ramp.
    EXPECT_LT(out[2 * 128], 0.26f);
    EXPECT_GT(out[2 * 128], 0.24f) << "and glides";
    EXPECT_EQ(out[2 * Mixer::kGainRampFrames], 0.0f) << "to its target";

    Apply(m, {{.kind = VoiceCommand::Kind::StopGroup, .voice = 7}});
    EXPECT_EQ(m.VoiceCount(), 0u);
}

TEST(Mixer, StreamedAndDecodedClipsSoundAlike) {
    // 1 s is decoded once and shared; 6 s is longer than the mixer decodes whole and is streamed.
    for (int seconds : {1, 6}) {
        auto clip = AudioClip::FromOggVorbis(audio_test::EncodeTone(1, 48000, 48000 * seconds, 440, 0.5f), "tone");
        Mixer m;
        // Both voices start in the same batch and stay in phase, so amplitudes add: 0.5 * (1 +
        // 0.5) = 0.75, and a sine's RMS is its peak over the root of two. Voices that disturbed
        // each other's place in the clip would miss that figure.
        Apply(m, {StartOf(1, clip), StartOf(2, clip, 0.5f)});
        auto out = RenderSeconds(m, seconds + 0.5);
        // Measuring stops where the clip does, as the silent half second would pull down both
        // pitch and RMS.
        auto f = Measure(out, 0, 0, static_cast<size_t>(seconds) * kMixRate);
        EXPECT_NEAR(f.hz, 440, 3) << seconds << " s";
        EXPECT_NEAR(f.rms, 0.75 / std::sqrt(2.0), 0.02) << "both voices of one clip, " << seconds << " s";
        EXPECT_EQ(Measure(out, 0, static_cast<size_t>(seconds) * kMixRate + 10).loudFrames, 0u);
        EXPECT_EQ(m.VoiceCount(), 0u);
    }
}

TEST(Mixer, SeekingAStreamedClipAndLoopingIt) {
    auto clip = AudioClip::FromOggVorbis(audio_test::EncodeTone(2, 44100, 44100 * 5, 1000, 0.4f), "long");
    Mixer m;
    VoiceCommand start = StartOf(1, clip, 1, 1, true);
    // Starting at 4.5 s of a 5 s clip brings the wrap after half a second, and the remaining 1.5 s
    // play from the start.
    start.seconds = 4.5;
    Apply(m, {start});
    auto out = RenderSeconds(m, 2.0);
    auto f = Measure(out, 1);
    // Not every frame can count as loud, because a sine passes below the 1e-4 threshold around its
    // zero crossings.
    EXPECT_GT(f.loudFrames, out.size() / 2 * 99 / 100) << "the loop wraps from the end to the start without a gap";
    EXPECT_NEAR(f.hz, 1000, 10) << "resampled from 44.1 kHz at its own pitch";
    EXPECT_EQ(m.VoiceCount(), 1u);
}

TEST(Mixer, ANegativePitchPlaysAClipBackwards) {
    std::vector<float> ramp(4800);
    // Each sample's value tells its position, so a wrong index shows up as a wrong level.
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = float(i) / ramp.size();
    for (int channels : {1, 2}) {
        std::vector<float> interleaved;
        for (float s : ramp)
            for (int c = 0; c < channels; ++c) interleaved.push_back(s);
        Mixer m;
        Apply(m, {StartOf(1, AudioClip::FromSamples(interleaved, channels, 48000, "ramp"), 1, -1)});
        auto out = RenderSeconds(m, 0.2);
        EXPECT_NEAR(out[0], ramp.back(), 1e-6) << channels;
        // Output frame 2400 must hold clip sample 4799 - 2400 = 2399. The added 1 picks the right
        // channel, which a mono clip has to fill as well.
        EXPECT_NEAR(out[2 * 2400 + 1], ramp[4800 - 1 - 2400], 1e-6) << channels;
        EXPECT_NEAR(out[2 * 4799], 0.0f, 1e-6) << channels;
        EXPECT_EQ(Measure(out, 0, 4800).loudFrames, 0u) << channels;
    }
}
