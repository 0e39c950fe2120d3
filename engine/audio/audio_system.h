#pragma once
// The frame thread's side of sound: the chosen output, the command queue to its mixer, and the sources that
// play. At the start of every frame it hands the output the commands issued since the last frame together
// with the real seconds that passed, then advances every source by those seconds. One per engine; sources
// find it through Current().
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/audio/audio_output.h"
#include "engine/core/frame_service.h"

namespace engine {
class Engine;
}

namespace engine::audio {

class AudioSource;

class AudioSystem final : public FrameService {
public:
    explicit AudioSystem(Engine& engine, std::unique_ptr<AudioOutput> output = MakeSilentOutput());
    ~AudioSystem() override;
    AudioSystem(const AudioSystem&) = delete;
    AudioSystem& operator=(const AudioSystem&) = delete;

    static AudioSystem* Current();

    AudioOutput& Output() { return *_output; }
    // Everything queued so far goes to the old output first; playing voices do not move across.
    void SetOutput(std::unique_ptr<AudioOutput> output);
    // Hands over what is queued (no time passes) and waits until the output has mixed it (tests, shutdown).
    void Flush();

    uint32_t NewId() { return ++_nextId; }
    void Queue(VoiceCommand command) { _pending.push_back(std::move(command)); }
    size_t PendingCount() const { return _pending.size(); }

    void Register(AudioSource* source);
    void Unregister(AudioSource* source);

    void DeliverCompletions() override;

private:
    Engine& _engine;
    std::unique_ptr<AudioOutput> _output;
    std::vector<VoiceCommand> _pending;
    std::vector<AudioSource*> _sources;
    uint32_t _nextId = 0;
    double _lastTime = -1;  // Time::unscaledTime of the last step
};

}  // namespace engine::audio
