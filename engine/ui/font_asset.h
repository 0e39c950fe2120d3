#pragma once
// A font as content: its name (the family comes first, as the font presets match it) and the font file
// itself (TrueType or OpenType), which a drawing presenter rasterizes and a headless one never reads.
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/reflection.h"

namespace engine::ui {

class FontAsset : public Asset {
public:
    explicit FontAsset(std::string name, std::vector<std::byte> fontData = {})
        : Asset(std::move(name)), _fontData(std::move(fontData)) {}
    static void Describe(ClassBuilder<FontAsset>& c);
    const ClassDescription& Class() const { return ClassOf<FontAsset>(); }

    std::span<const std::byte> FontData() const { return _fontData; }

private:
    std::vector<std::byte> _fontData;
};

}  // namespace engine::ui
