/*
 * Builds clips from a compressed Ogg Vorbis stream or from samples in memory, and decodes either
 * kind to floats on request. Both factories check their input first, then fill one ClipData and
 * hand it to the clip as const, so nothing in it changes afterwards. DecodePcm tells the two kinds
 * apart by whether the compressed bytes are empty.
 */
#include "engine/audio/audio_clip.h"

#include "engine/audio/ogg_stream.h"

namespace engine::audio {

namespace {

// A whole stream ends with a complete page flagged end-of-stream; a file cut short does not, even when the
// decoder would play what is left.
bool EndsWithFinalPage(const std::vector<std::byte>& b) {
    // Searches backwards from the last offset where a 27-byte page header still fits, so the first
    // match is the last page. Fewer than 27 bytes skip the loop and count as cut short.
    for (size_t at = b.size() >= 27 ? b.size() - 27 + 1 : 0; at-- > 0;) {
        if (b[at] != std::byte{'O'} || b[at + 1] != std::byte{'g'} || b[at + 2] != std::byte{'g'} ||
            b[at + 3] != std::byte{'S'})
            continue;
        const auto headerType = std::to_integer<unsigned>(b[at + 5]);
        const size_t segments = std::to_integer<size_t>(b[at + 26]);
        if (at + 27 + segments > b.size()) return false;
        size_t body = 0;
        // The segment table holds one length per byte, and their sum is the body size. Segments of
        // 255 and 10 make a page of 27 + 2 + 265 = 294 bytes, which must end exactly where the
        // file ends.
        for (size_t i = 0; i < segments; ++i) body += std::to_integer<size_t>(b[at + 27 + i]);
        return (headerType & 0x04) != 0 && at + 27 + segments + body == b.size();
    }
    return false;
}

}  // namespace

void AudioClip::Describe(ClassBuilder<AudioClip>& c) {
    c.Name("AudioClip")
        .Namespace("Engine")
        .Property("name", [](const AudioClip& a) { return a.Name(); })
        .Property("channels", &AudioClip::Channels)
        .Property("frequency", &AudioClip::Frequency)
        .Property("samples", &AudioClip::Samples)
        .Property("length", &AudioClip::Length);
}

std::shared_ptr<AudioClip> AudioClip::FromOggVorbis(std::vector<std::byte> bytes, std::string name) {
    auto data = std::make_shared<ClipData>();
    data->name = std::move(name);
    data->ogg = std::move(bytes);
    OggStream stream(data);
    if (stream.Channels() <= 0 || stream.Frequency() <= 0 || stream.Frames() < 0)
        throw AudioClipError("audio clip '" + data->name + "' has no readable length");
    if (!EndsWithFinalPage(data->ogg))
        throw AudioClipError("audio clip '" + data->name + "' is truncated: its stream stops before its end");
    data->channels = stream.Channels();
    data->frequency = stream.Frequency();
    data->frames = stream.Frames();
    return std::shared_ptr<AudioClip>(new AudioClip(std::move(data)));
}

std::shared_ptr<AudioClip> AudioClip::FromSamples(std::vector<float> interleaved, int32_t channels, int32_t frequency,
                                                  std::string name) {
    // The channel test comes first, so the remainder is never taken by zero. An empty vector
    // passes and gives a clip of 0 frames.
    if (channels <= 0 || frequency <= 0 || interleaved.size() % static_cast<size_t>(channels) != 0)
        throw AudioClipError("audio clip '" + name + "': " + std::to_string(interleaved.size()) +
                             " samples do not make whole frames of " + std::to_string(channels) + " channels at " +
                             std::to_string(frequency) + " Hz");
    auto data = std::make_shared<ClipData>();
    data->name = std::move(name);
    data->channels = channels;
    data->frequency = frequency;
    // Counted before the samples are moved away: 96000 samples in 2 channels are 48000 frames.
    data->frames = static_cast<int64_t>(interleaved.size() / static_cast<size_t>(channels));
    data->pcm = std::move(interleaved);
    return std::shared_ptr<AudioClip>(new AudioClip(std::move(data)));
}

std::vector<float> AudioClip::DecodePcm() const {
    if (_data->ogg.empty()) return _data->pcm;
    OggStream stream(_data);
    std::vector<float> pcm;
    pcm.reserve(static_cast<size_t>(_data->frames * _data->channels));
    // The body is empty because Read itself adds to pcm; the loop ends once it reports nothing
    // more.
    while (stream.Read(pcm, 1 << 16) > 0) {
    }
    return pcm;
}

}  // namespace engine::audio
