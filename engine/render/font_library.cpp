/*
 * Opens font bytes with FreeType, pairs each face with a HarfBuzz font for shaping, and hands out
 * ordered lists of faces to try for a text. Chain and DefaultChain first run LoadDefaults, which
 * does its work once; Chain then opens the asset's own face, puts the defaults behind it and
 * caches the list. _faces owns the faces, while _defaults and the chains hold plain pointers into
 * it, so a face lives as long as the library. A face has one current size, shared by whoever uses
 * it, so it must be set before metrics or glyphs are read.
 */
#include "engine/render/font_library.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "engine/core/log.h"

namespace engine::render {

namespace {
// Ids are drawn from one counter for the whole process, so faces of different libraries differ too
// and an id can stand for a face in a cache key.
std::atomic<uint32_t> g_nextFaceId{1};

// FT_Error_String gives null when FreeType was built without its message table; the number is
// reported then.
std::string FreeTypeError(int code) {
    const char* text = FT_Error_String(code);
    return text ? text : "FreeType error " + std::to_string(code);
}
}  // namespace

// Takes over the FreeType face. Moving the vector keeps its heap buffer where it is, so the
// address FreeType was given in OpenFile still holds.
FontFace::FontFace(std::string name, FT_FaceRec_* face, std::vector<std::byte> bytes,
                   std::shared_ptr<const ui::FontAsset> asset)
    : _name(std::move(name)), _id(g_nextFaceId++), _face(face), _bytes(std::move(bytes)), _asset(std::move(asset)) {
    // A size is set before the HarfBuzz font is made, because that font takes its scale from the
    // face. _hb is still null here, so SetPixelSize skips its notification.
    SetPixelSize(16);
    _hb = hb_ft_font_create_referenced(_face);
}

FontFace::~FontFace() {
    // The HarfBuzz font holds its own reference to the face and goes first. Both go before _bytes
    // and _asset, which are destroyed after this body and which the face reads until it is closed.
    if (_hb) hb_font_destroy(_hb);
    FT_Done_Face(_face);
}

bool FontFace::HasCharacter(char32_t c) const {
    // Index 0 is the font's "missing glyph".
    return FT_Get_Char_Index(_face, c) != 0;
}

void FontFace::SetPixelSize(int pixels) {
    if (pixels == _pixelSize) return;
    _pixelSize = pixels;
    // A bitmap-only face cannot be scaled: its first strike is used whatever size was asked for,
    // while PixelSize still reports the request.
    if (!FT_IS_SCALABLE(_face) && _face->num_fixed_sizes > 0)
        FT_Select_Size(_face, 0);
    else
        FT_Set_Pixel_Sizes(_face, 0, static_cast<FT_UInt>(pixels));
    // HarfBuzz keeps the scale it read from the face and must be told to read it again.
    if (_hb) hb_ft_font_changed(_hb);
}

float FontFace::Ascender() const {
    // FreeType metrics are in 1/64 pixel: 960 becomes 15.0.
    return static_cast<float>(_face->size->metrics.ascender) / 64.0f;
}
float FontFace::Descender() const {
    return static_cast<float>(_face->size->metrics.descender) / 64.0f;
}
float FontFace::LineHeight() const {
    return static_cast<float>(_face->size->metrics.height) / 64.0f;
}

std::vector<std::filesystem::path> FontLibrary::DefaultFontFiles() {
    return {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"};
}

FontLibrary::FontLibrary() : FontLibrary(DefaultFontFiles()) {}

FontLibrary::FontLibrary(std::vector<std::filesystem::path> defaultFiles) : _defaultFiles(std::move(defaultFiles)) {
    if (int error = FT_Init_FreeType(&_library))
        throw std::runtime_error("cannot start FreeType: " + FreeTypeError(error));
}

FontLibrary::~FontLibrary() {
    // Faces must be closed while the FreeType library still exists. Left to the members' own
    // destruction they would be closed after FT_Done_FreeType, which has already freed them.
    _chains.clear();
    _defaults.clear();
    _faces.clear();
    FT_Done_FreeType(_library);
}

std::unique_ptr<FontFace> FontLibrary::OpenFile(const std::filesystem::path& file, std::string& error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = "cannot open " + file.string();
        return nullptr;
    }
    std::vector<char> chars((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::byte> bytes(chars.size());
    std::memcpy(bytes.data(), chars.data(), chars.size());
    FT_Face face = nullptr;
    // FreeType does not copy the buffer, so it is handed on to the FontFace. Face index 0 takes
    // the first font of a collection such as a .ttc.
    if (int code = FT_New_Memory_Face(_library, reinterpret_cast<const FT_Byte*>(bytes.data()),
                                      static_cast<FT_Long>(bytes.size()), 0, &face)) {
        error = file.string() + ": " + FreeTypeError(code);
        return nullptr;
    }
    return std::make_unique<FontFace>(file.stem().string(), face, std::move(bytes), nullptr);
}

std::unique_ptr<FontFace> FontLibrary::OpenMemory(const std::shared_ptr<ui::FontAsset>& asset, std::string& error) {
    auto data = asset->FontData();
    if (data.empty()) {
        // The message leaves out the font's name because Chain puts it in its warning.
        error = "it holds no font data";
        return nullptr;
    }
    FT_Face face = nullptr;
    if (int code = FT_New_Memory_Face(_library, reinterpret_cast<const FT_Byte*>(data.data()),
                                      static_cast<FT_Long>(data.size()), 0, &face)) {
        error = FreeTypeError(code);
        return nullptr;
    }
    return std::make_unique<FontFace>(asset->Name(), face, std::vector<std::byte>{}, asset);
}

void FontLibrary::LoadDefaults() {
    if (_defaultsLoaded) return;
    // Set before the loop, so a file that fails is neither tried nor reported again.
    _defaultsLoaded = true;
    for (const auto& file : _defaultFiles) {
        std::string error;
        if (auto face = OpenFile(file, error)) {
            // The plain pointer is taken before the move; it stays good because later growth of
            // _faces moves the owners, not the faces.
            _defaults.push_back(face.get());
            _faces.push_back(std::move(face));
        } else {
            ++_warnings;
            Log::Warning("default font unavailable (" + error + "); text it would draw is left out");
        }
    }
}

const std::vector<FontFace*>& FontLibrary::DefaultChain() {
    LoadDefaults();
    return _defaults;
}

const std::vector<FontFace*>& FontLibrary::Chain(const std::shared_ptr<ui::FontAsset>& font) {
    LoadDefaults();
    if (!font) return _defaults;
    auto found = _chains.find(font.get());
    if (found != _chains.end()) return found->second.chain;
    AssetChain entry{font, {}};
    std::string error;
    if (auto face = OpenMemory(font, error)) {
        entry.chain.push_back(face.get());
        _faces.push_back(std::move(face));
    } else {
        // A failed font still gets an entry below, holding the defaults alone, so later calls find
        // it and do not warn again.
        ++_warnings;
        Log::Warning("font '" + font->Name() + "' cannot be loaded (" + error +
                     "); its text is drawn with the default font");
    }
    entry.chain.insert(entry.chain.end(), _defaults.begin(), _defaults.end());
    // References to elements of an unordered_map survive rehashing, so the returned chain stays
    // valid as other fonts are added.
    return _chains.emplace(font.get(), std::move(entry)).first->second.chain;
}

}  // namespace engine::render
