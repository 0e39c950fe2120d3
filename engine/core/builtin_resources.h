#pragma once
// Resources built into the application package, loaded synchronously by path ("APKSetting",
// "en/data/splash_common"). The app registers each one at start; a load runs its factory once and keeps
// the asset for the rest of the process.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/object.h"

namespace engine {

class BuiltinResources {
public:
    using Factory = std::function<std::shared_ptr<Asset>()>;

    static void Register(std::string path, Factory factory);
    static void Register(std::string path, std::shared_ptr<Asset> asset);
    // Null when nothing is registered under the path (or its factory made nothing).
    static std::shared_ptr<Asset> Load(std::string_view path);
    template <class T>
    static std::shared_ptr<T> Load(std::string_view path) {
        return std::dynamic_pointer_cast<T>(Load(path));
    }
    static bool Contains(std::string_view path);
    static void Clear();  // tests
};

}  // namespace engine
