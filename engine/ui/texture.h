#pragma once
// A decoded image: RGBA8 pixels, four bytes per pixel, rows from the bottom of the image up (the way sprite
// rectangles count them, y growing upwards).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/color.h"
#include "engine/core/object.h"
#include "engine/core/reflection.h"

namespace engine::ui {

struct TextureError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Texture : public Asset {
public:
    // Largest side accepted from content: a bound on what a hostile header can make us allocate.
    static constexpr int kMaxSide = 16384;

    // Throws std::invalid_argument unless width and height are positive (at most kMaxSide) and rgba holds
    // exactly width * height * 4 bytes.
    Texture(std::string name, int width, int height, std::vector<uint8_t> rgba);
    static void Describe(ClassBuilder<Texture>& c);
    const ClassDescription& Class() const { return ClassOf<Texture>(); }

    int Width() const { return _width; }
    int Height() const { return _height; }
    std::span<const uint8_t> Pixels() const { return _pixels; }
    // (0, 0) is the bottom-left pixel. Throws std::out_of_range outside the image.
    Color32 GetPixel(int x, int y) const;

private:
    int _width;
    int _height;
    std::vector<uint8_t> _pixels;
};

// Decodes a PNG file's bytes. Throws TextureError naming the texture and the problem for anything that is
// not a well-formed PNG of an accepted size.
std::shared_ptr<Texture> LoadTexturePng(std::span<const std::byte> png, std::string name = {});

}  // namespace engine::ui
