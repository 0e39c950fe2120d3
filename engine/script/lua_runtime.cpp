// The runtime: creation and disposal, modules and loaders, chunks, globals, maintenance.
#include <cstdio>
#include <cstdlib>
#include <random>

#include "engine/core/log.h"
#include "engine/script/lua_core.h"

namespace engine::script {

using detail::Core;

namespace {

// Lua calls this when an error is raised with no protected call active. An error value that is
// neither a string nor a number makes lua_tostring return null, and "?" is printed instead.
// Aborting here keeps control from going back into the failed state.
int Panic(lua_State* L) {
    const char* message = lua_tostring(L, -1);
    std::fprintf(stderr, "script runtime: error outside any protected call: %s\n", message ? message : "?");
    std::abort();
}

// Lua delivers a warning in pieces, with toBeContinued set on all but the last, so the text
// collects in core->warning until it is complete. For warn("a", "b") the calls are ("a", 1) and
// ("b", 0), and one line "Lua warning: ab" is logged.
void Warn(void* ud, const char* message, int toBeContinued) {
    auto* core = static_cast<Core*>(ud);
    // No C++ exception may leave this callback, because its caller is Lua's own code. A failure
    // drops the text collected so far.
    try {
        // A control message counts only as a single whole piece, hence the test for an empty
        // buffer. Controls other than "@on" and "@off" are swallowed without a log line.
        if (!toBeContinued && core->warning.empty() && message[0] == '@') {
            const std::string_view control(message);
            if (control == "@on") core->warningsOn = true;
            if (control == "@off") core->warningsOn = false;
            return;
        }
        // Pieces are collected even while warnings are off, so a control message is still told
        // apart from the tail of a longer warning.
        core->warning += message;
        if (!toBeContinued) {
            if (core->warningsOn) {
                std::string text = "Lua warning: ";
                text += core->warning;
                Log::Warning(text);
            }
            core->warning.clear();
        }
    } catch (...) {
        core->warning.clear();
    }
}

// Lua reads a leading '@' as a file name and '=' as a literal name; without either, messages quote
// the name as if it were source text. "ui/menu" becomes "@ui/menu", so errors read "ui/menu:12:",
// while "=console" stays as it is.
std::string ChunkName(std::string_view name) {
    std::string out;
    out.reserve(name.size() + 1);
    if (name.empty() || (name.front() != '@' && name.front() != '=')) out += '@';
    out += name;
    return out;
}

// Runs the host loaders for require; standing after the built-ins ("preload").
int SearchLoaders(lua_State* L, Core& core, detail::ErrorContext& ctx) {
    ctx.label = "require";
    size_t n = 0;
    // The type is tested first because lua_tolstring would also accept a number and convert it in
    // place.
    const char* raw = lua_type(L, 1) == LUA_TSTRING ? lua_tolstring(L, 1, &n) : nullptr;
    if (!raw) throw detail::BridgeError("module name must be a string");
    const std::string name(raw, n);
    // Loaders are asked in the order they were added, and the first to return bytes decides. If
    // those bytes do not compile, the search ends with an error instead of moving on to the next
    // loader.
    for (auto& loader : core.loaders) {
        std::optional<std::string> bytes = (*loader)(name);
        if (!bytes) continue;
        const std::string chunkName = ChunkName(name);
        if (luaL_loadbufferx(L, bytes->data(), bytes->size(), chunkName.c_str(), "bt") != LUA_OK) {
            std::string message = detail::Tostring(L, -1);
            lua_pop(L, 1);
            throw detail::BridgeError("error loading module '" + name + "' from the host:\n\t" + message);
        }
        // The compiled chunk lies under this name. require takes the pair as the module's loader
        // and the extra value it passes to that loader.
        lua_pushlstring(L, name.data(), name.size());
        return 2;
    }
    // A string result tells require that this searcher found nothing. It goes on to the next
    // searcher and uses the text in its final error if all of them fail.
    const std::string missing = "\n\tno module '" + name + "' from the host";
    lua_pushlstring(L, missing.data(), missing.size());
    return 1;
}

// Puts the stack top back on return and on an exception alike, so the methods below may leave
// their pushes behind. Return values are built before the destructor runs, so they can still read
// from the stack.
struct KeepTop {
    lua_State* L;
    int top;
    explicit KeepTop(lua_State* state) : L(state), top(lua_gettop(state)) {}
    ~KeepTop() { lua_settop(L, top); }
};

}  // namespace

ScriptRuntime::ScriptRuntime() : _core(std::make_unique<Core>()) {
    Core& core = *_core;
    core.owner = this;
    std::random_device random;
    // Two draws fill the upper and lower halves, and the final | 1 keeps the value from ever being
    // zero.
    core.magic = (static_cast<uint64_t>(random()) << 32 | random()) | 1;
    // The heap ends the process rather than fail an allocation: that is what lets the bridge push values from
    // C++ frames without a memory error long-jumping over them.
    core.L = core.heap.NewState();
    if (!core.L) throw ScriptError("the script runtime could not be created", "");
    core.current = core.L;
    *static_cast<Core**>(lua_getextraspace(core.L)) = &core;
    lua_atpanic(core.L, &Panic);
    lua_setwarnf(core.L, &Warn, &core);
    lua_State* L = core.L;
    // The standard libraries come first: the package table changed further down is created here.
    luaL_openlibs(L);
    detail::OpenBridge(L, core);
    detail::OpenValueTypes(L, core);
    detail::OpenGeometry(L, core);
    detail::OpenDictionary(L, core);
    detail::OpenIntList(L, core);
    detail::OpenLayerMask(L, core);
    detail::OpenRoutines(L, core);

    // package.searchers: preload, the host's loaders, then Lua's own file searchers.
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "searchers");
    const auto count = static_cast<lua_Integer>(lua_rawlen(L, -1));
    // Moving from the top down keeps an entry from being overwritten before it is copied. With
    // four searchers the moves are 4 to 5, 3 to 4 and 2 to 3, which frees slot 2 for the host's.
    for (lua_Integer i = count; i >= 2; --i) {
        lua_rawgeti(L, -1, i);
        lua_rawseti(L, -2, i + 1);
    }
    lua_pushcfunction(L, &detail::Entry<SearchLoaders>);
    lua_rawseti(L, -2, 2);
    lua_pop(L, 2);

    // The message handler of calls from the host's top level lives at the bottom of the main stack.
    lua_settop(L, 0);
    // The stack was just emptied, so the handler lands at index 1. Code working on the main stack
    // must leave that slot in place.
    lua_pushcfunction(L, &detail::MessageHandler);
}

// Dispose reports this case by throwing, which a destructor must not do, so the process ends here
// with a message. After an earlier Dispose, _core is null and both steps do nothing.
ScriptRuntime::~ScriptRuntime() {
    if (_core && _core->depth > 0) {
        std::fputs("script runtime: destroyed from inside a script call\n", stderr);
        std::abort();
    }
    Dispose();
}

void ScriptRuntime::Dispose() {
    if (!_core) return;
    Core& core = *_core;
    // Closing the state under a running script would pull the stack from under it.
    if (core.depth > 0) throw ScriptError("the script runtime cannot be disposed from inside a script call", "");
    // Handles the host still keeps can outlive the runtime, so each is cut loose from the core
    // before the core goes. The next pointer is read first because the links are cleared on the
    // way.
    for (detail::RefHolder* h = core.holders; h;) {
        detail::RefHolder* next = h->next;
        h->core = nullptr;
        h->prev = h->next = nullptr;
        h = next;
    }
    core.holders = nullptr;
    core.released.clear();
    // lua_close runs the remaining finalizers, so the core must still exist and point at the main
    // state. It is destroyed only afterwards, since its heap also made the state.
    core.current = core.L;
    lua_close(core.L);
    _core.reset();
}

namespace {
// The gate to the core for the methods below: after Dispose they throw a ScriptError here instead
// of using a null pointer.
Core& Live(const std::unique_ptr<Core>& core) {
    if (!core) throw ScriptError("the script runtime has been disposed", "");
    return *core;
}
}  // namespace

void ScriptRuntime::AddBuiltin(std::string_view name, ModuleOpener open) {
    Core& core = Live(_core);
    lua_State* L = core.current;
    KeepTop keep(L);
    // This registry entry is the table scripts see as package.preload. The opener does not run now
    // but when require first asks for the name; adding the same name again replaces the earlier
    // opener.
    lua_getfield(L, LUA_REGISTRYINDEX, LUA_PRELOAD_TABLE);
    lua_pushlstring(L, name.data(), name.size());
    lua_pushcfunction(L, open);
    lua_rawset(L, -3);
}

void ScriptRuntime::AddLoader(Loader loader) {
    Live(_core).loaders.push_back(std::make_unique<Loader>(std::move(loader)));
}

// Compiles the chunk without running it, from text or precompiled form, and returns a handle that
// keeps the function referenced.
ScriptFunction ScriptRuntime::Load(std::string_view chunk, std::string_view chunkName, const ScriptTable& environment) {
    Core& core = Live(_core);
    lua_State* L = core.current;
    KeepTop keep(L);
    const std::string name = ChunkName(chunkName);
    if (luaL_loadbufferx(L, chunk.data(), chunk.size(), name.c_str(), "bt") != LUA_OK)
        throw ScriptError(detail::Tostring(L, -1), "");
    // The first upvalue of a loaded chunk is its _ENV, so replacing it redirects the chunk's
    // global accesses to the given table. lua_setupvalue pops the table only on success; a
    // precompiled function without upvalues leaves it on top, and it must be popped here or
    // MakeRef would take the table for the function.
    if (environment.Valid()) {
        detail::PushRef(L, *environment.Holder());
        if (!lua_setupvalue(L, -2, 1)) lua_pop(L, 1);
    }
    return ScriptFunction(detail::MakeRef(L, core, -1));
}

ScriptFunction ScriptRuntime::LoadFile(const std::string& path) {
    Core& core = Live(_core);
    lua_State* L = core.current;
    KeepTop keep(L);
    // A file that cannot be opened or read is reported the same way as a syntax error, as a
    // ScriptError.
    if (luaL_loadfilex(L, path.c_str(), "bt") != LUA_OK) throw ScriptError(detail::Tostring(L, -1), "");
    return ScriptFunction(detail::MakeRef(L, core, -1));
}

std::vector<ScriptValue> ScriptRuntime::DoString(std::string_view chunk, std::string_view chunkName,
                                                 const ScriptTable& environment) {
    ScriptFunction f = Load(chunk, chunkName, environment);
    // Lets go of the temporary function when the call returns or throws. The results are already
    // built by then, because drop is destroyed after the return value is made.
    struct Drop {
        ScriptFunction& f;
        ~Drop() { f.Dispose(); }
    } drop{f};
    return f.CallMulti();
}

// A raw read: an __index metamethod on the globals table is not run, and a name that was never set
// reads as nil.
ScriptValue ScriptRuntime::GetGlobal(std::string_view name) const {
    Core& core = Live(_core);
    lua_State* L = core.current;
    KeepTop keep(L);
    lua_pushglobaltable(L);
    lua_pushlstring(L, name.data(), name.size());
    lua_rawget(L, -2);
    return detail::ToScriptValue(L, core, -1);
}

// A raw write, so __newindex on the globals table is not run. Writing nil removes the global.
void ScriptRuntime::SetGlobal(std::string_view name, const ScriptValue& value) {
    Core& core = Live(_core);
    lua_State* L = core.current;
    KeepTop keep(L);
    lua_pushglobaltable(L);
    lua_pushlstring(L, name.data(), name.size());
    detail::PushScriptValue(L, core, value);
    lua_rawset(L, -3);
}

ScriptTable ScriptRuntime::Globals() const {
    Core& core = Live(_core);
    lua_State* L = core.current;
    KeepTop keep(L);
    lua_pushglobaltable(L);
    return ScriptTable(detail::MakeRef(L, core, -1));
}

ScriptTable ScriptRuntime::NewTable() {
    Core& core = Live(_core);
    lua_State* L = core.current;
    KeepTop keep(L);
    lua_newtable(L);
    return ScriptTable(detail::MakeRef(L, core, -1));
}

ScriptFunction ScriptRuntime::NewFunction(NativeFunction function) {
    Core& core = Live(_core);
    lua_State* L = core.current;
    KeepTop keep(L);
    detail::PushNativeFunction(L, core, std::move(function));
    return ScriptFunction(detail::MakeRef(L, core, -1));
}

void ScriptRuntime::RegisterClass(const ClassDescription& description) {
    Core& core = Live(_core);
    KeepTop keep(core.current);
    detail::Bind(core, description);
}

void ScriptRuntime::RegisterAllClasses() {
    for (const ClassDescription* d : ClassRegistry::Instance().All()) RegisterClass(*d);
}

void ScriptRuntime::AddExtensionMethods(const ClassDescription& target, const ClassDescription& from) {
    Core& core = Live(_core);
    KeepTop keep(core.current);
    // The target is bound before it is extended. Bind hands out a const binding, and the cast is
    // what allows methods to be added to it.
    auto& binding = const_cast<detail::ClassBinding&>(detail::Bind(core, target));
    detail::AddExtensionMethodsTo(core, binding, from);
}

// Gives back the registry slots queued in core.released and returns how many there were: with
// three queued it returns 3, and a second call right after returns 0. Until then the registry
// still holds those values, so call this before FullCollect if they are to be collected.
size_t ScriptRuntime::Tick() {
    Core& core = Live(_core);
    const size_t count = core.released.size();
    for (int ref : core.released) luaL_unref(core.current, LUA_REGISTRYINDEX, ref);
    core.released.clear();
    return count;
}

void ScriptRuntime::FullCollect() {
    lua_gc(Live(_core).L, LUA_GCCOLLECT);
}

size_t ScriptRuntime::MemoryInUse() const {
    return Live(_core).heap.Bytes();
}

uint64_t ScriptRuntime::AllocationCount() const {
    return Live(_core).heap.Allocations();
}

}  // namespace engine::script
