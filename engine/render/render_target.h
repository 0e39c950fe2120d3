#pragma once
// What the software rasterizer draws into: RGBA8 pixels with the bottom row first, so that a pixel's
// (x, y) is the screen point of a root canvas (origin at the bottom-left, y growing upwards).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "engine/core/color.h"

namespace engine::render {

class RenderTarget {
public:
    RenderTarget() = default;
    RenderTarget(int width, int height) { Resize(width, height); }

    // Throws std::invalid_argument unless both sides are positive.
    void Resize(int width, int height);
    int Width() const { return _width; }
    int Height() const { return _height; }
    uint8_t* Row(int y) { return _pixels.data() + static_cast<size_t>(y) * _width * 4; }
    const uint8_t* Row(int y) const { return _pixels.data() + static_cast<size_t>(y) * _width * 4; }
    std::span<const uint8_t> Pixels() const { return _pixels; }
    Color32 GetPixel(int x, int y) const;
    void Clear(Color32 color);
    // The pixels with the top row first (the order of image files and windows), `pitch` bytes per row.
    void CopyTopRowFirst(uint8_t* out, size_t pitch) const;

private:
    int _width = 0;
    int _height = 0;
    std::vector<uint8_t> _pixels;
};

// Writes the target as a PNG file (through a temporary file and a rename, so a reader never sees half an
// image). Returns false with `error` naming the file and the cause.
bool WritePng(const RenderTarget& target, const std::filesystem::path& file, std::string& error);

// Reads a PNG file into a target; false with `error` naming the file and the cause.
bool ReadPng(const std::filesystem::path& file, RenderTarget& target, std::string& error);

}  // namespace engine::render
