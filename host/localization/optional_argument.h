#pragma once
// Lets a described operation take or give an optional value: nil from a script arrives as none, and none goes
// back as nil. (Kept beside its only user until the reflection layer offers it for everyone.)
#include <optional>

#include "engine/core/reflection.h"

namespace engine {

template <class T>
struct ArgTraits<std::optional<T>> {
    static constexpr ParamShape shape = ArgTraits<T>::shape;
    static std::string Label() { return ArgLabel<T>(); }
    static std::optional<T> Read(ArgumentReader& r, size_t i) {
        if (r.IsNil(i)) return std::nullopt;
        return ArgTraits<T>::Read(r, i);
    }
    static void Write(ResultWriter& w, const std::optional<T>& v) {
        if (!v) return w.WriteNil();
        ArgTraits<T>::Write(w, *v);
    }
};

}  // namespace engine
