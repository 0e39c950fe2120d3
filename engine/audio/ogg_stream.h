#pragma once
// An Ogg Vorbis decoder over a clip's bytes in memory. Each playing voice opens its own, so one clip plays on
// many sources at once. Not thread-safe: one owner at a time.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/audio_clip.h"

namespace engine::audio {

class OggStream {
public:
    // Throws AudioClipError naming the clip when its bytes are not a readable stream.
    explicit OggStream(std::shared_ptr<const ClipData> clip);
    ~OggStream();
    OggStream(const OggStream&) = delete;
    OggStream& operator=(const OggStream&) = delete;

    int32_t Channels() const { return _channels; }
    int32_t Frequency() const { return _frequency; }
    int64_t Frames() const { return _frames; }  // -1 when the stream's end cannot be found

    // Appends up to `frames` frames, interleaved, to `out`; returns how many came (0 at the end). Throws
    // AudioClipError for a damaged stream.
    int64_t Read(std::vector<float>& out, int64_t frames);
    // Moves to frame `frame`; false when the stream cannot seek there.
    bool Seek(int64_t frame);

private:
    struct State;
    std::unique_ptr<State> _state;
    std::shared_ptr<const ClipData> _clip;
    int32_t _channels = 0;
    int32_t _frequency = 0;
    int64_t _frames = 0;
};

}  // namespace engine::audio
