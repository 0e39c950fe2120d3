/*
 * Lets host code call into the scripts by looking up named tables and functions under the global
 * table "app". A request walks from the runtime to "app", on to a manager table and then to a
 * function, and a missing link throws with the path that failed. The lookups are made anew for
 * each request, so no script table is kept between calls.
 */
#include "host/script/lua_helper.h"

#include <stdexcept>

#include "host/script/lua_manager.h"

using engine::script::ScriptFunction;
using engine::script::ScriptTable;
using engine::script::ScriptValue;

namespace {

ScriptTable App() {
    engine::script::ScriptRuntime* runtime = Managers::LuaManager::Instance()->ScriptRuntime();
    if (!runtime) throw std::logic_error("the script runtime is not running");
    ScriptTable app = runtime->GetGlobal("app").AsTable();
    if (!app) throw std::runtime_error("the scripts define no global table \"app\"");
    return app;
}

ScriptTable Member(const ScriptTable& owner, const char* ownerName, const char* name) {
    ScriptTable t = owner.GetTable(name);
    if (!t) throw std::runtime_error(std::string(ownerName) + " has no table \"" + name + "\"");
    return t;
}

ScriptFunction Function(const ScriptTable& owner, const char* ownerName, const char* name) {
    ScriptFunction f = owner.GetFunction(name);
    if (!f) throw std::runtime_error(std::string(ownerName) + " has no function \"" + name + "\"");
    return f;
}

}  // namespace

void LuaHelper::Describe(engine::ClassBuilder<LuaHelper>& c) {
    c.Name("LuaHelper")
        .StaticProperty("Instance", [] { return &LuaHelper::Instance(); })
        .Method("OpenWindow", &LuaHelper::OpenWindow)
        .Method("GetBICommonData", &LuaHelper::GetBICommonData);
}

// Both functions are resolved before the window is asked for, so a missing "GetWindow" fails
// before anything opens. The name is taken by value because the routine goes on in later frames,
// when the caller's string may be gone.
engine::Routine LuaHelper::OpenWindow(std::string window) {
    ScriptTable ui = Member(App(), "app", "uiManager");  // 1
    ScriptFunction open = Function(ui, "app.uiManager", "OpenWindow");
    ScriptFunction get = Function(ui, "app.uiManager", "GetWindow");
    open.Call(ui, window);                                                           // 2
    while (get.Call<ScriptValue>(ui, window).IsNil()) co_await engine::NextFrame{};  // 3
}

std::shared_ptr<engine::script::HostDictionary> LuaHelper::GetBICommonData() {
    ScriptTable game = Member(App(), "app", "gameManager");
    ScriptFunction get = Function(game, "app.gameManager", "GetBICommonData");
    // Unlike the window functions, this one is called without its table as first argument.
    // CallMulti gives a list, so a function that returns nothing shows up as an empty list.
    std::vector<ScriptValue> results = get.CallMulti();
    if (results.empty()) return nullptr;
    const auto* asset = results.front().TryGet<std::shared_ptr<engine::Asset>>();
    return asset ? std::dynamic_pointer_cast<engine::script::HostDictionary>(*asset) : nullptr;
}
