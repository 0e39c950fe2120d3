#pragma once
// Where the mix goes. Three back ends share this interface: a silent one for headless runs (nothing is mixed;
// playback still advances on the engine clock, which the sources keep), a clocked one that mixes exactly the
// engine's time on a thread of its own (the WAV file writer; tests capture its samples), and the SDL audio
// device, whose own thread pulls the mix. Every output owns its Mixer and touches it only from its thread.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/audio/voice_command.h"

namespace engine::audio {

class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    virtual std::string Describe() const = 0;
    // The commands of one frame and the real seconds the frame stands for, from the frame thread. Never waits
    // on mixing or decoding; takes the commands (leaves the vector empty).
    virtual void Submit(std::vector<VoiceCommand>& commands, double seconds) = 0;
    // Waits until everything submitted so far has been mixed (tests, the end of a run).
    virtual void Flush() {}
    // Steady-clock ns from a play request to its first samples leaving the mixer, plus the device's buffer.
    virtual int64_t LastStartLatencyNs() const { return 0; }
    // Warnings the mixing thread met (a stream damaged past its headers), for the frame thread to report.
    virtual std::vector<std::string> TakeProblems() { return {}; }
};

std::unique_ptr<AudioOutput> MakeSilentOutput();

// Mixes on its own thread exactly the seconds submitted (rounded to whole frames overall, so the run's length
// is exact) and hands each mixed block, interleaved stereo at 48 kHz, to `sink` on that thread.
using BlockSink = std::function<void(std::span<const float> interleaved)>;
std::unique_ptr<AudioOutput> MakeClockedOutput(BlockSink sink, std::string description);

// Writes the mix to a 32-bit float WAV file; the header is kept true as the file grows, so a killed run still
// leaves a playable file. Throws std::runtime_error naming the file when it cannot be created.
std::unique_ptr<AudioOutput> MakeWavFileOutput(const std::filesystem::path& file);

struct DeviceOptions {
    int bufferFrames = 512;  // per callback: 10.7 ms at 48 kHz
    std::string driver;      // SDL audio driver ("" = SDL's choice; "dummy" and "disk" work without hardware)
};
// The SDL audio device, or null with `why` set when there is none to open.
std::unique_ptr<AudioOutput> MakeSdlOutput(const DeviceOptions& options, std::string& why);

}  // namespace engine::audio
