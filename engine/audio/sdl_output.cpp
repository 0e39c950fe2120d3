#include <SDL.h>
#include <dlfcn.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "engine/audio/audio_output.h"
#include "engine/audio/mixer.h"

namespace engine::audio {

namespace {

// ALSA's library prints its own complaints straight to stderr (a dozen lines when there is no sound card),
// before SDL reports the failure that matters in one line of its own. Give it a handler that keeps quiet; the
// library stays loaded for the process so the handler stays set when SDL loads it again.
void QuietAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

void SilenceAlsaLibrary() {
    static const bool done = [] {
        void* library = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
        if (!library) return false;
        using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
        using SetHandler = int (*)(Handler);
        if (auto set = reinterpret_cast<SetHandler>(::dlsym(library, "snd_lib_error_set_handler")))
            set(&QuietAlsaErrors);
        return true;
    }();
    (void)done;
}

// The device's thread pulls the mix; the frame thread's commands wait in a vector that the callback swaps
// out under a lock held only for the swap.
class SdlOutput final : public AudioOutput {
public:
    ~SdlOutput() override {
        if (_device) SDL_CloseAudioDevice(_device);
        if (_initialised) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    bool Open(const DeviceOptions& options, std::string& why) {
        if (!options.driver.empty()) SDL_SetHint(SDL_HINT_AUDIODRIVER, options.driver.c_str());
        SilenceAlsaLibrary();
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            why = std::string("no audio driver: ") + SDL_GetError();
            return false;
        }
        _initialised = true;
        SDL_AudioSpec want{}, have{};
        want.freq = kMixRate;
        want.format = AUDIO_F32SYS;
        want.channels = kMixChannels;
        want.samples = static_cast<Uint16>(options.bufferFrames);
        want.callback = &SdlOutput::Callback;
        want.userdata = this;
        _device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
        if (_device == 0) {
            why = std::string("no audio device: ") + SDL_GetError();
            return false;
        }
        _bufferFrames = have.samples;
        _driver = SDL_GetCurrentAudioDriver() ? SDL_GetCurrentAudioDriver() : "?";
        SDL_PauseAudioDevice(_device, 0);
        return true;
    }

    std::string Describe() const override {
        return "SDL audio device (driver " + _driver + ", " + std::to_string(_bufferFrames) + " frames per buffer)";
    }

    void Submit(std::vector<VoiceCommand>& commands, double) override {
        if (commands.empty()) return;
        std::lock_guard lock(_mutex);
        if (_pending.empty()) {
            _pending.swap(commands);
        } else {
            for (auto& c : commands) _pending.push_back(std::move(c));
            commands.clear();
        }
    }

    void Flush() override {
        // The device drains on its own clock; waiting for one more callback is enough for what was submitted.
        const uint64_t seen = _callbacks.load();
        while (_callbacks.load() < seen + 2 && SDL_GetAudioDeviceStatus(_device) == SDL_AUDIO_PLAYING) SDL_Delay(1);
    }

    int64_t LastStartLatencyNs() const override {
        const int64_t mixed = _latency.load();
        return mixed ? mixed + static_cast<int64_t>(_bufferFrames) * 1'000'000'000 / kMixRate : 0;
    }

    std::vector<std::string> TakeProblems() override {
        std::lock_guard lock(_mutex);
        return std::exchange(_problems, {});
    }

private:
    static void Callback(void* self, Uint8* stream, int bytes) {
        static_cast<SdlOutput*>(self)->Fill(reinterpret_cast<float*>(stream), bytes / (sizeof(float) * kMixChannels));
    }
    void Fill(float* out, int frames) {
        {
            std::lock_guard lock(_mutex);
            _taken.swap(_pending);
        }
        _mixer.Apply(_taken);
        _taken.clear();
        _mixer.Render(out, frames);
        _latency = _mixer.LastStartLatencyNs();
        auto problems = _mixer.TakeProblems();
        if (!problems.empty()) {
            std::lock_guard lock(_mutex);
            for (auto& p : problems) _problems.push_back(std::move(p));
        }
        ++_callbacks;
    }

    SDL_AudioDeviceID _device = 0;
    bool _initialised = false;
    int _bufferFrames = 0;
    std::string _driver;
    Mixer _mixer;  // the device thread's
    std::mutex _mutex;
    std::vector<VoiceCommand> _pending, _taken;
    std::vector<std::string> _problems;
    std::atomic<int64_t> _latency{0};
    std::atomic<uint64_t> _callbacks{0};
};

}  // namespace

std::unique_ptr<AudioOutput> MakeSdlOutput(const DeviceOptions& options, std::string& why) {
    auto output = std::make_unique<SdlOutput>();
    if (!output->Open(options, why)) return nullptr;
    return output;
}

}  // namespace engine::audio
