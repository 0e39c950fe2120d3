/*
 * Holds decoded RGBA8 images and makes them from PNG bytes with stb_image. Loading runs from cheap
 * tests to costly work: signature, length, header size, then the full decode and a flip of the
 * rows. The Texture constructor checks size and byte count again, so textures built straight from
 * pixels obey the same limits.
 */
#include "engine/ui/texture.h"

#include <stb/stb_image.h>

#include <climits>
#include <cstring>

namespace engine::ui {

Texture::Texture(std::string name, int width, int height, std::vector<uint8_t> rgba)
    : Asset(std::move(name)), _width(width), _height(height), _pixels(std::move(rgba)) {
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide)
        throw std::invalid_argument("texture '" + Name() + "': size " + std::to_string(width) + " x " +
                                    std::to_string(height) + " is out of range");
    // The sides are known to be positive by now, so the casts cannot wrap. At the largest size the
    // product is 16384 * 16384 * 4 = 1073741824, which still fits the int used in the message.
    if (_pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4)
        throw std::invalid_argument("texture '" + Name() + "': expected " + std::to_string(width * height * 4) +
                                    " bytes of RGBA8 pixels, got " + std::to_string(_pixels.size()));
}

void Texture::Describe(ClassBuilder<Texture>& c) {
    c.Name("Texture")
        .Namespace("Engine")
        .Property("name", &Asset::Name)
        .Property("width", &Texture::Width)
        .Property("height", &Texture::Height);
}

Color32 Texture::GetPixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= _width || y >= _height)
        throw std::out_of_range("texture '" + Name() + "': pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                                ") is outside the image");
    // Rows are packed without padding: in an image 4 pixels wide, pixel (1, 2) starts at byte (2 *
    // 4 + 1) * 4 = 36.
    const uint8_t* p = &_pixels[(static_cast<size_t>(y) * _width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

namespace {
constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// stb_image returns a null reason when it has recorded none, and a std::string must not be built
// from null.
std::string Reason() {
    const char* reason = stbi_failure_reason();
    return reason ? reason : "unknown error";
}
}  // namespace

std::shared_ptr<Texture> LoadTexturePng(std::span<const std::byte> png, std::string name) {
    const std::string label = "texture '" + name + "': ";
    // stb_image also reads other formats, such as JPEG; this test limits input to PNG. The length
    // is compared first so that memcmp never reads past a short buffer.
    if (png.size() < sizeof kPngSignature || std::memcmp(png.data(), kPngSignature, sizeof kPngSignature) != 0)
        throw TextureError(label + "not a PNG image (bad signature)");
    // stb_image takes the length as an int, so a longer buffer could not be described to it.
    if (png.size() > static_cast<size_t>(INT_MAX)) throw TextureError(label + "PNG data too large");
    const auto* data = reinterpret_cast<const stbi_uc*>(png.data());
    const int length = static_cast<int>(png.size());

    int width = 0;
    int height = 0;
    int channels = 0;
    // Check the size before decoding: a header can promise far more pixels than the file holds.
    if (!stbi_info_from_memory(data, length, &width, &height, &channels))
        throw TextureError(label + "unreadable PNG header (" + Reason() + ")");
    if (width <= 0 || height <= 0 || width > Texture::kMaxSide || height > Texture::kMaxSide)
        throw TextureError(label + "PNG size " + std::to_string(width) + " x " + std::to_string(height) + " exceeds " +
                           std::to_string(Texture::kMaxSide) + " per side");

    // The last argument asks for four channels whatever the file has, so the buffer is RGBA even
    // when channels comes back as 3. The unique_ptr frees it if a later allocation throws.
    std::unique_ptr<stbi_uc, void (*)(void*)> decoded(
        stbi_load_from_memory(data, length, &width, &height, &channels, 4), stbi_image_free);
    if (!decoded) throw TextureError(label + "cannot decode PNG (" + Reason() + ")");

    // The decoder yields the top row first; textures keep the bottom row first.
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    std::vector<uint8_t> pixels(rowBytes * height);
    // With a height of 3, decoded row 0 lands in row 2, row 1 stays and row 2 lands in row 0.
    for (int row = 0; row < height; ++row)
        std::memcpy(&pixels[rowBytes * (height - 1 - row)], decoded.get() + rowBytes * row, rowBytes);
    return std::make_shared<Texture>(std::move(name), width, height, std::move(pixels));
}

}  // namespace engine::ui
