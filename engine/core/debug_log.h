#pragma once
// The engine log as scripts write to it ("Debug.Log"): plain texts, numbers and flags, each at a severity.
#include <cstdint>
#include <string_view>

namespace engine {

template <class T>
class ClassBuilder;

struct DebugLog {
    static void Describe(ClassBuilder<DebugLog>& c);
};

}  // namespace engine
