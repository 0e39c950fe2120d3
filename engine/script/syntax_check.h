#pragma once
// Compiles a Lua chunk without running it, for tools that must refuse broken scripts before they ship.

#include <optional>
#include <string>
#include <string_view>

namespace engine::script {

// The compiler's message ("name:line: what") when `source` is not a valid Lua 5.4 chunk (source text or
// precompiled), nothing when it compiles. `chunkName` names the chunk in the message.
std::optional<std::string> CheckLuaSyntax(std::string_view source, const std::string& chunkName);

}  // namespace engine::script
