#include "app/gamehost/lua_command.h"

#include "app/gamehost/application_facts.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/engine.h"
#include "engine/core/scene_object.h"
#include "engine/core/transform.h"
#include "engine/platform/device.h"
#include "engine/prefs/preference_store.h"
#include "engine/script/script_runtime.h"
#include "host/boot/game_manager.h"
#include "host/boot/singleton.h"
#include "host/game/game_registration.h"
#include "host/script/lua_manager.h"
#include "host/script/script_api.h"

namespace gamehost {

namespace {

using engine::script::ScriptError;
using engine::script::ScriptRuntime;
using engine::script::ScriptValue;

// LUA_INIT_5_4 or LUA_INIT, as the stand-alone interpreter runs it: "@file" or a chunk.
void RunInit(ScriptRuntime& runtime) {
    const char* name = "LUA_INIT_5_4";
    const char* init = std::getenv(name);
    if (!init) init = std::getenv(name = "LUA_INIT");
    if (!init) return;
    if (init[0] == '@')
        runtime.LoadFile(init + 1).Call();
    else
        runtime.DoString(init, std::string("=") + name);
}

struct ScratchDataDir {
    std::filesystem::path path;
    ScratchDataDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "gamehost-lua-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a scratch data folder: " + pattern);
        path = pattern;
    }
    ~ScratchDataDir() {
        engine::prefs::PreferenceStore::SetDefault(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

}  // namespace

// The classes scripts see. Descriptions are made on first use, so the ones this build has are named here
// before everything described is registered.
void RegisterScriptApi(ScriptRuntime& runtime) {
    host::RegisterGameClasses();
    host::RegisterHostApi(runtime);
}

int RunLuaCommand(int argc, char** argv, int scriptIndex) {
    if (scriptIndex >= argc) {
        std::cerr << "usage: gamehost lua FILE [ARGS]   (FILE '-' reads standard input)\n";
        return 2;
    }
    // A data folder of its own for this run, so preferences and the device facts work without touching the
    // game's own data.
    std::optional<ScratchDataDir> data;
    try {
        data.emplace();
        engine::platform::Device::Initialize(data->path);
        gamehost::SetApplicationFacts(data->path);
        engine::prefs::PreferenceStore::SetDefault(
            std::make_shared<engine::prefs::PreferenceStore>(data->path / "preferences.db"));
    } catch (const std::exception& e) {
        std::cerr << "gamehost lua: " << e.what() << "\n";
        return 1;
    }
    engine::Engine engine;
    // The script host's manager is the one component the host API itself needs; no game is booted.
    engine::SceneObject::Create("LuaHost")->AddComponent<Managers::LuaManager>();
    struct QuitOnReturn {  // the application-quit step, so singletons go quietly
        engine::Engine& e;
        ~QuitOnReturn() {
            e.Quit();
            e.RunFrame();
        }
    } quit{engine};
    ScriptRuntime runtime;
    try {
        for (const auto& m : engine::script::BuiltinModules()) runtime.AddBuiltin(m.name, m.open);
        RegisterScriptApi(runtime);
        auto arg = runtime.NewTable();
        for (int i = 0; i < argc; ++i) arg.Set(int64_t{i - scriptIndex}, ScriptValue(argv[i]));
        runtime.SetGlobal("arg", arg);
        RunInit(runtime);

        const std::string file = argv[scriptIndex];
        engine::script::ScriptFunction chunk;
        if (file == "-") {
            const std::string source{std::istreambuf_iterator<char>(std::cin), {}};
            chunk = runtime.Load(source, "=stdin");
        } else {
            chunk = runtime.LoadFile(file);
        }
        std::vector<ScriptValue> args;
        for (int i = scriptIndex + 1; i < argc; ++i) args.emplace_back(argv[i]);
        chunk.CallMulti(args);
    } catch (const ScriptError& e) {
        std::cerr << "gamehost lua: " << e.Message() << "\n";
        if (!e.Traceback().empty()) std::cerr << e.Traceback() << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "gamehost lua: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

}  // namespace gamehost
