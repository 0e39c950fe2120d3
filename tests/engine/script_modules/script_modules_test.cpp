// Runs the Lua test scripts of the native modules. Each script returns a table of named cases; every case
// runs in a fresh Lua state with "rapidjson" and "pb" preloaded.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <lua.hpp>
#include <string>
#include <vector>

#include "engine/script/modules/modules.h"

namespace {

class ScriptState {
public:
    ScriptState() : _L(luaL_newstate()) {
        luaL_openlibs(_L);
        luaL_getsubtable(_L, LUA_REGISTRYINDEX, LUA_PRELOAD_TABLE);
        lua_pushcfunction(_L, luaopen_rapidjson);
        lua_setfield(_L, -2, "rapidjson");
        lua_pushcfunction(_L, luaopen_pb);
        lua_setfield(_L, -2, "pb");
        lua_pop(_L, 1);
        SetGlobal("SCRIPTS", GH_MODULE_SCRIPTS);
        SetGlobal("DESCRIPTORS", GH_MODULE_DESCRIPTORS);
        const std::filesystem::path scratch = std::filesystem::temp_directory_path() / "gh_script_modules_test";
        std::filesystem::create_directories(scratch);
        SetGlobal("SCRATCH", scratch.string());
        lua_getglobal(_L, "package");
        lua_pushstring(_L, (std::string(GH_MODULE_SCRIPTS) + "/?.lua").c_str());
        lua_setfield(_L, -2, "path");
        lua_pop(_L, 1);
    }
    ~ScriptState() { lua_close(_L); }
    ScriptState(const ScriptState&) = delete;
    ScriptState& operator=(const ScriptState&) = delete;

    // Loads a script and leaves its table of cases on the stack; returns an error text or "".
    std::string LoadCases(const std::string& script) {
        const std::string path = std::string(GH_MODULE_SCRIPTS) + "/" + script;
        if (luaL_dofile(_L, path.c_str()) != LUA_OK) return lua_tostring(_L, -1);
        if (!lua_istable(_L, -1)) return script + " did not return a table of cases";
        return "";
    }

    std::vector<std::string> CaseNames() {
        std::vector<std::string> names;
        lua_pushnil(_L);
        while (lua_next(_L, -2) != 0) {
            lua_pop(_L, 1);
            if (lua_type(_L, -1) == LUA_TSTRING) names.emplace_back(lua_tostring(_L, -1));
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string RunCase(const std::string& name) {
        lua_getglobal(_L, "debug");
        lua_getfield(_L, -1, "traceback");
        lua_remove(_L, -2);
        const int handler = lua_gettop(_L);
        lua_getfield(_L, handler - 1, name.c_str());
        if (lua_pcall(_L, 0, 0, handler) != LUA_OK) {
            const char* message = lua_tostring(_L, -1);
            return message != nullptr ? message : "(error object is not a string)";
        }
        lua_settop(_L, handler - 1);
        return "";
    }

private:
    void SetGlobal(const char* name, const std::string& value) {
        lua_pushstring(_L, value.c_str());
        lua_setglobal(_L, name);
    }

    lua_State* _L;
};

void RunScript(const std::string& script) {
    std::vector<std::string> names;
    {
        ScriptState state;
        const std::string error = state.LoadCases(script);
        ASSERT_EQ(error, "");
        names = state.CaseNames();
    }
    ASSERT_FALSE(names.empty()) << script;
    for (const std::string& name : names) {
        ScriptState state;
        ASSERT_EQ(state.LoadCases(script), "");
        EXPECT_EQ(state.RunCase(name), "") << script << ": " << name;
    }
}

TEST(JsonModule, Decode) {
    RunScript("json_decode.lua");
}
TEST(JsonModule, Encode) {
    RunScript("json_encode.lua");
}
TEST(JsonModule, DocumentAndSchema) {
    RunScript("json_document.lua");
}
TEST(PbModule, Codec) {
    RunScript("pb_codec.lua");
}
TEST(PbModule, DefaultsAndOptions) {
    RunScript("pb_defaults.lua");
}
TEST(PbModule, MalformedInput) {
    RunScript("pb_errors.lua");
}
TEST(PbModule, Schema) {
    RunScript("pb_schema.lua");
}
TEST(PbModule, HooksAndHelpers) {
    RunScript("pb_extras.lua");
}

// Both decoders get arbitrary bytes here too, so that a crash shows up in the ordinary test run and not only
// under the fuzzer.
TEST(ModuleDecoders, SurviveArbitraryBytes) {
    RunScript("decoders_smoke.lua");
}

}  // namespace
