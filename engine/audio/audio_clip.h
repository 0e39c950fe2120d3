#pragma once
// A sound as content: an Ogg Vorbis stream whose format and length are read when it loads, or samples made in
// memory. The samples of a stream are decoded by the mixer as it plays (short clips once, long ones streamed);
// the frame thread never decodes to play.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/reflection.h"

namespace engine::audio {

struct AudioClipError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What the mixer plays: immutable once made, shared by every source that plays the clip.
struct ClipData {
    std::string name;
    std::vector<std::byte> ogg;  // the compressed stream, or empty
    std::vector<float> pcm;      // interleaved samples of a clip made in memory, or empty
    int32_t channels = 0;
    int32_t frequency = 0;
    int64_t frames = 0;  // per channel
};

class AudioClip : public Asset {
public:
    static void Describe(ClassBuilder<AudioClip>& c);
    const ClassDescription& Class() const { return ClassOf<AudioClip>(); }

    // Reads the stream's format and length; throws AudioClipError naming the clip for bytes that are not a
    // valid Ogg Vorbis stream, or whose length cannot be read (a truncated file).
    static std::shared_ptr<AudioClip> FromOggVorbis(std::vector<std::byte> bytes, std::string name);
    // A clip of interleaved samples in -1..1; throws AudioClipError for a shape that does not add up.
    static std::shared_ptr<AudioClip> FromSamples(std::vector<float> interleaved, int32_t channels, int32_t frequency,
                                                  std::string name);

    int32_t Channels() const { return _data->channels; }
    int32_t Frequency() const { return _data->frequency; }
    int64_t Samples() const { return _data->frames; }  // per channel
    float Length() const {
        return _data->frequency > 0 ? static_cast<float>(static_cast<double>(_data->frames) / _data->frequency) : 0.0f;
    }
    const std::shared_ptr<const ClipData>& Data() const { return _data; }

    // Every sample, channels interleaved, as floats in -1..1 (tools and tests; playback never calls it).
    std::vector<float> DecodePcm() const;

private:
    AudioClip(std::shared_ptr<const ClipData> data) : Asset(data->name), _data(std::move(data)) {}

    std::shared_ptr<const ClipData> _data;
};

}  // namespace engine::audio
