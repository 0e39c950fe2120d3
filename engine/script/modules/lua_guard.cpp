/*
 * Carries failures between Lua and C++ in both directions. The argument helpers and ProtectedCall
 * turn bad arguments and Lua errors into C++ exceptions. RecordGuardFailure, which has to run
 * inside a catch block, copies the current exception into a plain struct, and RaiseGuardFailure
 * afterwards turns that struct into a Lua error and does not return normally.
 */
#include "engine/script/modules/lua_guard.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace engine::script::modules {

namespace {

void SetText(GuardFailure& failure, std::string_view text) {
    // Text beyond the array's 496 bytes is cut off and no terminating zero is written, so `length`
    // must travel with it.
    failure.length = std::min(text.size(), sizeof failure.text);
    std::memcpy(failure.text, text.data(), failure.length);
}

}  // namespace

void RecordGuardFailure(GuardFailure& failure) noexcept {
    try {
        // ScriptValueError derives from std::exception, so its clause must stand before that one.
        throw;
    } catch (const ScriptValueError& e) {
        failure.ref = e.Ref();
    } catch (const ScriptError& e) {
        failure.argument = e.Argument();
        SetText(failure, e.what());
    } catch (const std::bad_alloc&) {
        SetText(failure, "not enough memory");
    } catch (const std::exception& e) {
        SetText(failure, e.what());
    } catch (...) {
        SetText(failure, "unexpected native error");
    }
}

int RaiseGuardFailure(lua_State* L, const GuardFailure& failure) {
    if (failure.ref != LUA_NOREF) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, failure.ref);
        // The value is already on the stack, so freeing its registry slot cannot lose it.
        luaL_unref(L, LUA_REGISTRYINDEX, failure.ref);
        return lua_error(L);
    }
    lua_pushlstring(L, failure.text, failure.length);
    if (failure.argument > 0) return luaL_argerror(L, failure.argument, lua_tostring(L, -1));
    luaL_where(L, 1);
    lua_insert(L, -2);
    lua_concat(L, 2);
    return lua_error(L);
}

void ThrowArgError(lua_State* L, int arg, std::string_view expected) {
    std::string message(expected);
    message += " expected, got ";
    message += lua_isnone(L, arg) ? "no value" : luaL_typename(L, arg);
    throw ScriptError(std::move(message), arg);
}

std::string_view CheckStringArg(lua_State* L, int arg) {
    const int type = lua_type(L, arg);
    if (type != LUA_TSTRING && type != LUA_TNUMBER) ThrowArgError(L, arg, "string");
    std::size_t length = 0;
    const char* text = lua_tolstring(L, arg, &length);
    return {text, length};
}

lua_Integer CheckIntegerArg(lua_State* L, int arg) {
    int isInteger = 0;
    // 3.0 and "3" both pass as 3; the number 3.5 gets the message about integer representation.
    const lua_Integer value = lua_tointegerx(L, arg, &isInteger);
    if (!isInteger) {
        if (lua_type(L, arg) == LUA_TNUMBER) throw ScriptError("number has no integer representation", arg);
        ThrowArgError(L, arg, "number");
    }
    return value;
}

void CheckTableArg(lua_State* L, int arg) {
    if (lua_type(L, arg) != LUA_TTABLE) ThrowArgError(L, arg, "table");
}

void EnsureStack(lua_State* L, int extra) {
    if (!lua_checkstack(L, extra)) throw ScriptError("stack overflow (nesting too deep)");
}

void ProtectedCall(lua_State* L, int nargs, int nresults) {
    // luaL_ref pops the error value. A nil error gives LUA_REFNIL, not LUA_NOREF, so it is still
    // re-raised.
    if (lua_pcall(L, nargs, nresults, 0) != LUA_OK) throw ScriptValueError(luaL_ref(L, LUA_REGISTRYINDEX));
}

}  // namespace engine::script::modules
