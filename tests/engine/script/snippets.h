#pragma once
// Lua snippets run in a test's runtime: their results, or the message of the error they raise.
#include <string>
#include <string_view>
#include <vector>

#include "engine/script/script_error.h"
#include "engine/script/script_runtime.h"

namespace snippets {

inline std::vector<engine::script::ScriptValue> Run(engine::script::ScriptRuntime& runtime, std::string_view code) {
    return runtime.DoString(code, "test");
}

// "no error" when the snippet runs through.
inline std::string ErrorOf(engine::script::ScriptRuntime& runtime, std::string_view code) {
    try {
        Run(runtime, code);
    } catch (const engine::script::ScriptError& e) {
        return e.Message();
    }
    return "no error";
}

}  // namespace snippets
