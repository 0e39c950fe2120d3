#pragma once
// Entry points of the native modules run C++ code; Debian's Lua is built as C, so a Lua error long-jumps.
// Every entry point goes through Guarded<>, the modules' form of the host's one guard (engine/script/
// lua_guard.h): C++ code reports failures by throwing, the failure is recorded in a plain buffer, and the Lua
// error is raised only after the C++ frames have unwound.

#include <cassert>
#include <cstddef>
#include <exception>
#include <lua.hpp>
#include <string>
#include <string_view>

#include "engine/script/lua_guard.h"
#include "engine/script/script_error.h"

namespace engine::script::modules {

// A failure a module reports to its caller is an engine::script::ScriptError (script_error.h), shared with
// the bridge; an argument index above 0 makes it a "bad argument #n" error.

// A Lua error met while C++ code called into Lua; the error value waits in the registry under `ref`
// until the entry point re-raises it.
class ScriptValueError : public std::exception {
public:
    explicit ScriptValueError(int ref) : _ref(ref) {}
    const char* what() const noexcept override { return "error in Lua callback"; }
    int Ref() const { return _ref; }

private:
    int _ref;
};

// Trivially destructible on purpose: it is live while lua_error long-jumps.
struct GuardFailure {
    int argument = 0;
    int ref = LUA_NOREF;
    std::size_t length = 0;
    char text[496];
};

// Inside a catch block: records the current exception in `failure`; calls no Lua function.
void RecordGuardFailure(GuardFailure& failure) noexcept;
int RaiseGuardFailure(lua_State* L, const GuardFailure& failure);

template <lua_CFunction Body>
int Guarded(lua_State* L) {
    GuardFailure failure;
    auto body = [L] {
        const int results = Body(L);
        assert(results <= lua_gettop(L) && "entry point returned more results than it pushed");
        return results;
    };
    auto record = [&failure] { RecordGuardFailure(failure); };
    auto raise = [L, &failure] { return RaiseGuardFailure(L, failure); };
    return GuardedEntry(body, record, raise);
}

// Argument helpers that throw instead of raising.
[[noreturn]] void ThrowArgError(lua_State* L, int arg, std::string_view expected);
std::string_view CheckStringArg(lua_State* L, int arg);
lua_Integer CheckIntegerArg(lua_State* L, int arg);
void CheckTableArg(lua_State* L, int arg);
void EnsureStack(lua_State* L, int extra);

// Calls the function below `nargs` arguments on the stack; a Lua error comes back as ScriptValueError.
void ProtectedCall(lua_State* L, int nargs, int nresults);

}  // namespace engine::script::modules
