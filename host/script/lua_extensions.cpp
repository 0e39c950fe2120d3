/*
 * Finds behaviours by module name on a scene object, its children or its parents, and adds new
 * ones at run time. Each lookup first resolves its target to a scene object, gathers candidates
 * and passes them to one of the two matching functions, which create missing script tables on the
 * way. The script-facing lookups then return tables instead of components. Creating a table runs
 * the module's Init, so even a plain lookup can execute script code.
 */
#include "host/script/lua_extensions.h"

#include <algorithm>

#include "engine/core/transform.h"

namespace {

bool Matches(const LuaBehaviour& b, const LuaExtensions::Names& names) {
    return std::find(names.begin(), names.end(), b.moduleName) != names.end();
}

// Collects from the object itself upwards, so the nearest match comes first. An inactive object is
// skipped without ending the walk, so an inactive child can still find behaviours on an active
// parent. The walk ends at the object whose transform has no parent.
std::vector<LuaBehaviour*> InParents(engine::SceneObject& object) {
    std::vector<LuaBehaviour*> out;
    for (engine::SceneObject* o = &object; o;
         o = o->GetTransform().Parent() ? &o->GetTransform().Parent()->Owner() : nullptr) {
        if (!o->ActiveInHierarchy()) continue;
        for (LuaBehaviour* b : o->GetComponents<LuaBehaviour>()) out.push_back(b);
    }
    return out;
}

// No behaviour gives an empty table reference. A found behaviour can give one too, if its table
// could not be created.
LuaExtensions::Table TableOf(LuaBehaviour* b) {
    return b ? b->LuaSelfTable : LuaExtensions::Table{};
}

}  // namespace

void LuaExtensions::Describe(engine::ClassBuilder<LuaExtensions>& c) {
    c.Name("LuaExtensions")
        .Namespace("LuaManager")
        // GetLuaBehaviour stays host-only: scripts reach a component's script table through GetLuaSelfTable.
        .StaticMethod("GetLuaComponent", &LuaExtensions::GetLuaComponent)
        .StaticMethod("GetLuaComponentInChildren", &LuaExtensions::GetLuaComponentInChildren)
        .StaticMethod("GetLuaComponentInParent", &LuaExtensions::GetLuaComponentInParent)
        .StaticMethod("GetAllLuaComponentInChildren", &LuaExtensions::GetAllLuaComponentInChildren)
        .StaticMethod("AddLuaComponent", &LuaExtensions::AddLuaComponent)
        // The matching step over components a script has gathered itself (from GetComponents, say).
        .StaticMethod("FindLuaBehaviour", &LuaExtensions::FindLuaBehaviour)
        .StaticMethod("FindAllLuaBehaviour", &LuaExtensions::FindAllLuaBehaviour);
}

// Accepts a scene object or any component on one. Null, destroyed objects and other kinds of
// object give null, which the lookups turn into an empty result.
engine::SceneObject* LuaExtensions::SceneObjectOf(engine::Object* target) {
    if (!target || !target->IsAlive()) return nullptr;
    if (auto* o = dynamic_cast<engine::SceneObject*>(target)) return o;
    if (auto* c = dynamic_cast<engine::Component*>(target)) return &c->Owner();
    return nullptr;
}

// The order of the components decides, not that of the names: with names "A" and "B" and
// components B, A, the result is B. Only the returned behaviour has its table created; later
// matches are left untouched.
LuaBehaviour* LuaExtensions::FindLuaBehaviour(const Names& moduleNames, const std::vector<LuaBehaviour*>& components) {
    for (LuaBehaviour* b : components) {
        if (!b || !Matches(*b, moduleNames)) continue;
        if (!b->LuaSelfTableInitialized) b->CreateSelfTable();
        return b;
    }
    return nullptr;
}

// Keeps the order of the given components and creates a table for each match. A component listed
// twice is returned twice.
std::vector<LuaBehaviour*> LuaExtensions::FindAllLuaBehaviour(const Names& moduleNames,
                                                              const std::vector<LuaBehaviour*>& components) {
    std::vector<LuaBehaviour*> out;
    for (LuaBehaviour* b : components) {
        if (!b || !Matches(*b, moduleNames)) continue;
        if (!b->LuaSelfTableInitialized) b->CreateSelfTable();
        out.push_back(b);
    }
    return out;
}

// Looks only at the components of the object itself.
LuaBehaviour* LuaExtensions::GetLuaBehaviour(engine::Object* target, const Names& moduleNames) {
    engine::SceneObject* o = SceneObjectOf(target);
    return o ? FindLuaBehaviour(moduleNames, o->GetComponents<LuaBehaviour>()) : nullptr;
}

LuaExtensions::Table LuaExtensions::GetLuaComponent(engine::Object* target, std::string_view moduleName) {
    return TableOf(GetLuaBehaviour(target, {std::string(moduleName)}));
}

LuaExtensions::Table LuaExtensions::GetLuaComponentInChildren(engine::Object* target, bool includeInactive,
                                                              const Names& moduleNames) {
    engine::SceneObject* o = SceneObjectOf(target);
    if (!o) return {};
    return TableOf(FindLuaBehaviour(moduleNames, o->GetComponentsInChildren<LuaBehaviour>(includeInactive)));
}

LuaExtensions::Table LuaExtensions::GetLuaComponentInParent(engine::Object* target, const Names& moduleNames) {
    engine::SceneObject* o = SceneObjectOf(target);
    if (!o) return {};
    return TableOf(FindLuaBehaviour(moduleNames, InParents(*o)));
}

std::vector<LuaExtensions::Table> LuaExtensions::GetAllLuaComponentInChildren(engine::Object* target,
                                                                              bool includeInactive,
                                                                              const Names& moduleNames) {
    std::vector<Table> out;
    engine::SceneObject* o = SceneObjectOf(target);
    if (!o) return out;
    // The matching finishes before the loop starts, so every table creation has been attempted
    // before the first one is copied. A behaviour without a table still adds an empty entry, which
    // keeps one result per match.
    for (LuaBehaviour* b : FindAllLuaBehaviour(moduleNames, o->GetComponentsInChildren<LuaBehaviour>(includeInactive)))
        out.push_back(b->LuaSelfTable);
    return out;
}

LuaExtensions::Table LuaExtensions::AddLuaComponent(engine::Object* target, const std::string& moduleName) {
    return TableOf(AddLuaBehaviour(target, moduleName));
}

LuaBehaviour* LuaExtensions::AddLuaBehaviour(engine::Object* target, std::string moduleName) {
    engine::SceneObject* o = SceneObjectOf(target);
    if (!o) return nullptr;
    // The engine's own creation and enable steps run during the add, with no module name yet: they do nothing.
    auto* b = o->AddComponent<LuaBehaviour>();
    // The name has to be set before the steps below, because Awake returns early without one.
    b->moduleName = std::move(moduleName);
    if (o->ActiveInHierarchy()) {
        // On an active object all three steps run before this function returns, so the caller
        // receives a table whose script has already started. The order matters: Awake creates the
        // table and lets Init register the callbacks that Enable and Start then call.
        b->Awake();
        b->Enable();
        b->Start();
    } else {
        // The caller still gets a usable table, but no lifecycle message is sent yet. The table
        // stays pending until the component's creation step runs Awake, which takes it over
        // instead of making a second one.
        b->CreateSelfTable();
    }
    return b;
}
