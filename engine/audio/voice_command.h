#pragma once
// What the frame thread tells the mixer. Commands of one frame travel together and are applied, in order,
// before the mixer renders the time that frame stands for.
#include <cstdint>
#include <memory>

#include "engine/audio/audio_clip.h"

namespace engine::audio {

inline constexpr int kMixRate = 48000;  // every output mixes 48 kHz stereo floats
inline constexpr int kMixChannels = 2;

struct VoiceCommand {
    enum class Kind : uint8_t { Start, Stop, StopGroup, Pause, Resume, SetGain, SetPitch, SetLoop, Seek };
    Kind kind = Kind::Start;
    uint32_t voice = 0;  // the voice, or for StopGroup / Pause / Resume the group (a source and its one-shots)
    uint32_t group = 0;  // Start: the group the new voice belongs to
    float gainLeft = 0, gainRight = 0;
    float pitch = 1;
    bool loop = false;
    double seconds = 0;                    // Start / Seek: where in the clip
    std::shared_ptr<const ClipData> clip;  // Start only
    int64_t issuedNs = 0;                  // steady-clock time of the request (latency figures)
};

// Steady-clock nanoseconds, for latency figures.
int64_t SteadyNowNs();

}  // namespace engine::audio
