/*
 * Exposes a material's shader and inputs to reflection and looks up float and colour inputs by
 * name.
 */
#include "engine/ui/material_asset.h"

namespace engine::ui {

void MaterialAsset::Describe(ClassBuilder<MaterialAsset>& c) {
    c.Name("MaterialAsset")
        .Namespace("Engine")
        .Property("name", &Asset::Name)
        .Property("shader", &MaterialAsset::Shader)
        .Method("HasFloat", &MaterialAsset::HasFloat)
        .Method("HasColor", &MaterialAsset::HasColor)
        .Method("GetFloat", &MaterialAsset::GetFloat)
        .Method("GetColor", &MaterialAsset::GetColor)
        .Method("SetFloat", &MaterialAsset::SetFloat)
        .Method("SetColor", &MaterialAsset::SetColor);
}

float MaterialAsset::GetFloat(std::string_view input, float fallback) const {
    // The map's transparent std::less<> lets find take the string_view without building a string.
    auto it = _floats.find(input);
    return it == _floats.end() ? fallback : it->second;
}

Color MaterialAsset::GetColor(std::string_view input, Color fallback) const {
    auto it = _colors.find(input);
    // The fallback is returned but not stored, so HasColor stays false after a miss.
    return it == _colors.end() ? fallback : it->second;
}

}  // namespace engine::ui
