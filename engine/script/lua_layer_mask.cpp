// Layer names and masks for scripts, over the engine's layer table:
//   Engine.LayerMask.GetMask("Default", "UI")  --> 33 (names no layer has add nothing)
//   Engine.LayerMask.NameToLayer("UI")         --> 5, or -1
//   Engine.LayerMask.LayerToName(5)            --> "UI", or "" for an unnamed layer
#include "engine/core/layers.h"
#include "engine/script/lua_core.h"

namespace engine::script::detail {

namespace {

// Any number of names may be given, and none at all gives 0. A negative layer is skipped before
// the shift, because shifting by -1 is undefined.
int GetMask(lua_State* L, Core& core, ErrorContext& ctx) {
    ctx.label = "Engine.LayerMask.GetMask";
    StackReader names(L, core, 1, ctx.top);
    uint32_t mask = 0;
    for (size_t i = 0; i < names.Count(); ++i)
        if (const int32_t layer = Layers::NameToLayer(names.ReadString(i)); layer >= 0) mask |= 1u << layer;
    // The cast to a signed 32-bit value comes before the widening to Lua's integer, so a mask with
    // bit 31 set reaches the script as a negative number: 0x80000000 arrives as -2147483648, not
    // 2147483648.
    lua_pushinteger(L, static_cast<int32_t>(mask));
    return 1;
}

int NameToLayer(lua_State* L, Core& core, ErrorContext& ctx) {
    ctx.label = "Engine.LayerMask.NameToLayer";
    if (ctx.top != 1) throw ArityError(static_cast<size_t>(ctx.top), 1, 1);
    StackReader args(L, core, 1, ctx.top);
    lua_pushinteger(L, Layers::NameToLayer(args.ReadString(0)));
    return 1;
}

int LayerToName(lua_State* L, Core& core, ErrorContext& ctx) {
    ctx.label = "Engine.LayerMask.LayerToName";
    if (ctx.top != 1) throw ArityError(static_cast<size_t>(ctx.top), 1, 1);
    StackReader args(L, core, 1, ctx.top);
    // Kept in 64 bits until the range check has passed: narrowed first, 4294967301 would turn into
    // 5 and name a real layer.
    const int64_t layer = args.ReadInt(0);
    const std::string name =
        layer < 0 || layer >= Layers::kCount ? std::string() : Layers::LayerToName(static_cast<int32_t>(layer));
    lua_pushlstring(L, name.data(), name.size());
    return 1;
}

}  // namespace

// The final pop removes the namespace table, which sits at -2 while each function on top of it is
// stored.
void OpenLayerMask(lua_State* L, Core&) {
    PushNamespace(L, "Engine.LayerMask");
    const std::pair<const char*, lua_CFunction> operations[] = {
        {"GetMask", &Entry<GetMask>}, {"NameToLayer", &Entry<NameToLayer>}, {"LayerToName", &Entry<LayerToName>}};
    for (auto& [name, fn] : operations) {
        lua_pushcfunction(L, fn);
        lua_setfield(L, -2, name);
    }
    lua_pop(L, 1);
}

}  // namespace engine::script::detail
