// Entry points: a C++ exception in a binding becomes a Lua error once its C++ frames are gone, and a Lua
// error met while the host calls a script comes back as ScriptError with the traceback.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/script/lua_core.h"

namespace engine::script::detail {

// ---- entry points -------------------------------------------------------------------------------------

namespace {

// Carries errors across the border between C++ and Lua in both directions. RecordFailure rethrows
// the current exception to learn its type and leaves finished text in core.failure; RaiseFailure
// then turns that text into the Lua error, so the two must run in this order on the same Core. For
// calls into scripts, MessageHandler appends a traceback while the failed stack still exists, and
// ProtectedCall has ErrorAt split the resulting string into message and trace before it throws.
std::string Where(lua_State* L) {
    lua_Debug ar;
    // Level 0 is the running C function, so level 1 is its caller. A caller without line
    // information, such as another C function, gives an empty prefix.
    if (!lua_getstack(L, 1, &ar) || !lua_getinfo(L, "Sl", &ar) || ar.currentline <= 0) return {};
    return std::string(ar.short_src) + ":" + std::to_string(ar.currentline) + ": ";
}

// Drops what the entry pushed and keeps the message for RaiseFailure; lua_settop never raises.
void Keep(lua_State* L, Core& core, int top, std::string text) {
    lua_settop(L, top);
    core.failure = std::move(text);
}

std::string ArgumentText(const ErrorContext& ctx, const ArgumentError& e) {
    const std::string label(ctx.label);
    // Extension indices count the self as 0, so 1 is already the script's first argument. In the
    // default case index 0 is the first argument and prints as #1.
    switch (ctx.kind) {
        case ErrorContext::Kind::PropertySet:
            return "bad value for '" + label + "' (" + e.what() + ")";
        case ErrorContext::Kind::Extension:
            if (e.index == 0) return "bad self to '" + label + "' (" + e.what() + ")";
            return "bad argument #" + std::to_string(e.index) + " to '" + label + "' (" + e.what() + ")";
        default:
            return "bad argument #" + std::to_string(e.index + 1) + " to '" + label + "' (" + e.what() + ")";
    }
}

std::string ArityText(const ErrorContext& ctx, const ArityError& e) {
    // The counts include the self, which a script does not write as an argument: got 1, min 2, max
    // 2 is reported as 0, 1, 1. A min of 0 is left alone, since subtracting would take it below
    // zero.
    if (ctx.kind == ErrorContext::Kind::Extension && e.min > 0)
        return "'" + std::string(ctx.label) + "' " + ArityError::ArityText(e.got - 1, e.min - 1, e.max - 1);
    return "'" + std::string(ctx.label) + "' " + e.what();
}

#ifndef NDEBUG
[[noreturn]] void StackImbalance(const ErrorContext& ctx, int top, int results, int now) {
    std::fprintf(stderr, "script bridge: stack imbalance in '%.*s': entered with %d, returned %d result(s), left %d\n",
                 static_cast<int>(ctx.label.size()), ctx.label.data(), top, results, now);
    std::abort();
}
#endif

}  // namespace

// Must be called while an exception is being handled, as a bare `throw;` without one ends the
// process. Being noexcept, it also ends the process if building the text throws. Handlers are
// tried from the top, so a derived type has to stay above its base.
void RecordFailure(lua_State* L, Core& core, const ErrorContext& ctx) noexcept {
    const int top = ctx.top;
    try {
        throw;
    } catch (const ArgumentError& e) {
        Keep(L, core, top, Where(L) + ArgumentText(ctx, e));
    } catch (const ArityError& e) {
        Keep(L, core, top, Where(L) + ArityText(ctx, e));
    } catch (const ScriptError& e) {
        // This number already counts from 1, unlike ArgumentError's default case, so nothing is
        // added.
        if (e.Argument() > 0)
            Keep(L, core, top, Where(L) + "bad argument #" + std::to_string(e.Argument()) + " to '" +
                                    std::string(ctx.label) + "' (" + e.Message() + ")");
        else
            Keep(L, core, top, e.what());  // already placed, with the inner traceback
    } catch (const BridgeError& e) {
        Keep(L, core, top, Where(L) + e.what());
    } catch (const std::exception& e) {
        const std::string label(ctx.label);
        Keep(L, core, top, Where(L) + (label.empty() ? std::string(e.what()) : label + ": " + e.what()));
    } catch (...) {
        Keep(L, core, top, Where(L) + std::string(ctx.label) + ": unknown exception");
    }
}

void RaiseFailure(lua_State* L, Core& core) {
    // The error long-jumps out of this frame without running destructors, so no local that owns
    // anything may be added here.
    lua_pushlstring(L, core.failure.data(), core.failure.size());
    lua_error(L);
    __builtin_unreachable();
}

#ifndef NDEBUG
void CheckBalance(lua_State* L, const ErrorContext& ctx, int results) {
    // Entered with 2 values and returning 1, a binding must leave exactly 3. Lua takes only the
    // top results, so a leftover below them would otherwise go unnoticed.
    if (lua_gettop(L) != ctx.top + results) StackImbalance(ctx, ctx.top, results, lua_gettop(L));
}
#endif

// ---- errors from scripts --------------------------------------------------------------------------------

int MessageHandler(lua_State* L) {
    const char* message = lua_tostring(L, 1);
    if (!message) {
        if (luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING)
            message = lua_tostring(L, -1);
        else
            message = lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
    }
    // Level 1 leaves this handler itself out of the trace.
    luaL_traceback(L, L, message, 1);
    return 1;
}

ScriptError ErrorAt(lua_State* L, int index) {
    size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    std::string all = text ? std::string(text, length) : std::string("(error object is not a string)");
    static constexpr std::string_view kTrace = "\nstack traceback:";
    // The last marker is the outermost trace, so a message that already carries an inner traceback
    // keeps it. "a.lua:3: boom\nstack traceback:..." splits before the newline, and `at + 1` drops
    // that newline.
    const size_t at = all.rfind(kTrace);
    if (at == std::string::npos) return ScriptError(std::move(all), "");
    return ScriptError(all.substr(0, at), all.substr(at + 1));
}

void ProtectedCall(lua_State* L, int handler, int nargs, int nresults) {
    if (lua_pcall(L, nargs, nresults, handler) != LUA_OK) {
        // The text is copied out before the pop, because Lua may collect the string once it has
        // left the stack.
        ScriptError error = ErrorAt(L, -1);
        lua_pop(L, 1);
        throw error;
    }
}

std::string Tostring(lua_State* L, int index) {
    switch (lua_type(L, index)) {
        case LUA_TNIL:
            return "nil";
        case LUA_TBOOLEAN:
            return lua_toboolean(L, index) ? "true" : "false";
        case LUA_TNUMBER:
        case LUA_TSTRING: {
            // lua_tolstring turns a number into a string in place, so it works on a copy and the
            // caller's value keeps its type.
            lua_pushvalue(L, index);
            size_t n = 0;
            const char* s = lua_tolstring(L, -1, &n);
            std::string out(s, n);
            lua_pop(L, 1);
            return out;
        }
        default: {
            char buffer[64];
            // Built from type and address alone, so no __tostring metamethod runs while an error
            // text is being made.
            std::snprintf(buffer, sizeof buffer, "%s: %p", luaL_typename(L, index), lua_topointer(L, index));
            return buffer;
        }
    }
}

}  // namespace engine::script::detail
