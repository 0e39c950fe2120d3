/*
 * Discards each batch of voice commands on submission, handing the caller back an empty vector, so
 * that nothing is ever mixed.
 */
#include "engine/audio/audio_output.h"

namespace engine::audio {

namespace {

class SilentOutput final : public AudioOutput {
public:
    std::string Describe() const override { return "silent"; }
    void Submit(std::vector<VoiceCommand>& commands, double) override { commands.clear(); }
};

}  // namespace

std::unique_ptr<AudioOutput> MakeSilentOutput() {
    return std::make_unique<SilentOutput>();
}

}  // namespace engine::audio
