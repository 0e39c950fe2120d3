/*
 * Keeps one table of layer names for the process and converts between names, indexes and bit
 * masks. The table sits behind Names(), which fills it with the defaults on first use; an empty
 * entry means an unnamed layer.
 */
#include "engine/core/layers.h"

#include <array>
#include <stdexcept>

namespace engine {

namespace {

std::array<std::string, Layers::kCount> Defaults() {
    std::array<std::string, Layers::kCount> names;
    names[0] = "Default";
    names[5] = "UI";
    return names;
}

std::array<std::string, Layers::kCount>& Names() {
    // Built on the first call, so code that runs during static initialisation can use it too.
    static std::array<std::string, Layers::kCount> names = Defaults();
    return names;
}

}  // namespace

int32_t Layers::NameToLayer(std::string_view name) {
    if (name.empty()) return -1;  // unnamed layers are not found by the empty name
    const auto& names = Names();
    for (int32_t i = 0; i < kCount; ++i)
        if (names[static_cast<size_t>(i)] == name) return i;
    return -1;
}

std::string Layers::LayerToName(int32_t layer) {
    if (layer < 0 || layer >= kCount) return {};
    return Names()[static_cast<size_t>(layer)];
}

void Layers::SetName(int32_t layer, std::string name) {
    if (layer < 0 || layer >= kCount)
        throw std::out_of_range("layer " + std::to_string(layer) + " is outside 0 to " + std::to_string(kCount - 1));
    Names()[static_cast<size_t>(layer)] = std::move(name);
}

int32_t Layers::GetMask(std::span<const std::string_view> names) {
    uint32_t mask = 0;
    // With the default names, "Default", "UI" and an unknown name give 1 | 32 = 33.
    for (std::string_view name : names)
        if (const int32_t layer = NameToLayer(name); layer >= 0) mask |= 1u << layer;
    return static_cast<int32_t>(mask);  // layer 31 gives the sign bit, as a 32-bit mask does
}

void Layers::Reset() {
    // Assigns into the existing table, so references from Names() stay valid.
    Names() = Defaults();
}

}  // namespace engine
