// The sample game's own sounds, heard through their figures: whole streams of the lengths the recipe makes,
// audible and not clipped, the click at its pitch.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iostream>

#include "engine/audio/audio_clip.h"
#include "tests/engine/audio/audio_test_support.h"

namespace {

std::shared_ptr<engine::audio::AudioClip> Load(const std::string& address) {
    std::ifstream in(std::string(GH_SOURCE_DIR) + "/examples/game/content/" + address, std::ios::binary);
    std::vector<char> raw((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::byte> bytes(raw.size());
    std::memcpy(bytes.data(), raw.data(), raw.size());
    return engine::audio::AudioClip::FromOggVorbis(std::move(bytes), address);
}

// Mono clips of the sample as the tests' stereo figures read them.
std::vector<float> AsStereo(const engine::audio::AudioClip& clip) {
    std::vector<float> pcm = clip.DecodePcm(), stereo;
    for (size_t i = 0; i < pcm.size(); i += clip.Channels()) {
        stereo.push_back(pcm[i]);
        stereo.push_back(pcm[i]);
    }
    return stereo;
}

}  // namespace

TEST(SampleSounds, TheRecipesFiguresHold) {
    struct Case {
        const char* address;
        double seconds;
        double minRms, maxPeak;
    } cases[] = {
        {"Music/login.ogg", 8.0, 0.05, 1.0}, {"Music/lobby.ogg", 8.0, 0.05, 1.0}, {"Sfx/click.ogg", 0.06, 0.1, 1.0}};
    for (const Case& c : cases) {
        auto clip = Load(c.address);
        EXPECT_EQ(clip->Channels(), 1) << c.address;
        EXPECT_NEAR(clip->Length(), c.seconds, 0.01) << c.address;
        auto f = audio_test::Measure(AsStereo(*clip), 0);
        EXPECT_GT(f.rms, c.minRms) << c.address;
        EXPECT_LT(f.peak, c.maxPeak) << c.address << " is not clipped";
        std::cout << c.address << ": " << clip->Length() << " s at " << clip->Frequency() << " Hz, peak " << f.peak
                  << ", RMS " << f.rms << "\n";
    }
    // The clip's rate is 22.05 kHz: the figures assume 48 kHz, so the crossings read high by 48000 / 22050.
    auto click = audio_test::Measure(AsStereo(*Load("Sfx/click.ogg")), 0);
    EXPECT_NEAR(click.hz * 22050.0 / 48000.0, 1800, 60) << "the click's pitch";
}
