#pragma once
// The mixing core: voices that read clips (short ones decoded once and shared, long ones streamed), resampled
// to 48 kHz by linear interpolation and summed into stereo floats. It has no thread of its own: an output
// owns one Mixer and calls it only from its mixing thread, so nothing in here is shared or locked.
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "engine/audio/ogg_stream.h"
#include "engine/audio/voice_command.h"

namespace engine::audio {

class Mixer {
public:
    // Clips at most this long are decoded whole the first time they play and shared by every voice after.
    static constexpr double kDecodeWholeSeconds = 4.0;
    // A gain change glides over this many output frames, so volume steps do not click.
    static constexpr int kGainRampFrames = 256;

    void Apply(std::span<VoiceCommand> commands);
    // Adds nothing to silence: writes `frames` stereo frames (interleaved) into `out`, clamped to -1..1.
    void Render(float* out, int frames);

    size_t VoiceCount() const { return _voices.size(); }
    // Steady-clock time the last started voice was first rendered minus when it was asked for, in ns; 0 before.
    int64_t LastStartLatencyNs() const { return _lastStartLatencyNs; }
    // Warnings met while mixing (a damaged stream); the owner reports them on its own terms.
    std::vector<std::string> TakeProblems() { return std::exchange(_problems, {}); }

private:
    struct Voice {
        uint32_t id = 0, group = 0;
        std::shared_ptr<const ClipData> clip;
        std::shared_ptr<const std::vector<float>> whole;  // decoded whole, or the clip's own samples
        std::unique_ptr<OggStream> stream;                // streamed
        std::vector<float> window;                        // streamed frames [windowBegin, windowBegin + count)
        const float* frames = nullptr;
        int64_t windowBegin = 0, windowCount = 0;
        int64_t streamNext = 0;  // the next frame the stream will give
        int64_t total = 0;
        int channels = 1;
        double position = 0;  // in clip frames
        double step = 1;      // clip frames per output frame
        bool loop = false, paused = false, finished = false, rendered = false;
        bool reverse = false;  // a negative pitch on a clip held whole plays it backwards
        float gainLeft = 0, gainRight = 0, targetLeft = 0, targetRight = 0;
        float rampLeft = 0, rampRight = 0;
        int rampFrames = 0;
        int64_t issuedNs = 0;
    };

    void Start(const VoiceCommand& c);
    Voice* Find(uint32_t id);
    void SetGain(Voice& v, float left, float right, bool glide);
    void MixVoice(Voice& v, float* out, int frames);
    bool Refill(Voice& v, int64_t frame);
    std::shared_ptr<const std::vector<float>> DecodedWhole(const std::shared_ptr<const ClipData>& clip);

    std::vector<std::unique_ptr<Voice>> _voices;
    std::map<const ClipData*, std::pair<std::shared_ptr<const ClipData>, std::shared_ptr<const std::vector<float>>>>
        _decoded;
    std::vector<float> _mix;
    int64_t _lastStartLatencyNs = 0;
    std::vector<std::string> _problems;
};

}  // namespace engine::audio
