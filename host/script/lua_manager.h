#pragma once
// Owner of the process's script runtime, a component singleton on the persistent manager object.
//   Init     makes the runtime, adds the native modules and the loader that serves modules from luaScripts
//   Preload  loads every "lua" entry, runs "Main" and then every other module, makes the script root and
//            hands over to the scripts' "app" table ("Enter", then waits on "CO_Preload")
//   Cleanup  "CO_Cleanup", "Exit", then releases everything the scripts held and disposes the runtime,
//            after which Init and Preload can run again.
// Script errors are not caught here: they end the routine or the tick that met them.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/reflection.h"
#include "engine/core/routine.h"
#include "engine/core/scene_object.h"
#include "engine/script/script_runtime.h"
#include "host/boot/singleton.h"
#include "host/script/lua_behaviour.h"

namespace Managers {

class LuaManager : public ComponentSingletonBase<LuaManager> {
public:
    using UpdateCallback = std::function<void(float)>;

    // A pending table: made for a component that has not had its creation step.
    struct GCTable {
        engine::ObjectRef<LuaBehaviour> source;
        engine::script::ScriptTable table;
        std::shared_ptr<LuaBehaviour::ActionMap> actions;
        int64_t hashCode = 0;
    };

    static constexpr float GCInterval = 1.0f;

    LuaManager();
    ~LuaManager() override;

    static void Describe(engine::ClassBuilder<LuaManager>& c);
    const engine::ClassDescription& Class() const override { return engine::ClassOf<LuaManager>(); }

    // Address of the object template instantiated when the scripts start; empty makes none.
    std::string scriptRootTemplate;

    engine::script::ScriptRuntime* ScriptRuntime() const { return _scriptRuntime.get(); }
    engine::SceneObject* ScriptRootInstance() const { return _scriptRootInstance.Get(); }
    const std::map<int64_t, GCTable>& PendingGCLuaTables() const { return _pendingGCLuaTables; }
    size_t UpdateCount() const { return _onUpdate.size(); }
    double lastGCTime = 0;

    void Init();
    engine::Routine Preload();
    engine::Routine Cleanup();

    // Script subscribers are told apart by the script function; host subscribers by the key they get.
    void AddUpdate(engine::script::ScriptFunction callback);
    void RemoveUpdate(const engine::script::ScriptFunction& callback);
    uint64_t AddUpdate(UpdateCallback callback);
    void RemoveUpdate(uint64_t key);

    void AddPendingGCTable(LuaBehaviour& component);
    void RemovePendingGCTable(LuaBehaviour& component);
    void GCLuaTable(bool force = false);

    std::optional<std::string> LuaLoader(const std::string& name) const;
    std::optional<std::string> LoadProtoPB() const;
    engine::script::ScriptTable CreateScriptEnvironment(std::string_view moduleName);
    engine::script::ScriptTable GetScriptTable(std::string_view moduleName);
    // The scripts' manager table "app".<name> ("loginManager", "iapManager", ...), handed to the services
    // that report to the scripts; null while there is no running runtime, no "app" or no such table.
    engine::script::ScriptTable AppManagerTable(std::string_view name) const;

    // The runtime's collection as the game cleanup runs it: tick, full collection, twice.
    void Collect();

protected:
    void Tick() override;

private:
    struct Subscriber {
        uint64_t key = 0;
        engine::script::ScriptFunction script;
        UpdateCallback call;
    };

    engine::Routine InternalPreloadLua();
    engine::Routine InternalCleanupLua();
    const std::string* FindScript(std::string_view name) const;
    // The script forms: null components and functions are ignored (AddUpdate refuses a missing function).
    void AddPendingFromScript(LuaBehaviour* component) {
        if (component) AddPendingGCTable(*component);
    }
    void RemovePendingFromScript(LuaBehaviour* component) {
        if (component) RemovePendingGCTable(*component);
    }
    void AddUpdateFromScript(engine::script::ScriptFunction callback);
    void RemoveUpdateFromScript(engine::script::ScriptFunction callback);
    std::string LoadProtoPBFromScript() const;

    std::unique_ptr<engine::script::ScriptRuntime> _scriptRuntime;
    std::vector<std::pair<std::string, std::string>> _luaScripts;  // catalogue order
    std::map<int64_t, GCTable> _pendingGCLuaTables;
    std::vector<GCTable> _pendingRemoveList;
    std::vector<Subscriber> _onUpdate;
    uint64_t _nextSubscriberKey = 1;
    engine::ObjectRef<engine::SceneObject> _scriptRootInstance;
};

}  // namespace Managers
