#pragma once
// Sound for tests, made in memory (tones encoded as Ogg Vorbis, constant clips), a capture of what an output
// mixes, and the figures the tests listen through: length, peak, RMS per window, pitch from zero crossings.
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <span>
#include <stdexcept>
#include <vector>

#include "engine/audio/audio_output.h"

namespace audio_test {

// A sine tone encoded in memory, so the test needs no sound files.
inline std::vector<std::byte> EncodeTone(int channels, int rate, int frames, float hz = 440.0f,
                                         float amplitude = 0.5f) {
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, channels, rate, 0.4f) != 0) throw std::runtime_error("the encoder refused the format");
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
                    buffer[c][i] = amplitude * std::sin(2.0f * 3.14159265f * hz * static_cast<float>(done + i) / rate);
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

// Everything a clocked output mixed, interleaved stereo at 48 kHz.
struct Capture {
    std::mutex mutex;
    std::vector<float> samples;
    size_t Frames() {
        std::lock_guard lock(mutex);
        return samples.size() / 2;
    }
};

inline std::unique_ptr<engine::audio::AudioOutput> MakeCaptureOutput(std::shared_ptr<Capture> capture) {
    return engine::audio::MakeClockedOutput(
        [capture](std::span<const float> block) {
            std::lock_guard lock(capture->mutex);
            capture->samples.insert(capture->samples.end(), block.begin(), block.end());
        },
        "capture");
}

// Figures of one channel (0 left, 1 right) of interleaved stereo, over frames [begin, end).
struct Figures {
    double peak = 0, rms = 0, hz = 0;
    size_t loudFrames = 0;  // frames above a whisper (|s| > 1e-4)
    size_t firstLoud = 0, lastLoud = 0;
    // Seconds from the first to the last frame above a whisper: a sound's length, zero crossings included.
    double LoudSeconds() const { return loudFrames ? double(lastLoud - firstLoud + 1) / 48000 : 0; }
};

inline Figures Measure(const std::vector<float>& stereo, int channel, size_t begin = 0, size_t end = SIZE_MAX) {
    Figures f;
    end = std::min(end, stereo.size() / 2);
    if (begin >= end) return f;
    double sum = 0;
    size_t crossings = 0;
    for (size_t i = begin; i < end; ++i) {
        const float s = stereo[2 * i + channel];
        f.peak = std::max<double>(f.peak, std::fabs(s));
        sum += double(s) * s;
        if (std::fabs(s) > 1e-4f) {
            if (!f.loudFrames++) f.firstLoud = i;
            f.lastLoud = i;
        }
        if (i > begin && (stereo[2 * (i - 1) + channel] < 0) != (s < 0)) ++crossings;
    }
    f.rms = std::sqrt(sum / double(end - begin));
    f.hz = crossings / 2.0 / (double(end - begin) / 48000.0);
    return f;
}

// RMS of one channel in windows of `seconds`.
inline std::vector<double> RmsPerWindow(const std::vector<float>& stereo, int channel, double seconds) {
    std::vector<double> out;
    const size_t window = static_cast<size_t>(seconds * 48000);
    for (size_t at = 0; at + window <= stereo.size() / 2; at += window)
        out.push_back(Measure(stereo, channel, at, at + window).rms);
    return out;
}

}  // namespace audio_test
