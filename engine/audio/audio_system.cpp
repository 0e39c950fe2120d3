#include "engine/audio/audio_system.h"

#include <algorithm>

#include "engine/audio/audio_source.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/time.h"

namespace engine::audio {

namespace {
AudioSystem* g_current = nullptr;
}

AudioSystem::AudioSystem(Engine& engine, std::unique_ptr<AudioOutput> output)
    : _engine(engine), _output(output ? std::move(output) : MakeSilentOutput()) {
    _engine.AddFrameService(this);
    g_current = this;
}

AudioSystem::~AudioSystem() {
    _engine.RemoveFrameService(this);
    Flush();
    if (g_current == this) g_current = nullptr;
}

AudioSystem* AudioSystem::Current() {
    return g_current;
}

void AudioSystem::SetOutput(std::unique_ptr<AudioOutput> output) {
    Flush();
    _output = output ? std::move(output) : MakeSilentOutput();
}

void AudioSystem::Flush() {
    _output->Submit(_pending, 0);
    _output->Flush();
}

void AudioSystem::Register(AudioSource* source) {
    if (std::find(_sources.begin(), _sources.end(), source) == _sources.end()) _sources.push_back(source);
}

void AudioSystem::Unregister(AudioSource* source) {
    std::erase(_sources, source);
}

void AudioSystem::DeliverCompletions() {
    // What was asked during the last frame plays from that frame on: the commands go before its time.
    // Measured on the frame's double-precision time, so a long run neither drifts nor loses frames.
    const double now = Time::unscaledTime;
    const double seconds = _lastTime < 0 ? Time::unscaledDeltaTime : std::max(0.0, now - _lastTime);
    _lastTime = now;
    _output->Submit(_pending, seconds);
    for (AudioSource* source : _sources) source->Advance(seconds);
    for (const std::string& problem : _output->TakeProblems()) Log::Warning(problem);
}

}  // namespace engine::audio
