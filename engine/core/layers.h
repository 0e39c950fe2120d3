#pragma once
// The names of the layers scene objects are on. A layer is an index 0..31 (a bit of a layer mask); the app
// names the ones its content uses, on top of the defaults every project has ("Default" = 0, "UI" = 5).
// One table per process, like the project settings it comes from; used from the main thread.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace engine {

class Layers {
public:
    static constexpr int32_t kCount = 32;

    // The first layer with the name, or -1.
    static int32_t NameToLayer(std::string_view name);
    // Empty for an unnamed layer or an index outside 0..31.
    static std::string LayerToName(int32_t layer);
    // An empty name unnames the layer. Throws std::out_of_range outside 0..31.
    static void SetName(int32_t layer, std::string name);
    // The mask with the bit of every named layer set; names no layer has are skipped.
    static int32_t GetMask(std::span<const std::string_view> names);
    // Back to the defaults alone.
    static void Reset();
};

}  // namespace engine
