/*
 * Owns the script runtime and takes it through its life. Init creates it with its module loader,
 * Preload loads the module texts, runs them and starts the scripts' "app" table, and Cleanup shuts
 * "app" down and disposes of the runtime. Init must come before Preload, which runs code in that
 * runtime. In between, Tick calls the update subscribers and, at intervals, releases the script
 * tables of components that are gone. The module texts sit in _luaScripts while the modules run,
 * and the loader reads them from there.
 */
#include "host/script/lua_manager.h"

#include <stdexcept>

#include "engine/content/content_catalog.h"
#include "engine/content/text_asset.h"
#include "engine/core/time.h"
#include "engine/core/world.h"
#include "engine/script/script_routine.h"
#include "host/assets/resource_manager.h"
#include "host/boot/content_access.h"
#include "host/boot/log_util.h"
#include "host/script/script_api.h"

namespace Managers {

using engine::Routine;
using engine::script::ScriptFunction;
using engine::script::ScriptTable;
using engine::script::ScriptValue;

LuaManager::LuaManager() {
    // Ticks are enabled from construction on, before Init; Tick returns at once while there is no
    // runtime.
    EnableTicks(engine::kFrameTick);
}
LuaManager::~LuaManager() = default;

void LuaManager::Describe(engine::ClassBuilder<LuaManager>& c) {
    c.Name("LuaManager")
        .Namespace("Managers")
        .Base<engine::Component>()
        .StaticProperty("Instance", [] { return LuaManager::Instance(); })
        .Field("scriptRootTemplate", &LuaManager::scriptRootTemplate)
        .Field("lastGCTime", &LuaManager::lastGCTime)
        .Property("scriptRootInstance", &LuaManager::ScriptRootInstance)
        // The live runtime as scripts see it, its global table; nil before Init and after Cleanup.
        .Property("scriptRuntime",
                  [](const LuaManager& m) {
                      return m.ScriptRuntime() ? engine::script::ScriptValue(m.ScriptRuntime()->Globals())
                                               : engine::script::ScriptValue();
                  })
        .Method("Init", &LuaManager::Init)
        .Method("Preload", &LuaManager::Preload)
        .Method("Cleanup", &LuaManager::Cleanup)
        .Method("GCLuaTable", &LuaManager::GCLuaTable, engine::Defaults(false))
        .Method("AddPendingGCTable", &LuaManager::AddPendingFromScript)
        .Method("RemovePendingGCTable", &LuaManager::RemovePendingFromScript)
        .Method("LoadProtoPB", &LuaManager::LoadProtoPBFromScript)
        .Method("AddUpdate", &LuaManager::AddUpdateFromScript)
        .Method("RemoveUpdate", &LuaManager::RemoveUpdateFromScript)
        .Method("CreateScriptEnvironment", &LuaManager::CreateScriptEnvironment)
        .Method("GetScriptTable", &LuaManager::GetScriptTable);
}

// ---- runtime ------------------------------------------------------------------------------------------------

void LuaManager::Init() {
    _scriptRuntime = std::make_unique<engine::script::ScriptRuntime>();
    for (const auto& module : engine::script::BuiltinModules()) _scriptRuntime->AddBuiltin(module.name, module.open);
    // The loader searches _luaScripts at the moment a module is required, so it can be set up here
    // before Preload has filled the list.
    _scriptRuntime->AddLoader([this](const std::string& name) { return LuaLoader(name); });
    host::RegisterHostApi(*_scriptRuntime);
}

// The pointer leads into _luaScripts and is good only until that list changes, which is why
// LuaLoader returns a copy. Names must match exactly.
const std::string* LuaManager::FindScript(std::string_view name) const {
    for (const auto& [entry, bytes] : _luaScripts)
        if (entry == name) return &bytes;
    return nullptr;
}

std::optional<std::string> LuaManager::LuaLoader(const std::string& name) const {
    if (const std::string* bytes = FindScript(name)) return *bytes;
    return std::nullopt;
}

std::optional<std::string> LuaManager::LoadProtoPB() const {
    return LuaLoader("protoAll");
}

// Scripts get an empty string when there is no "protoAll" entry. Preload drops the texts once the
// modules have run, so a module that needs this one must ask while it is being run.
std::string LuaManager::LoadProtoPBFromScript() const {
    return LoadProtoPB().value_or(std::string());
}

Routine LuaManager::Preload() {
    auto request = host::Content().LoadAssets({"lua"}, nullptr);  // 1
    co_await request;
    const bool ok = request->Succeeded();
    LogUtil::InfoFormat("LuaManager Preload Succeeded {0}", std::string(ok ? "True" : "False"));  // 2
    if (!ok) {
        // Starting the scripts without their modules could only fail later with a less useful reason.
        const std::string why = request->Error();
        host::Content().Release(request);
        throw std::runtime_error("the Lua modules could not be loaded: " + why);
    }
    {  // 3
        _luaScripts.clear();
        for (const auto& asset : request->Result()) {
            auto text = std::dynamic_pointer_cast<engine::content::TextAsset>(asset);
            if (!text) continue;
            // Modules are found by name alone, so of two texts with one name FindScript would
            // reach just the first. The start fails instead of hiding the second.
            if (FindScript(text->Name())) {
                host::Content().Release(request);
                throw std::runtime_error("Duplicated Lua script name " + text->Name());
            }
            _luaScripts.emplace_back(text->Name(), std::string(text->Text()));
        }
        // The texts were copied into strings above, so the loaded assets can be given back before
        // any module runs.
        host::Content().Release(request);
        // A module that fails to run ends the start; the scripts' texts go with the failure too.
        struct Forget {
            std::vector<std::pair<std::string, std::string>>& scripts;
            // This also runs on success, when the block ends, so the texts are gone before
            // InternalPreloadLua starts.
            ~Forget() { scripts.clear(); }  // 4
        } forget{_luaScripts};
        // Main runs before the other modules. The loop below requires it again, which in Lua
        // returns the loaded module without running it twice. With the entries A, Main and
        // protoAll, Main runs first, then A; protoAll is left out because it is read as data
        // through LoadProtoPB.
        _scriptRuntime->DoString("require 'Main'", "Main");
        // Snapshot of the names: a module may not change the set, but the loop must not depend on it.
        std::vector<std::string> names;
        for (const auto& entry : _luaScripts) names.push_back(entry.first);
        for (const std::string& name : names) {
            if (name == "protoAll") continue;
            _scriptRuntime->DoString("require '" + name + "'", name);
        }
    }
    co_await InternalPreloadLua();  // 5
}

// "Enter" is called before "CO_Preload", and the routine ends once the value that "CO_Preload"
// returned has been waited for. A missing table or function throws, which makes Preload fail as
// well.
Routine LuaManager::InternalPreloadLua() {
    // An empty template name means that no root object is wanted; the scripts are started all the
    // same.
    if (!scriptRootTemplate.empty()) {  // 1
        auto made = host::Content().InstantiateAsync(scriptRootTemplate, nullptr, false);
        co_await made;
        _scriptRootInstance = made->Result();  // 2
        if (engine::SceneObject* root = _scriptRootInstance.Get())
            engine::World::Instance().Scenes().MarkPersistent(*root);
    }
    co_await engine::EndOfFrame{};  // 3
    co_await engine::EndOfFrame{};
    ScriptTable app = _scriptRuntime->GetGlobal("app").AsTable();  // 4
    if (!app) throw std::runtime_error("the scripts define no global table \"app\"");
    ScriptFunction enter = app.GetFunction("Enter");
    if (!enter) throw std::runtime_error("app has no function \"Enter\"");
    enter.Call(app);
    ScriptFunction preload = app.GetFunction("CO_Preload");
    if (!preload) throw std::runtime_error("app has no function \"CO_Preload\"");
    ScriptValue wait = preload.Call<ScriptValue>(app);
    co_await engine::script::WaitOn(std::move(wait));  // 5
}

Routine LuaManager::Cleanup() {
    _luaScripts.clear();
    co_await InternalCleanupLua();
}

// The order matters: the scripts shut down while the runtime still works, then the holders of
// script functions and tables are emptied, then garbage is collected, and the runtime goes last.
Routine LuaManager::InternalCleanupLua() {
    // After a start that failed (or a cleanup already done) there may be no runtime, or scripts that never
    // made "app": what exists is cleaned, the rest is skipped.
    ScriptTable app;
    if (_scriptRuntime && !_scriptRuntime->IsDisposed()) app = _scriptRuntime->GetGlobal("app").AsTable();  // 1
    if (app) {
        ScriptFunction cleanup = app.GetFunction("CO_Cleanup");
        if (!cleanup) throw std::runtime_error("app has no function \"CO_Cleanup\"");
        ScriptValue wait = cleanup.Call<ScriptValue>(app);
        co_await engine::script::WaitOn(std::move(wait));
        ScriptFunction exit = app.GetFunction("Exit");  // 2
        if (!exit) throw std::runtime_error("app has no function \"Exit\"");
        exit.Call(app);
    } else if (_scriptRuntime) {
        LogUtil::Debug("LuaManager.Cleanup: the scripts define no \"app\"; its cleanup is skipped");
    }
    // This handle refers to a table inside the runtime, so it is dropped before the collection and
    // the disposal below.
    app = {};
    if (engine::SceneObject* root = _scriptRootInstance.Get())  // 3
        ResourceManager::Instance().ReleaseInstance(root);
    _scriptRootInstance.Reset();
    _onUpdate.clear();                // 4
    if (RoutineHost::IsRegistered())  // 5
        if (RoutineHost* routines = RoutineHost::Instance()) routines->StopAllRoutines();
    // Forced, so that the recorded tables of components still alive are released too, while their
    // runtime exists.
    GCLuaTable(true);                  // 6
    Collect();                         // 7
    co_await engine::NextFixedStep{};  // 8
    if (_scriptRuntime) _scriptRuntime->Dispose();  // 9
    _scriptRuntime.reset();
}

// Two rounds are made because Lua frees an object that has a finalizer in a later cycle than the
// one that finds it dead, so a single collection could leave such objects behind.
void LuaManager::Collect() {
    if (!_scriptRuntime) return;
    // The host side has no collector: its holders go when they are dropped, so each pass is the runtime's.
    _scriptRuntime->Tick();
    _scriptRuntime->FullCollect();
    _scriptRuntime->Tick();
    _scriptRuntime->FullCollect();
}

// ---- frame tick and subscribers ---------------------------------------------------------------------------

void LuaManager::Tick() {
    if (!_scriptRuntime) return;
    // By index: a subscriber may add or remove subscribers.
    for (size_t i = 0; i < _onUpdate.size(); ++i) {
        // Copied, because the callback may add or remove subscribers and so move or erase the list
        // entry while it is running.
        Subscriber s = _onUpdate[i];
        if (s.call)
            s.call(engine::Time::deltaTime);
        else
            s.script.Call(engine::Time::deltaTime);
        // A subscriber may have ended the runtime, which the remaining script callbacks and the
        // collection below need.
        if (!_scriptRuntime) return;
    }
    // The interval must be exceeded, not just reached. If GCInterval were 10 and the last pass at
    // 50, time 60 would do nothing and time 60.5 would run a pass and become the new lastGCTime.
    if (engine::Time::time - lastGCTime > GCInterval) {
        _scriptRuntime->Tick();
        lastGCTime = engine::Time::time;
        GCLuaTable(false);
    }
}

void LuaManager::AddUpdate(ScriptFunction callback) {
    // Script and host subscribers share one list and one key counter, so they run in the order
    // they were added. An empty call member marks a script subscriber.
    _onUpdate.push_back({_nextSubscriberKey++, std::move(callback), {}});
}

void LuaManager::RemoveUpdate(const ScriptFunction& callback) {
    // Searches from the end and removes one entry: with f, g, f in the list, removing f leaves f,
    // g, so a function added twice must be removed twice. The index is tested before it is
    // lowered, so three entries are visited as 2, 1, 0 and an empty list ends at once.
    for (size_t i = _onUpdate.size(); i-- > 0;) {
        if (!_onUpdate[i].call && _onUpdate[i].script == callback) {
            _onUpdate.erase(_onUpdate.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

uint64_t LuaManager::AddUpdate(UpdateCallback callback) {
    const uint64_t key = _nextSubscriberKey++;
    _onUpdate.push_back({key, {}, std::move(callback)});
    return key;
}

void LuaManager::RemoveUpdate(uint64_t key) {
    // Keys are not reused for later subscribers, so an old key whose entry is gone removes
    // nothing.
    std::erase_if(_onUpdate, [key](const Subscriber& s) { return s.key == key; });
}

void LuaManager::AddUpdateFromScript(ScriptFunction callback) {
    // An empty function would be stored as a script subscriber and called in each frame, so it is
    // refused here, where the script that passed it gets the error.
    if (!callback) throw std::invalid_argument("Managers.LuaManager.AddUpdate needs a function");
    AddUpdate(std::move(callback));
}

void LuaManager::RemoveUpdateFromScript(ScriptFunction callback) {
    if (callback) RemoveUpdate(callback);
}

// ---- pending tables ---------------------------------------------------------------------------------------

void LuaManager::AddPendingGCTable(LuaBehaviour& component) {
    // The record has its own hold on the table and the shared actions, so both can still be
    // released after the component is gone. The key is stored in it as well, because by then the
    // component can no longer be asked for its hash code. A component can be recorded again once
    // its record has been removed.
    const int64_t key = component.HashCode();
    if (_pendingGCLuaTables.contains(key))
        throw std::logic_error("a pending script table for this component is already recorded");
    _pendingGCLuaTables.emplace(key, GCTable{engine::ObjectRef<LuaBehaviour>(&component), component.LuaSelfTable,
                                             component.SharedActions(), key});
}

void LuaManager::RemovePendingGCTable(LuaBehaviour& component) {
    _pendingGCLuaTables.erase(component.HashCode());
}

void LuaManager::GCLuaTable(bool force) {
    // Records are copied to a second list first, since erasing from the map while looping over it
    // would break the loop. Without force, a record is taken when its component no longer exists;
    // with force, each record is taken.
    for (const auto& [key, record] : _pendingGCLuaTables)  // 1
        if (force || !record.source) _pendingRemoveList.push_back(record);
    for (GCTable& record : _pendingRemoveList) {  // 2
        _pendingGCLuaTables.erase(record.hashCode);
        // A living component also leaves its frame messages with its actions.
        if (LuaBehaviour* source = record.source.Get())
            source->ClearLuaActions();
        else if (record.actions)
            record.actions->clear();
        record.table.Dispose();
    }
    // The copies still hold the actions and the table handles, so they are dropped now and not
    // kept until the next pass.
    _pendingRemoveList.clear();  // 3
}

// ---- script environments ------------------------------------------------------------------------------------

ScriptTable LuaManager::AppManagerTable(std::string_view name) const {
    if (!_scriptRuntime || _scriptRuntime->IsDisposed()) return {};
    ScriptTable app = _scriptRuntime->GetGlobal("app").AsTable();
    return app ? app.GetTable(name) : ScriptTable{};
}

// Reads the global variable of that name, not what the module returned from require. A missing
// global and a value that is not a table both give an empty table.
ScriptTable LuaManager::GetScriptTable(std::string_view moduleName) {
    if (!_scriptRuntime) return {};
    ScriptValue v = _scriptRuntime->GetGlobal(moduleName);
    if (const ScriptTable* t = v.TryGet<ScriptTable>()) return *t;
    return {};
}

// The module table is passed as the first argument, as module:new() does in Lua. A missing module,
// or a result that is not a table, gives an empty table, while a module without "new" throws.
ScriptTable LuaManager::CreateScriptEnvironment(std::string_view moduleName) {
    ScriptTable module = GetScriptTable(moduleName);
    if (!module) return {};
    ScriptFunction make = module.GetFunction("new");
    if (!make) throw std::runtime_error("the module table \"" + std::string(moduleName) + "\" has no function \"new\"");
    ScriptValue made = make.Call<ScriptValue>(module);
    if (const ScriptTable* t = made.TryGet<ScriptTable>()) return *t;
    return {};
}

}  // namespace Managers
