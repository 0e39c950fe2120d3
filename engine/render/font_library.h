#pragma once
// Font faces for drawing text: the default faces (a Latin one and a CJK one, from the system's font
// packages) and the faces of font assets from content. A label's face chain is its own font first, then the
// defaults; each character is drawn with the first face of the chain that has it, so a Latin font can carry
// Chinese text. A font asset that cannot be read falls back to the defaults with one warning.
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/ui/font_asset.h"

struct FT_LibraryRec_;
struct FT_FaceRec_;
struct hb_font_t;

namespace engine::render {

class FontFace {
public:
    FontFace(std::string name, FT_FaceRec_* face, std::vector<std::byte> bytes,
             std::shared_ptr<const ui::FontAsset> asset);
    ~FontFace();
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;

    const std::string& Name() const { return _name; }
    uint32_t Id() const { return _id; }
    FT_FaceRec_* Face() const { return _face; }
    hb_font_t* Shaper() const { return _hb; }
    bool HasCharacter(char32_t c) const;
    // Makes `pixels` (the em size) the size glyphs are shaped and rendered at.
    void SetPixelSize(int pixels);
    int PixelSize() const { return _pixelSize; }
    // At the current size, in pixels: ascender (up, positive), descender (down, negative), line height.
    float Ascender() const;
    float Descender() const;
    float LineHeight() const;

private:
    std::string _name;
    uint32_t _id;
    FT_FaceRec_* _face;
    hb_font_t* _hb = nullptr;
    std::vector<std::byte> _bytes;                // a file's bytes, kept while the face lives
    std::shared_ptr<const ui::FontAsset> _asset;  // or the asset whose bytes the face reads
    int _pixelSize = 0;
};

class FontLibrary {
public:
    // The system fonts used when a label names none (and for characters its font lacks), in order.
    static std::vector<std::filesystem::path> DefaultFontFiles();

    FontLibrary();
    explicit FontLibrary(std::vector<std::filesystem::path> defaultFiles);
    ~FontLibrary();
    FontLibrary(const FontLibrary&) = delete;
    FontLibrary& operator=(const FontLibrary&) = delete;

    // The faces to try for text in `font` (null: the defaults alone), first choice first. Empty only when
    // no default font could be read either (reported once).
    const std::vector<FontFace*>& Chain(const std::shared_ptr<ui::FontAsset>& font);
    const std::vector<FontFace*>& DefaultChain();

    // How many warnings about unreadable fonts were given (each font at most once).
    int WarningCount() const { return _warnings; }

private:
    void LoadDefaults();
    std::unique_ptr<FontFace> OpenMemory(const std::shared_ptr<ui::FontAsset>& asset, std::string& error);
    std::unique_ptr<FontFace> OpenFile(const std::filesystem::path& file, std::string& error);

    FT_LibraryRec_* _library = nullptr;
    std::vector<std::filesystem::path> _defaultFiles;
    bool _defaultsLoaded = false;
    std::vector<std::unique_ptr<FontFace>> _faces;
    std::vector<FontFace*> _defaults;
    struct AssetChain {
        std::shared_ptr<ui::FontAsset> asset;  // kept so that the key is never reused by another asset
        std::vector<FontFace*> chain;
    };
    std::unordered_map<const ui::FontAsset*, AssetChain> _chains;
    int _warnings = 0;
};

}  // namespace engine::render
