#pragma once
// A drawing style as content: the shader a presenter should use and its named float and colour inputs
// (for text: face and outline colours, outline width, glow...). Lookups of absent inputs give a fallback.
#include <map>
#include <string>
#include <string_view>

#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/core/reflection.h"

namespace engine::ui {

class MaterialAsset : public Asset {
public:
    explicit MaterialAsset(std::string name, std::string shader = {})
        : Asset(std::move(name)), _shader(std::move(shader)) {}
    static void Describe(ClassBuilder<MaterialAsset>& c);
    const ClassDescription& Class() const { return ClassOf<MaterialAsset>(); }

    const std::string& Shader() const { return _shader; }
    void SetShader(std::string shader) { _shader = std::move(shader); }

    bool HasFloat(std::string_view input) const { return _floats.find(input) != _floats.end(); }
    float GetFloat(std::string_view input, float fallback = 0.0f) const;
    void SetFloat(std::string input, float value) { _floats[std::move(input)] = value; }
    bool HasColor(std::string_view input) const { return _colors.find(input) != _colors.end(); }
    Color GetColor(std::string_view input, Color fallback = Color::white) const;
    void SetColor(std::string input, Color value) { _colors[std::move(input)] = value; }

    const std::map<std::string, float, std::less<>>& Floats() const { return _floats; }
    const std::map<std::string, Color, std::less<>>& Colors() const { return _colors; }

private:
    std::string _shader;
    std::map<std::string, float, std::less<>> _floats;
    std::map<std::string, Color, std::less<>> _colors;
};

}  // namespace engine::ui
