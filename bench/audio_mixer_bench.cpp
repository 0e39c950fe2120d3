// Sound: mixing 32 voices against a bare sum of the same samples, starting a one-shot from the frame thread
// against pushing one command, and, on SDL's dummy driver (or a real device when there is one), the time
// from a play call to its first samples at the device. Run with --benchmark_enable_random_interleaving=true;
// every case repeats and reports median, min and max.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "engine/audio/audio_source.h"
#include "engine/audio/audio_system.h"
#include "engine/audio/mixer.h"
#include "engine/core/engine.h"
#include "engine/core/scene_object.h"
#include "tests/engine/audio/audio_test_support.h"

namespace {

using namespace engine::audio;

constexpr int kVoices = 32;
constexpr int kBlock = 512;

void MinMedianMax(benchmark::internal::Benchmark* b) {
    b->Repetitions(5)
        ->ReportAggregatesOnly(true)
        ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
        ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });
}

std::shared_ptr<AudioClip> Tone(int channels, int rate, double seconds, float hz) {
    const size_t frames = static_cast<size_t>(seconds * rate);
    std::vector<float> s(frames * channels);
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) s[i * channels + c] = 0.1f * std::sin(6.2831853f * hz * i / rate);
    return AudioClip::FromSamples(std::move(s), channels, rate, "tone");
}

// Starts the voices, then mixes one block an iteration.
void MixBlocks(benchmark::State& state, std::vector<VoiceCommand>& starts) {
    Mixer mixer;
    mixer.Apply(starts);
    std::vector<float> out(kBlock * 2);
    for (auto _ : state) {
        mixer.Render(out.data(), kBlock);
        benchmark::DoNotOptimize(out.data());
    }
    // Seconds of 48 kHz sound mixed per second of CPU: the multiple of real time.
    state.counters["x_realtime"] =
        benchmark::Counter(double(kBlock) / kMixRate, benchmark::Counter::kIsIterationInvariantRate);
}

// A 6-second stereo tone as Ogg Vorbis, made with the encoder the tests use.
std::shared_ptr<AudioClip> EncodedTone() {
    return AudioClip::FromOggVorbis(audio_test::EncodeTone(2, 44100, 44100 * 6, 440, 0.5f), "long");
}

// 32 looping voices of decoded clips: mono and stereo, 44.1 and 48 kHz, pitches from 0.5 to 2.
void BM_Mix32Voices(benchmark::State& state) {
    std::vector<VoiceCommand> starts;
    for (int v = 0; v < kVoices; ++v) {
        auto clip = Tone(1 + v % 2, v % 3 ? 48000 : 44100, 2.0, 200.0f + 30 * v);
        starts.push_back({.kind = VoiceCommand::Kind::Start,
                          .voice = uint32_t(v + 1),
                          .group = uint32_t(v + 1),
                          .gainLeft = 0.5f,
                          .gainRight = 0.4f,
                          .pitch = 0.5f + 1.5f * v / kVoices,
                          .loop = true,
                          .clip = clip->Data()});
    }
    MixBlocks(state, starts);
}
BENCHMARK(BM_Mix32Voices)->Apply(MinMedianMax);

// The same with 32 long Ogg clips, each voice decoding its own stream as it goes (music-like load).
void BM_Mix32StreamedVoices(benchmark::State& state) {
    // Encoded once, outside the timing, through the clip's own bytes: a 6-second stereo tone.
    std::shared_ptr<AudioClip> clip = EncodedTone();
    std::vector<VoiceCommand> starts;
    for (int v = 0; v < kVoices; ++v)
        starts.push_back({.kind = VoiceCommand::Kind::Start,
                          .voice = uint32_t(v + 1),
                          .group = uint32_t(v + 1),
                          .gainLeft = 0.03f,
                          .gainRight = 0.03f,
                          .pitch = 1,
                          .loop = true,
                          .seconds = 0.17 * v,
                          .clip = clip->Data()});
    MixBlocks(state, starts);
}
BENCHMARK(BM_Mix32StreamedVoices)->Apply(MinMedianMax);

// The baseline: the same 32 sources summed sample by sample with a gain, no resampling, no bookkeeping.
void BM_BareSum32(benchmark::State& state) {
    std::vector<std::vector<float>> sources(kVoices, std::vector<float>(96000, 0.1f));
    std::vector<float> out(kBlock * 2);
    size_t at = 0;
    for (auto _ : state) {
        std::fill(out.begin(), out.end(), 0.0f);
        for (auto& s : sources)
            for (int k = 0; k < kBlock; ++k) {
                out[2 * k] += 0.5f * s[at + k];
                out[2 * k + 1] += 0.4f * s[at + k];
            }
        at = (at + kBlock) % (96000 - kBlock);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["x_realtime"] =
        benchmark::Counter(double(kBlock) / kMixRate, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_BareSum32)->Apply(MinMedianMax);

// One-shots from the frame thread on a source, with an Ogg-sized clip that is never decoded here; the frame
// step that hands the commands over runs outside the timing every 256 calls.
void BM_StartOneShot(benchmark::State& state) {
    engine::Engine engine;
    AudioSystem audio(engine);
    auto* source = engine::SceneObject::Create("speaker")->AddComponent<AudioSource>();
    auto clip = Tone(1, 48000, 0.2, 1000);
    int n = 0;
    for (auto _ : state) {
        source->PlayOneShot(clip);
        if (++n % 256 == 0) {
            state.PauseTiming();
            engine.Step(1.0);  // the one-shots end and leave the source
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_StartOneShot)->Apply(MinMedianMax);

// The baseline: pushing one command of the same shape onto a vector.
void BM_PushOneCommand(benchmark::State& state) {
    auto clip = Tone(1, 48000, 0.2, 1000);
    std::vector<VoiceCommand> queue;
    int n = 0;
    for (auto _ : state) {
        queue.push_back({.kind = VoiceCommand::Kind::Start, .voice = uint32_t(n), .clip = clip->Data()});
        if (++n % 256 == 0) {
            state.PauseTiming();
            queue.clear();
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_PushOneCommand)->Apply(MinMedianMax);

// Play call to first samples at the device: the mixer's time to first render plus one device buffer.
void PlayToDevice(benchmark::State& state, const char* driver) {
    std::string why;
    auto device = MakeSdlOutput({.bufferFrames = static_cast<int>(state.range(0)), .driver = driver}, why);
    if (!device) {
        state.SkipWithError(("no device: " + why).c_str());
        return;
    }
    auto clip = Tone(1, 48000, 0.05, 1000);
    uint32_t voice = 0;
    for (auto _ : state) {
        const int64_t before = device->LastStartLatencyNs();
        std::vector<VoiceCommand> start{{.kind = VoiceCommand::Kind::Start,
                                         .voice = ++voice,
                                         .gainLeft = 1,
                                         .gainRight = 1,
                                         .clip = clip->Data(),
                                         .issuedNs = SteadyNowNs()}};
        device->Submit(start, 0);
        while (device->LastStartLatencyNs() == before) std::this_thread::sleep_for(std::chrono::microseconds(100));
        state.SetIterationTime(double(device->LastStartLatencyNs()) / 1e9);
        std::this_thread::sleep_for(std::chrono::milliseconds(7));  // a play call lands anywhere in a buffer
    }
    state.SetLabel(device->Describe());
}
void BM_PlayToDummyDevice(benchmark::State& state) {
    PlayToDevice(state, "dummy");
}
BENCHMARK(BM_PlayToDummyDevice)
    ->Arg(512)
    ->Arg(1024)
    ->Iterations(40)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Apply(MinMedianMax);
void BM_PlayToDefaultDevice(benchmark::State& state) {
    PlayToDevice(state, "");
}
BENCHMARK(BM_PlayToDefaultDevice)
    ->Arg(512)
    ->Iterations(40)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Apply(MinMedianMax);

}  // namespace

BENCHMARK_MAIN();
