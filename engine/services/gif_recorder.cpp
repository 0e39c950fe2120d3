/*
 * Records frames from a source and writes them out as an animated GIF. Start takes the source and
 * drops the earlier frames; from then on DeliverCompletions, run as a frame service, captures,
 * scales and stores each picture as one palette index per pixel. Stop only lets go of the source,
 * so Save can still write the stored frames afterwards. Index and the palette built in Save must
 * keep the same numbering, or the colours come out wrong.
 */
#include <gif_lib.h>

#include <algorithm>

#include "engine/core/engine.h"
#include "engine/services/recorder.h"

namespace engine::services {

namespace {

// A fixed 6 x 7 x 6 colour cube (252 colours): quantizing a frame is one lookup per pixel, so capturing
// costs little on the frame thread.
constexpr int kR = 6, kG = 7, kB = 6;

// Red counts most and blue least, giving 0 to 251. For example (255, 220, 0) has levels 5, 6 and
// 0, so its index is 5 * 42 + 6 * 6 + 0 = 246.
uint8_t Index(uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<uint8_t>((r * kR / 256) * kG * kB + (g * kG / 256) * kB + (b * kB / 256));
}

}  // namespace

// Draws a gradient with a square that moves 16 pixels per capture and wraps before it leaves the
// right edge. At 320 x 240 the side is 60 and the wrap is at 260, so capture number 17 (from 0)
// puts it at 272 % 260 = 12.
bool TestFrameSource::Capture(RecordedFrame& frame) {
    frame.width = _width;
    frame.height = _height;
    frame.rgba.resize(static_cast<size_t>(_width) * _height * 4);
    const int side = std::max(1, _height / 4);
    const int left = (_count * 16) % std::max(1, _width - side);
    for (int y = 0; y < _height; ++y) {
        for (int x = 0; x < _width; ++x) {
            uint8_t* p = &frame.rgba[(static_cast<size_t>(y) * _width + x) * 4];
            const bool square = x >= left && x < left + side && y >= _height / 3 && y < _height / 3 + side;
            p[0] = square ? 255 : static_cast<uint8_t>(x * 255 / std::max(1, _width - 1));
            p[1] = square ? 220 : static_cast<uint8_t>(y * 255 / std::max(1, _height - 1));
            p[2] = square ? 0 : 96;
            p[3] = 255;
        }
    }
    ++_count;
    return true;
}

GifRecorder::~GifRecorder() {
    if (Engine* engine = Engine::Current()) engine->RemoveFrameService(this);
}

void GifRecorder::Start(std::shared_ptr<FrameSource> source, RecorderSettings settings) {
    _source = std::move(source);
    _settings = settings;
    _settings.width = std::max(1, _settings.width);
    _settings.height = std::max(1, _settings.height);
    _countdown = 0;
    _frames.clear();
    if (Engine* engine = Engine::Current()) engine->AddFrameService(this);
}

void GifRecorder::Stop() {
    _source.reset();
}

void GifRecorder::DeliverCompletions() {
    if (!_source) return;
    // With skipFrames 2, one call captures and the next two only count down. The count is set
    // again before the capture, so a failed capture also waits its full turn.
    if (_countdown-- > 0) return;
    _countdown = std::max(0, _settings.skipFrames);
    if (!_source->Capture(_scratch) || _scratch.width <= 0 || _scratch.height <= 0 ||
        _scratch.rgba.size() < static_cast<size_t>(_scratch.width) * _scratch.height * 4)
        return;
    // Scaled to the recording's size by nearest sampling.
    const int w = _settings.width, h = _settings.height;
    std::vector<uint8_t> indices(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        // The 64-bit product can't overflow, and the result stays below the source height: row 99
        // of 100 from a 240-row source reads row 237.
        const int sy = static_cast<int>(static_cast<int64_t>(y) * _scratch.height / h);
        const uint8_t* row = &_scratch.rgba[static_cast<size_t>(sy) * _scratch.width * 4];
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = row + static_cast<size_t>(x * static_cast<int64_t>(_scratch.width) / w) * 4;
            indices[static_cast<size_t>(y) * w + x] = Index(p[0], p[1], p[2]);
        }
    }
    if (_frames.size() >= _settings.maxFrames) _frames.erase(_frames.begin());
    _frames.push_back(std::move(indices));
}

bool GifRecorder::Save(const std::filesystem::path& path, std::string* error) const {
    auto fail = [&](std::string why) {
        if (error) *error = std::move(why);
        return false;
    };
    if (_frames.empty()) return fail("nothing was recorded");
    int code = 0;
    // The GIF is built beside the target and renamed at the end, so a failed write leaves an
    // earlier file at `path` as it was.
    const std::filesystem::path temporary = path.string() + ".tmp";
    GifFileType* gif = EGifOpenFileName(temporary.c_str(), false, &code);
    if (!gif) return fail("cannot create " + temporary.string() + ": " + GifErrorString(code));
    // The table size must be a power of two, so the 252 cube colours are followed by four black
    // entries that Index never yields.
    ColorMapObject* map = GifMakeMapObject(256, nullptr);
    for (int i = 0; i < 256; ++i) {
        GifColorType& c = map->Colors[i];
        // Undoes Index: 246 gives levels 5, 6 and 0, which are stretched to 255, 255 and 0.
        const int r = i / (kG * kB), g = (i / kB) % kG, b = i % kB;
        c.Red = static_cast<GifByteType>(i < kR * kG * kB ? r * 255 / (kR - 1) : 0);
        c.Green = static_cast<GifByteType>(i < kR * kG * kB ? g * 255 / (kG - 1) : 0);
        c.Blue = static_cast<GifByteType>(i < kR * kG * kB ? b * 255 / (kB - 1) : 0);
    }
    const int w = _settings.width, h = _settings.height;
    // The extension blocks below need the GIF89 format, and the version has to be set before the
    // screen descriptor writes the header.
    EGifSetGifVersion(gif, true);
    bool ok = EGifPutScreenDesc(gif, w, h, 8, 0, map) == GIF_OK;
    // Loop for ever.
    if (ok) {
        const unsigned char netscape[] = "NETSCAPE2.0";
        const unsigned char loop[] = {1, 0, 0};
        ok = EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
             EGifPutExtensionBlock(gif, 11, netscape) == GIF_OK && EGifPutExtensionBlock(gif, 3, loop) == GIF_OK &&
             EGifPutExtensionTrailer(gif) == GIF_OK;
    }
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSE_DO_NOT;
    // GIF delays are in hundredths of a second: 0.04 s gives 4, and anything shorter than one unit
    // is raised to 1.
    gcb.DelayTime = std::max(1, static_cast<int>(_settings.frameDuration * 100.0f + 0.5f));
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    const size_t extensionLength = EGifGCBToExtension(&gcb, extension);
    for (const auto& frame : _frames) {
        if (!ok) break;
        ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(extensionLength), extension) == GIF_OK &&
             EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr) == GIF_OK;
        for (int y = 0; ok && y < h; ++y)
            ok = EGifPutLine(gif, const_cast<GifPixelType*>(&frame[static_cast<size_t>(y) * w]), w) == GIF_OK;
    }
    // Read now, because closing frees `gif`.
    const int writeError = gif->Error;
    GifFreeMapObject(map);
    if (EGifCloseFile(gif, &code) != GIF_OK) ok = false;
    if (!ok) {
        std::error_code ec;
        std::filesystem::remove(temporary, ec);
        return fail("cannot write " + path.string() + ": " + GifErrorString(writeError ? writeError : code));
    }
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    if (ec) return fail("cannot write " + path.string() + ": " + ec.message());
    return true;
}

}  // namespace engine::services
