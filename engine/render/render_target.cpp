/*
 * Keeps a picture as RGBA bytes with the bottom row first and exchanges it with PNG files, whose
 * rows run from the top. The flip happens in CopyTopRowFirst on the way out, which WritePng uses,
 * and in ReadPng's copy loop on the way in. Resize and GetPixel throw on bad arguments, while the
 * PNG functions return false and describe the failure in `error`.
 */
#include "engine/render/render_target.h"

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <system_error>

namespace engine::render {

void RenderTarget::Resize(int width, int height) {
    // Checked before anything changes, so a refused size leaves the target as it was.
    if (width <= 0 || height <= 0)
        throw std::invalid_argument("render target size must be positive, got " + std::to_string(width) + " x " +
                                    std::to_string(height));
    _width = width;
    _height = height;
    // The old picture is not kept: each pixel becomes transparent black. The cast comes first so
    // that the product is not worked out in int.
    _pixels.assign(static_cast<size_t>(width) * height * 4, 0);
}

Color32 RenderTarget::GetPixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= _width || y >= _height)
        throw std::out_of_range("pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is outside the target");
    const uint8_t* p = Row(y) + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

void RenderTarget::Clear(Color32 color) {
    const uint8_t rgba[4] = {color.r, color.g, color.b, color.a};
    uint32_t value;
    std::memcpy(&value, rgba, 4);
    uint8_t* p = _pixels.data();
    for (size_t i = 0, n = _pixels.size() / 4; i < n; ++i, p += 4) std::memcpy(p, &value, 4);
}

// `pitch` is the distance in bytes between output rows and must be at least width * 4; bytes past
// a row's pixels are left alone. With three rows, output row 0 is row 2 here.
void RenderTarget::CopyTopRowFirst(uint8_t* out, size_t pitch) const {
    const size_t rowBytes = static_cast<size_t>(_width) * 4;
    for (int y = 0; y < _height; ++y) std::memcpy(out + pitch * y, Row(_height - 1 - y), rowBytes);
}

namespace {
// Callback for stb's PNG writer; `context` is the vector to extend, so output may come in several
// pieces.
void AppendToVector(void* context, void* data, int size) {
    auto* bytes = static_cast<std::vector<uint8_t>*>(context);
    bytes->insert(bytes->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}
}  // namespace

bool WritePng(const RenderTarget& target, const std::filesystem::path& file, std::string& error) {
    if (target.Width() == 0) {
        error = "cannot write " + file.string() + ": nothing has been drawn";
        return false;
    }
    const size_t pitch = static_cast<size_t>(target.Width()) * 4;
    std::vector<uint8_t> topFirst(pitch * target.Height());
    target.CopyTopRowFirst(topFirst.data(), pitch);
    std::vector<uint8_t> png;
    if (!stbi_write_png_to_func(AppendToVector, &png, target.Width(), target.Height(), 4, topFirst.data(),
                                static_cast<int>(pitch))) {
        error = "cannot encode " + file.string() + " as PNG";
        return false;
    }
    // Written next to the goal and then renamed over it, so a failed write leaves an earlier file
    // intact and no reader meets half a picture.
    std::filesystem::path temporary = file;
    temporary += ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        // Closed before the check because buffered bytes may fail only when they are flushed. A
        // failed open shows up here too.
        out.close();
        if (!out) {
            error = "cannot write " + file.string() + ": " + std::generic_category().message(errno);
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temporary, file, ec);
    if (ec) {
        error = "cannot write " + file.string() + ": " + ec.message();
        // ec is reused, so its message has to be taken first.
        std::filesystem::remove(temporary, ec);
        return false;
    }
    return true;
}

bool ReadPng(const std::filesystem::path& file, RenderTarget& target, std::string& error) {
    int width = 0, height = 0, channels = 0;
    // The 4 asks for RGBA whatever channels the file has. The unique_ptr frees stb's buffer on
    // each way out.
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(stbi_load(file.c_str(), &width, &height, &channels, 4),
                                                     stbi_image_free);
    if (!pixels) {
        const char* reason = stbi_failure_reason();
        error = "cannot read " + file.string() + ": " + (reason ? reason : "unknown error");
        return false;
    }
    // Reached only after a successful decode, so an unreadable file leaves the target untouched.
    target.Resize(width, height);
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    for (int y = 0; y < height; ++y) std::memcpy(target.Row(height - 1 - y), pixels.get() + rowBytes * y, rowBytes);
    return true;
}

}  // namespace engine::render
