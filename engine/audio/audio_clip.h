#pragma once
// A sound as content: an Ogg Vorbis stream whose format and length are read when it loads. The samples are
// decoded on demand (a mixer streams them; the headless build never needs them).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/reflection.h"

namespace engine::audio {

struct AudioClipError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class AudioClip : public Asset {
public:
    static void Describe(ClassBuilder<AudioClip>& c);
    const ClassDescription& Class() const { return ClassOf<AudioClip>(); }

    // Reads the stream's format and length; throws AudioClipError naming the clip for bytes that are not a
    // valid Ogg Vorbis stream.
    static std::shared_ptr<AudioClip> FromOggVorbis(std::vector<std::byte> bytes, std::string name);

    int32_t Channels() const { return _channels; }
    int32_t Frequency() const { return _frequency; }
    int64_t Samples() const { return _samples; }  // per channel
    float Length() const { return _frequency > 0 ? static_cast<float>(_samples) / _frequency : 0.0f; }

    // Every sample, channels interleaved, as floats in -1..1.
    std::vector<float> DecodePcm() const;

private:
    AudioClip(std::string name, std::vector<std::byte> bytes) : Asset(std::move(name)), _bytes(std::move(bytes)) {}

    std::vector<std::byte> _bytes;
    int32_t _channels = 0;
    int32_t _frequency = 0;
    int64_t _samples = 0;
};

}  // namespace engine::audio
