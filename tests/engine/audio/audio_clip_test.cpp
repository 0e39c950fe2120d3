// Ogg Vorbis clips: format and length read at load, samples on demand, clear errors for bad bytes.
#include <gtest/gtest.h>
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/audio/audio_clip.h"

namespace {

// A sine tone encoded in memory, so the test needs no sound files.
std::vector<std::byte> EncodeTone(int channels, int rate, int frames) {
    vorbis_info info;
    vorbis_info_init(&info);
    EXPECT_EQ(vorbis_encode_init_vbr(&info, channels, rate, 0.4f), 0);
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 1);
    std::vector<std::byte> out;
    auto append = [&](const ogg_page& page) {
        auto* h = reinterpret_cast<const std::byte*>(page.header);
        auto* b = reinterpret_cast<const std::byte*>(page.body);
        out.insert(out.end(), h, h + page.header_len);
        out.insert(out.end(), b, b + page.body_len);
    };
    ogg_packet header, commentPacket, code;
    vorbis_analysis_headerout(&dsp, &comment, &header, &commentPacket, &code);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &commentPacket);
    ogg_stream_packetin(&stream, &code);
    ogg_page page;
    while (ogg_stream_flush(&stream, &page)) append(page);

    const int chunk = 1024;
    for (int done = 0; done <= frames;) {
        const int n = std::min(chunk, frames - done);
        if (n > 0) {
            float** buffer = vorbis_analysis_buffer(&dsp, n);
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c)
                    buffer[c][i] = 0.5f * std::sin(2.0f * 3.14159265f * 440.0f * static_cast<float>(done + i) / rate);
        }
        vorbis_analysis_wrote(&dsp, n);
        done += n > 0 ? n : 1;
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page)) append(page);
            }
        }
    }
    while (ogg_stream_flush(&stream, &page)) append(page);
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

}  // namespace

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
    for (float s : pcm) peak = std::max(peak, std::fabs(s));
    EXPECT_NEAR(peak, 0.5f, 0.1f) << "the tone survives the round trip";
}

TEST(AudioClip, BadBytesAreAClearError) {
    const std::vector<std::vector<std::byte>> cases = {
        {},
        {std::byte{'O'}, std::byte{'g'}, std::byte{'g'}, std::byte{'S'}},
        std::vector<std::byte>(100, std::byte{0x42}),
    };
    for (const auto& bytes : cases) {
        try {
            engine::audio::AudioClip::FromOggVorbis(bytes, "broken");
            ADD_FAILURE() << "accepted " << bytes.size() << " bad bytes";
        } catch (const engine::audio::AudioClipError& e) {
            EXPECT_NE(std::string(e.what()).find("'broken'"), std::string::npos);
        }
    }
    // A stream cut short keeps its header but not its length or samples.
    auto whole = EncodeTone(1, 8000, 8000);
    whole.resize(whole.size() / 2);
    try {
        auto clip = engine::audio::AudioClip::FromOggVorbis(whole, "cut");
        EXPECT_LT(clip->DecodePcm().size(), 8000u);
    } catch (const engine::audio::AudioClipError&) {
        SUCCEED();
    }
}
