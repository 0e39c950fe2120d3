#pragma once
// The screen recorder: captures frames from a frame source every few frames and writes them as an animated
// GIF. The presenter (a window or an offscreen target when headless) is the usual source; anything that can
// hand over RGBA pixels will do.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/frame_service.h"

namespace engine::services {

struct RecordedFrame {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;  // width * height * 4 bytes, top row first
};

class FrameSource {
public:
    virtual ~FrameSource() = default;
    // Fills `frame` with the current picture; false when there is none to give (nothing drawn yet).
    virtual bool Capture(RecordedFrame& frame) = 0;
};

// A source for tests and headless runs without a presenter: a coloured square moving over a gradient.
class TestFrameSource : public FrameSource {
public:
    TestFrameSource(int width, int height) : _width(width), _height(height) {}
    bool Capture(RecordedFrame& frame) override;
    int Captured() const { return _count; }

private:
    int _width, _height, _count = 0;
};

struct RecorderSettings {
    int width = 640, height = 480;
    float frameDuration = 0.1f;  // seconds each frame is shown
    int skipFrames = 5;          // engine frames between captures
    size_t maxFrames = 600;      // a longer recording keeps its last frames
};

class GifRecorder : public engine::FrameService {
public:
    GifRecorder() = default;
    ~GifRecorder() override;

    // Starts capturing from `source` (which must outlive the recording or Stop) at the next frame.
    void Start(std::shared_ptr<FrameSource> source, RecorderSettings settings = {});
    void Stop();
    bool Recording() const { return static_cast<bool>(_source); }
    size_t FrameCount() const { return _frames.size(); }
    // Writes what was captured to `path`; false with the reason in `error` (no frames, the file...).
    bool Save(const std::filesystem::path& path, std::string* error) const;
    void Clear() { _frames.clear(); }

    void DeliverCompletions() override;

private:
    std::shared_ptr<FrameSource> _source;
    RecorderSettings _settings;
    int _countdown = 0;
    RecordedFrame _scratch;
    std::vector<std::vector<uint8_t>> _frames;  // palette indices, width * height each
};

}  // namespace engine::services
