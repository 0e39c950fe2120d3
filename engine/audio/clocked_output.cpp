/*
 * Mixes submitted time on a worker thread and passes the blocks to a sink, one of which writes a
 * WAV file. Submit turns the frame thread's seconds into a count of audio frames and queues it
 * with that frame's commands; Run takes batches in order, applies the commands, then renders the
 * frames. Only the worker touches the mixer and calls the sink. One mutex guards the queue, the
 * two flags and the problem list.
 */
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "engine/audio/audio_output.h"
#include "engine/audio/mixer.h"

namespace engine::audio {

namespace {

class ClockedOutput final : public AudioOutput {
public:
    ClockedOutput(BlockSink sink, std::string description)
        : _sink(std::move(sink)), _description(std::move(description)), _thread([this] { Run(); }) {}
    ~ClockedOutput() override {
        {
            std::lock_guard lock(_mutex);
            // Set under the lock, so the worker cannot miss it between its test and its sleep. Run
            // leaves only when the queue is empty, so everything submitted is still mixed before
            // the join returns.
            _closing = true;
        }
        _wake.notify_all();
        _thread.join();
    }

    std::string Describe() const override { return _description; }

    void Submit(std::vector<VoiceCommand>& commands, double seconds) override {
        // Whole frames of the run so far, so rounding never adds up to drift.
        _submittedSeconds += std::max(0.0, seconds);
        // The small addend keeps a total that falls just short of a whole frame from losing it. At
        // 48000 frames a second, steps of 1/70 s give 685, 686 and 686 frames, as each batch is
        // the difference between running totals.
        const int64_t due = static_cast<int64_t>(std::floor(_submittedSeconds * kMixRate + 1e-6));
        Batch batch{std::move(commands), due - _submittedFrames};
        // A moved-from vector has no promised content, so it is emptied explicitly for the caller.
        commands.clear();
        _submittedFrames = due;
        {
            std::lock_guard lock(_mutex);
            _queue.push_back(std::move(batch));
        }
        _wake.notify_one();
    }

    void Flush() override {
        std::unique_lock lock(_mutex);
        // The busy flag is needed because a batch being mixed has already left the queue.
        _idle.wait(lock, [this] { return _queue.empty() && !_busy; });
    }

    int64_t LastStartLatencyNs() const override { return _latency.load(); }
    std::vector<std::string> TakeProblems() override {
        std::lock_guard lock(_mutex);
        return std::exchange(_problems, {});
    }

private:
    struct Batch {
        std::vector<VoiceCommand> commands;
        int64_t frames = 0;
    };

    void Run() {
        std::vector<float> block(static_cast<size_t>(kBlock) * kMixChannels);
        for (;;) {
            Batch batch;
            {
                std::unique_lock lock(_mutex);
                // Cleared only on coming back for more work, after the batch's blocks and problems
                // have been handed over, so Flush returns with both in place.
                _busy = false;
                _idle.notify_all();
                _wake.wait(lock, [this] { return _closing || !_queue.empty(); });
                // Waking to an empty queue means closing.
                if (_queue.empty()) return;
                batch = std::move(_queue.front());
                _queue.pop_front();
                _busy = true;
            }
            // Mixing and the sink run without the lock, so Submit does not wait for them. A batch
            // of 0 frames still has its commands applied.
            _mixer.Apply(batch.commands);
            for (int64_t left = batch.frames; left > 0;) {
                // 2500 frames go out as blocks of 1024, 1024 and 452.
                const int n = static_cast<int>(std::min<int64_t>(left, kBlock));
                _mixer.Render(block.data(), n);
                _sink(std::span<const float>(block.data(), static_cast<size_t>(n) * kMixChannels));
                left -= n;
            }
            _latency = _mixer.LastStartLatencyNs();
            auto problems = _mixer.TakeProblems();
            if (!problems.empty()) {
                std::lock_guard lock(_mutex);
                for (auto& p : problems) _problems.push_back(std::move(p));
            }
        }
    }

    static constexpr int kBlock = 1024;
    BlockSink _sink;
    std::string _description;
    Mixer _mixer;
    double _submittedSeconds = 0;  // frame thread only
    int64_t _submittedFrames = 0;
    std::mutex _mutex;
    std::condition_variable _wake, _idle;
    std::deque<Batch> _queue;
    std::vector<std::string> _problems;
    // Busy from the start, so a Flush that comes before the worker's first pass waits for it.
    bool _busy = true, _closing = false;
    std::atomic<int64_t> _latency{0};
    std::thread _thread;  // last: starts once everything above exists
};

// A float WAV whose sizes are rewritten every second of audio and at the end.
class WavWriter {
public:
    explicit WavWriter(const std::filesystem::path& path) : _path(path) {
        _file = std::fopen(path.c_str(), "wb");
        if (!_file) throw std::runtime_error("cannot create the audio file " + path.string());
        // Written at once with zero sizes, which puts the samples after the 44 header bytes.
        WriteHeader();
    }
    ~WavWriter() {
        WriteHeader();
        std::fclose(_file);
    }
    void Write(std::span<const float> samples) {
        std::fwrite(samples.data(), sizeof(float), samples.size(), _file);
        _samples += samples.size();
        // The count covers both channels, so rate times channels is one second.
        if (_samples - _headerAt >= static_cast<uint64_t>(kMixRate) * kMixChannels) WriteHeader();
    }

private:
    void Put32(uint32_t v) { std::fwrite(&v, 4, 1, _file); }
    void Put16(uint16_t v) { std::fwrite(&v, 2, 1, _file); }
    void WriteHeader() {
        const long at = std::ftell(_file);
        std::fseek(_file, 0, SEEK_SET);
        const uint32_t dataBytes = static_cast<uint32_t>(_samples * sizeof(float));
        std::fwrite("RIFF", 1, 4, _file);
        // The RIFF size leaves out its own first 8 bytes, hence 44 - 8 = 36. One second of stereo
        // at 48 kHz is 96000 samples, 384000 data bytes and a size of 384036.
        Put32(36 + dataBytes);
        std::fwrite("WAVEfmt ", 1, 8, _file);
        Put32(16);
        Put16(3);  // IEEE float
        Put16(kMixChannels);
        Put32(kMixRate);
        Put32(kMixRate * kMixChannels * sizeof(float));
        Put16(kMixChannels * sizeof(float));
        Put16(32);
        std::fwrite("data", 1, 4, _file);
        Put32(dataBytes);
        // Goes back to the end of the samples for the next Write. On the first call the position
        // is already right, just past the header.
        if (at > 44) std::fseek(_file, at, SEEK_SET);
        std::fflush(_file);
        _headerAt = _samples;
    }

    std::filesystem::path _path;
    std::FILE* _file = nullptr;
    uint64_t _samples = 0, _headerAt = 0;
};

}  // namespace

std::unique_ptr<AudioOutput> MakeClockedOutput(BlockSink sink, std::string description) {
    return std::make_unique<ClockedOutput>(std::move(sink), std::move(description));
}

std::unique_ptr<AudioOutput> MakeWavFileOutput(const std::filesystem::path& file) {
    // The sink must be copyable, so its copies share one writer. The file is closed when the last
    // of them goes, after the output has joined its thread.
    auto writer = std::make_shared<WavWriter>(file);
    return MakeClockedOutput([writer](std::span<const float> block) { writer->Write(block); },
                             "WAV file " + file.string());
}

}  // namespace engine::audio
