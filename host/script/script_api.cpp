#include "host/script/script_api.h"

#include <stdexcept>

#include "engine/core/component.h"
#include "engine/core/scene_object.h"
#include "engine/core/transform.h"
#include "engine/ui/rect_transform.h"
#include "host/script/lua_behaviour.h"
#include "host/script/lua_extensions.h"
#include "host/script/lua_listeners.h"
#include "host/script/lua_manager.h"
#include "host/script/script_services.h"

namespace host {

namespace {

using engine::script::ScriptTable;
using engine::script::ScriptValue;

ScriptTable& Transfer() {
    static ScriptTable transfer;
    return transfer;
}

// Reaches a class's instance method table through the standard debug library (the bridge keeps it as the
// first upvalue of its __index), so these operations read as methods: com:GetLuaSelfTable().
constexpr const char kScriptLayer[] = R"lua(
local transfer, behaviourSample, manager, transformSample, rectSample = ...
local function members(object)
  local index = debug.getmetatable(object).__index
  local _, methods = debug.getupvalue(index, 1)
  return methods
end
local function take()
  local result = transfer.result
  transfer.result = nil
  return result
end

local B = LuaManager.LuaBehaviour
local behaviour = members(behaviourSample)
behaviour.GetLuaSelfTable = function(self) B._PutSelfTable(self); return take() end
behaviour.SetValue = function(self, name, value)
  transfer.argument = value
  B._SetValueFromTransfer(self, name)
end

local methods = members(manager)
methods.AddUpdate = function(self, callback) transfer.argument = callback; self:_AddUpdateFromTransfer() end
methods.RemoveUpdate = function(self, callback) transfer.argument = callback; self:_RemoveUpdateFromTransfer() end
methods.CreateScriptEnvironment = function(self, moduleName)
  self:_CreateScriptEnvironmentToTransfer(moduleName)
  return take()
end
methods.GetScriptTable = function(self, moduleName)
  local t = _G[moduleName]
  if type(t) == "table" then return t end
  return nil
end

local X = LuaManager.LuaExtensions
local function tableOf(b)
  if b == nil then return nil end
  b:CreateSelfTable()
  return b:GetLuaSelfTable()
end
local api = {
  GetLuaComponent = function(o, name) return tableOf(X._Find(o, {name}, 0, false)) end,
  GetLuaComponentInChildren = function(o, includeInactive, names) return tableOf(X._Find(o, names, 1, includeInactive)) end,
  GetLuaComponentInParent = function(o, names) return tableOf(X._Find(o, names, 2, false)) end,
  GetAllLuaComponentInChildren = function(o, includeInactive, names)
    local out = {}
    for i, b in ipairs(X._FindAll(o, names, includeInactive)) do out[i] = tableOf(b) end
    return out
  end,
  AddLuaComponent = function(o, name)
    local b = X._Add(o, name)
    if b == nil then return nil end
    return b:GetLuaSelfTable()
  end,
}
for name, f in pairs(api) do
  rawset(X, name, f)
  for _, sample in ipairs({transformSample, rectSample}) do members(sample)[name] = f end
end
)lua";

}  // namespace

ScriptValue TakeTransferArgument() {
    ScriptTable& t = Transfer();
    if (!t) return {};
    ScriptValue v = t.Get("argument");
    t.Set("argument", ScriptValue());
    return v;
}

void PutTransferResult(const ScriptValue& value) {
    if (Transfer()) Transfer().Set("result", value);
}

void RegisterHostApi(engine::script::ScriptRuntime& runtime) {
    RegisterScriptClasses();
    runtime.RegisterAllClasses();
    // Scene objects have no description yet: the transform forms are the ones scripts reach.
    runtime.AddExtensionMethods(engine::ClassOf<engine::Transform>(), engine::ClassOf<LuaExtensions>());

    Transfer() = runtime.NewTable();
    // Samples of each class whose methods the script layer extends; template contents, so no step runs.
    engine::SceneObject* object = engine::SceneObject::CreateDetached("ScriptApiSample");
    engine::SceneObject* rect =
        engine::SceneObject::CreateDetached("ScriptApiRectSample", std::make_unique<engine::ui::RectTransform>());
    auto* behaviour = rect->AddComponent<LuaBehaviour>();
    struct Cleanup {
        engine::SceneObject* a;
        engine::SceneObject* b;
        ~Cleanup() {
            engine::SceneObject::DestroyImmediate(a);
            engine::SceneObject::DestroyImmediate(b);
        }
    } cleanup{object, rect};
    engine::Object* manager = Managers::LuaManager::IsRegistered() ? Managers::LuaManager::Instance() : nullptr;
    if (!manager) throw std::logic_error("the host API needs the LuaManager component to exist");
    runtime.Load(kScriptLayer, "=host script layer")
        .Call(Transfer(), static_cast<engine::Object*>(behaviour), manager,
              static_cast<engine::Object*>(&object->GetTransform()),
              static_cast<engine::Object*>(&rect->GetTransform()));
}

}  // namespace host
