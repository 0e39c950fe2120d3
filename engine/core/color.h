#pragma once
// Colours as scripts and widgets use them: Color holds floats 0..1 (values outside are kept; arithmetic may
// leave the range and only the byte form clamps), Color32 holds bytes as images store them.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/vector.h"

namespace engine {

struct Color32;

struct Color {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;

    constexpr Color() = default;
    constexpr Color(float r, float g, float b, float a = 1.0f) : r(r), g(g), b(b), a(a) {}
    // Implicit: bytes widen to floats without loss.
    constexpr Color(const Color32& c);

    static const Color white, black, red, green, blue, clear, yellow, cyan, magenta, gray, grey;

    constexpr float operator[](int i) const { return i == 0 ? r : (i == 1 ? g : (i == 2 ? b : a)); }
    constexpr float& operator[](int i) { return i == 0 ? r : (i == 1 ? g : (i == 2 ? b : a)); }

    // Perceived brightness with the usual video weights.
    constexpr float grayscale() const { return 0.299f * r + 0.587f * g + 0.114f * b; }
    constexpr float maxColorComponent() const { return std::max(r, std::max(g, b)); }
    constexpr Color WithAlpha(float alpha) const { return {r, g, b, alpha}; }

    static constexpr Color LerpUnclamped(Color from, Color to, float t) {
        return {from.r + (to.r - from.r) * t, from.g + (to.g - from.g) * t, from.b + (to.b - from.b) * t,
                from.a + (to.a - from.a) * t};
    }
    static constexpr Color Lerp(Color from, Color to, float t) {
        return LerpUnclamped(from, to, std::clamp(t, 0.0f, 1.0f));
    }

    explicit constexpr operator Vector4() const { return {r, g, b, a}; }
};

struct Color32 {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    uint8_t a = 0;

    constexpr Color32() = default;
    constexpr Color32(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) : r(r), g(g), b(b), a(a) {}
    // Clamps to 0..1 and rounds, so a colour read back from bytes converts to the same bytes.
    explicit Color32(Color c) : r(ToByte(c.r)), g(ToByte(c.g)), b(ToByte(c.b)), a(ToByte(c.a)) {}

    static Color32 Lerp(Color32 from, Color32 to, float t) { return Color32(Color::Lerp(Color(from), Color(to), t)); }

    friend constexpr bool operator==(Color32, Color32) = default;

private:
    static uint8_t ToByte(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }
};

constexpr Color::Color(const Color32& c) : r(c.r / 255.0f), g(c.g / 255.0f), b(c.b / 255.0f), a(c.a / 255.0f) {}

// yellow is the slightly warm one (bytes 255, 235, 4) that content written for component engines expects;
// pure #FFFF00 is ParseHtmlColor("yellow").
inline constexpr Color Color::white{1.0f, 1.0f, 1.0f, 1.0f};
inline constexpr Color Color::black{0.0f, 0.0f, 0.0f, 1.0f};
inline constexpr Color Color::red{1.0f, 0.0f, 0.0f, 1.0f};
inline constexpr Color Color::green{0.0f, 1.0f, 0.0f, 1.0f};
inline constexpr Color Color::blue{0.0f, 0.0f, 1.0f, 1.0f};
inline constexpr Color Color::clear{0.0f, 0.0f, 0.0f, 0.0f};
inline constexpr Color Color::yellow{1.0f, 0.92156863f, 0.015686275f, 1.0f};
inline constexpr Color Color::cyan{0.0f, 1.0f, 1.0f, 1.0f};
inline constexpr Color Color::magenta{1.0f, 0.0f, 1.0f, 1.0f};
inline constexpr Color Color::gray{0.5f, 0.5f, 0.5f, 1.0f};
inline constexpr Color Color::grey{0.5f, 0.5f, 0.5f, 1.0f};

constexpr Color operator+(Color a, Color b) {
    return {a.r + b.r, a.g + b.g, a.b + b.b, a.a + b.a};
}
constexpr Color operator-(Color a, Color b) {
    return {a.r - b.r, a.g - b.g, a.b - b.b, a.a - b.a};
}
// Component-wise: tinting one colour by another.
constexpr Color operator*(Color a, Color b) {
    return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a};
}
constexpr Color operator*(Color a, float s) {
    return {a.r * s, a.g * s, a.b * s, a.a * s};
}
constexpr Color operator*(float s, Color a) {
    return a * s;
}
constexpr Color operator/(Color a, float s) {
    return {a.r / s, a.g / s, a.b / s, a.a / s};
}
constexpr Color& operator+=(Color& a, Color b) {
    return a = a + b;
}
constexpr Color& operator-=(Color& a, Color b) {
    return a = a - b;
}
constexpr Color& operator*=(Color& a, Color b) {
    return a = a * b;
}
constexpr Color& operator*=(Color& a, float s) {
    return a = a * s;
}
// Same approximate rule as the vectors, so colours that went through a blend still compare equal.
constexpr bool operator==(Color a, Color b) {
    return static_cast<Vector4>(a) == static_cast<Vector4>(b);
}

// "#RGB", "#RGBA", "#RRGGBB", "#RRGGBBAA" (hex digits in either case; alpha defaults to opaque) or an HTML
// colour name, case-insensitive ("red", "lightblue", "grey"...). Anything else yields no colour.
std::optional<Color> ParseHtmlColor(std::string_view text);
// Upper-case hex without '#', from the colour's bytes: "FF8000" and "FF8000CC".
std::string ToHtmlStringRGB(Color c);
std::string ToHtmlStringRGBA(Color c);

}  // namespace engine
