/*
 * Runs service reports at once while the scripts are ready and queues them otherwise. Deliver
 * fills the queue and registers this object with the engine, whose frames then call
 * DeliverCompletions to flush it. Readiness is looked up afresh each time, so no pointer to a
 * runtime is kept across a restart.
 */
#include "host/services/script_reports.h"

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "host/script/lua_manager.h"

namespace host {

ScriptReports& ScriptReports::Instance() {
    static ScriptReports reports;
    return reports;
}

ScriptReports::~ScriptReports() {
    // The engine may already be gone at process exit, so it is looked up again here.
    if (engine::Engine* engine = engine::Engine::Current(); engine && _registered) engine->RemoveFrameService(this);
}

namespace {

engine::script::ScriptRuntime* Runtime() {
    if (!Managers::LuaManager::IsRegistered()) return nullptr;
    Managers::LuaManager* lua = Managers::LuaManager::Instance();
    engine::script::ScriptRuntime* runtime = lua ? lua->ScriptRuntime() : nullptr;
    return runtime && !runtime->IsDisposed() ? runtime : nullptr;
}

}  // namespace

bool ScriptReports::ScriptsReady() {
    engine::script::ScriptRuntime* runtime = Runtime();
    return runtime && static_cast<bool>(runtime->GetGlobal("app").TryGet<engine::script::ScriptTable>());
}

engine::script::ScriptTable ScriptReports::AppTable(std::string_view name) {
    if (!Managers::LuaManager::IsRegistered() || !Managers::LuaManager::Instance()) return {};
    return Managers::LuaManager::Instance()->AppManagerTable(name);
}

void ScriptReports::Deliver(std::string what, std::function<void()> report) {
    // A report also waits behind held ones when the scripts are ready, or it would overtake them.
    if (_held.empty() && ScriptsReady()) return report();
    _held.push_back({std::move(what), std::move(report)});
    if (engine::Engine* engine = engine::Engine::Current()) {
        engine->AddFrameService(this);
        _registered = true;
    }
}

void ScriptReports::DeliverCompletions() {
    if (!_held.empty() && ScriptsReady()) Flush();
}

void ScriptReports::Flush() {
    std::vector<Report> held = std::move(_held);
    _held.clear();
    for (size_t i = 0; i < held.size(); ++i) {
        try {
            // A report that throws is logged and not retried, and the ones after it still run.
            held[i].run();
        } catch (const std::exception& e) {
            engine::Log::Exception(held[i].what + ": " + e.what(), engine::CurrentStackTrace());
        }
        if (!ScriptsReady()) {  // the scripts went away again in a report: keep the rest for the next runtime
            // The rest goes in front of anything queued meanwhile, keeping the oldest first: if
            // the second of four loses the scripts, the third and fourth return to the head.
            _held.insert(_held.begin(), std::make_move_iterator(held.begin() + static_cast<std::ptrdiff_t>(i) + 1),
                         std::make_move_iterator(held.end()));
            return;
        }
    }
}

}  // namespace host
