#pragma once
// Finding and adding script-bound components by module name. Each operation takes a scene object, or a
// transform standing for its scene object; an absent object gives null.
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/reflection.h"
#include "engine/core/scene_object.h"
#include "engine/script/script_ref.h"
#include "host/script/lua_behaviour.h"

class LuaExtensions {
public:
    static void Describe(engine::ClassBuilder<LuaExtensions>& c);

    using Names = std::vector<std::string>;
    using Table = engine::script::ScriptTable;

    static Table GetLuaComponent(engine::Object* target, std::string_view moduleName);
    static Table GetLuaComponentInChildren(engine::Object* target, bool includeInactive, const Names& moduleNames);
    static Table GetLuaComponentInParent(engine::Object* target, const Names& moduleNames);
    static std::vector<Table> GetAllLuaComponentInChildren(engine::Object* target, bool includeInactive,
                                                           const Names& moduleNames);
    static Table AddLuaComponent(engine::Object* target, const std::string& moduleName);
    static LuaBehaviour* GetLuaBehaviour(engine::Object* target, const Names& moduleNames);

    // The first match, in the order given, with its table made if it had none; and every match.
    static LuaBehaviour* FindLuaBehaviour(const Names& moduleNames, const std::vector<LuaBehaviour*>& components);
    static std::vector<LuaBehaviour*> FindAllLuaBehaviour(const Names& moduleNames,
                                                          const std::vector<LuaBehaviour*>& components);

    // Adds a component for the module; on an active object its first three steps run at once.
    static LuaBehaviour* AddLuaBehaviour(engine::Object* target, std::string moduleName);

    static engine::SceneObject* SceneObjectOf(engine::Object* target);
};
