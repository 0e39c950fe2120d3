// Ogg Vorbis clips: format and length read at load, samples on demand, clear errors for bad bytes.
#include "engine/audio/audio_clip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "tests/engine/audio/audio_test_support.h"

using audio_test::EncodeTone;

// Samples counts per channel: 11025 at 22050 Hz last 0.5 s, while the decoded data interleaves two
// channels and so holds 22050 floats.
TEST(AudioClip, ReadsFormatAndLengthAtLoadAndDecodesOnDemand) {
    auto clip = engine::audio::AudioClip::FromOggVorbis(EncodeTone(2, 22050, 11025), "tone");
    EXPECT_EQ(clip->Name(), "tone");
    EXPECT_EQ(clip->Channels(), 2);
    EXPECT_EQ(clip->Frequency(), 22050);
    EXPECT_EQ(clip->Samples(), 11025);
    EXPECT_FLOAT_EQ(clip->Length(), 0.5f);
    std::vector<float> pcm = clip->DecodePcm();
    ASSERT_EQ(pcm.size(), 2u * 11025u);
    float peak = 0;
    // Vorbis is lossy, so only the peak is compared, and loosely: 0.4 to 0.6 passes.
    for (float s : pcm) peak = std::max(peak, std::fabs(s));
    EXPECT_NEAR(peak, 0.5f, 0.1f) << "the tone survives the round trip";
}

TEST(AudioClip, BadBytesAreAClearError) {
    // No bytes at all, the Ogg marker with nothing after it, and bytes without the marker.
    const std::vector<std::vector<std::byte>> cases = {
        {},
        {std::byte{'O'}, std::byte{'g'}, std::byte{'g'}, std::byte{'S'}},
        std::vector<std::byte>(100, std::byte{0x42}),
    };
    for (const auto& bytes : cases) {
        try {
            engine::audio::AudioClip::FromOggVorbis(bytes, "broken");
            // Reached only when nothing was thrown. An exception of another type is not caught
            // here and fails the test too.
            ADD_FAILURE() << "accepted " << bytes.size() << " bad bytes";
        } catch (const engine::audio::AudioClipError& e) {
            EXPECT_NE(std::string(e.what()).find("'broken'"), std::string::npos);
        }
    }
    // A stream cut short anywhere past its headers is refused, not played short.
    const auto whole = EncodeTone(1, 8000, 8000);
    // Shows that the uncut stream loads, so the refusals below come from the cut alone.
    EXPECT_NO_THROW(engine::audio::AudioClip::FromOggVorbis(whole, "whole"));
    // Half the stream, all but its last byte, and all but its last 40: even one missing byte must
    // be noticed.
    for (size_t keep : {whole.size() / 2, whole.size() - 1, whole.size() - 40}) {
        auto cut = whole;
        cut.resize(keep);
        try {
            engine::audio::AudioClip::FromOggVorbis(cut, "cut");
            ADD_FAILURE() << "accepted a stream cut to " << keep << " of " << whole.size() << " bytes";
        } catch (const engine::audio::AudioClipError& e) {
            EXPECT_NE(std::string(e.what()).find("'cut'"), std::string::npos);
        }
    }
}
