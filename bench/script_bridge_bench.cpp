// The script bridge against hand-written Lua C API code doing the same work on the same static Lua 5.4, in
// the same run. The baselines check types as cheaply as hand-written code can: a full userdata whose
// metatable is compared by pointer with one kept in the registry, registry references for callbacks,
// lua_pcall. Every pair ends with the ratio bridge / baseline, and both count heap allocations per call:
// C++ (operator new) and Lua (the state's allocator).
//
// This file and engine/script are the only places that include Lua headers: the baselines are Lua C API
// code by definition.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <lua.hpp>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "bench/bench_table.h"
#include "engine/core/component.h"
#include "engine/core/engine.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/script/script_callbacks.h"
#include "engine/script/script_runtime.h"
#include "host/boot/singleton.h"
#include "host/script/lua_behaviour.h"
#include "host/script/lua_manager.h"
#include "host/script/script_registration.h"

// ---- allocation counting ------------------------------------------------------------------------------
// Replacements of the global allocation functions: malloc and free underneath, as the library's own.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
uint64_t g_cppAllocations = 0;  // the benchmarks run on one thread
}

// Storage comes from malloc, so the matching deletes below must use free. malloc(0) may return
// null, which would look like exhausted memory, so a zero-byte request asks for one byte instead.
void* operator new(std::size_t n) {
    ++g_cppAllocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// Counts for itself instead of forwarding to the single-object form, so an array allocation adds
// exactly one.
void* operator new[](std::size_t n) {
    ++g_cppAllocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using engine::script::ScriptFunction;
using engine::script::ScriptRuntime;
using engine::script::ScriptValue;

// A hand-written state whose allocator counts.
struct CountingState {
    // Has to be zero before the constructor body runs, because lua_newstate already calls
    // Allocate.
    uint64_t allocations = 0;
    lua_State* L = nullptr;
    // Follows Lua's allocator contract: a new size of zero frees the block and returns null, and
    // anything else is a realloc. New blocks and growth are counted, shrinking is not: 32 to 64
    // bytes adds one, 64 to 32 adds none. For a null block Lua passes an object kind in oldSize,
    // not a size, so !p is tested first. The memory bypasses operator new, so it never enters the
    // C++ count.
    static void* Allocate(void* ud, void* p, size_t oldSize, size_t newSize) {
        auto* self = static_cast<CountingState*>(ud);
        if (newSize == 0) {
            std::free(p);
            return nullptr;
        }
        if (!p || newSize > oldSize) ++self->allocations;
        return std::realloc(p, newSize);
    }
    CountingState() {
        // Lua keeps this pointer and hands it back as ud on every allocation, so the object must
        // stay at one address while the state is open.
        L = lua_newstate(&Allocate, this);
        luaL_openlibs(L);
    }
    // lua_close frees its blocks through Allocate, which still finds the counter because members
    // outlive the destructor body.
    ~CountingState() { lua_close(L); }
};

// Expects the error message on top of the stack, where Lua leaves it after a failed load or pcall.
// Aborting keeps a broken baseline from producing a timing. luaL_dostring's result fits too, since
// it is zero on success like LUA_OK.
void Check(lua_State* L, int status) {
    if (status != LUA_OK) {
        std::fprintf(stderr, "baseline error: %s\n", lua_tostring(L, -1));
        std::abort();
    }
}

// Takes both counters when constructed and reports the growth since then, so it has to be created
// after the warm-up pass and directly before the timed loop. The Lua count is passed in because
// each side reads it from its own state.
struct AllocationMeter {
    uint64_t cpp;
    uint64_t lua;
    AllocationMeter(uint64_t luaNow) : cpp(g_cppAllocations), lua(luaNow) {}
    // The divisor is the number of calls over all iterations, not per iteration: 200,000
    // allocations in 20 iterations of 100,000 calls give 0.1 per call.
    void Report(benchmark::State& state, uint64_t luaNow, double calls) const {
        state.counters["cpp_allocs_per_call"] = static_cast<double>(g_cppAllocations - cpp) / calls;
        state.counters["lua_allocs_per_call"] = static_cast<double>(luaNow - lua) / calls;
    }
};

// ---- the host class both sides call ---------------------------------------------------------------------

class Counter : public engine::Component {
public:
    // The names given here are the ones the Lua loops use, and the baseline's metatable and key
    // comparisons spell out the same two, so a rename has to be made in all of these places.
    static void Describe(engine::ClassBuilder<Counter>& c) {
        c.Name("Counter")
            .Namespace("Bench")
            .Base<engine::Component>()
            .Method("Add", &Counter::Add)
            .Property("value", &Counter::Value, &Counter::SetValue);
    }
    const engine::ClassDescription& Class() const override { return engine::ClassOf<Counter>(); }
    // One pass of the method loop adds 1 + 2 + ... + 100000 = 5,000,050,000, which is already
    // beyond 32 bits.
    void Add(int64_t n) { total += n; }
    int64_t Value() const { return value; }
    void SetValue(int64_t v) { value = v; }
    int64_t total = 0;
    int64_t value = 0;
};

// Must equal the loop limit written inside the two Lua strings below, since it is the divisor of
// the per-call figures and the factor for items processed.
constexpr int kCalls = 100000;
const char* const kMethodLoop = "local c = ... for i = 1, 100000 do c:Add(i) end";
// Each turn makes one write and one read, so a "call" in this pair's results means both together.
const char* const kPropertyLoop = "local c = ... for i = 1, 100000 do c.value = i local v = c.value end";

// Baseline binding: userdata holding Counter*, metatable compared by pointer with the registry's.
int g_counterMeta = LUA_NOREF;

// Returns the Counter behind argument 1 or raises a Lua error, which does not return.
// lua_touserdata yields null for a value that is no userdata. The metatable is compared before the
// pointer is dereferenced, so another type's userdata is rejected without being read as a Counter.
Counter* CheckCounter(lua_State* L) {
    auto** p = static_cast<Counter**>(lua_touserdata(L, 1));
    if (!p || !lua_getmetatable(L, 1)) luaL_error(L, "Counter expected");
    lua_rawgeti(L, LUA_REGISTRYINDEX, g_counterMeta);
    const bool ok = lua_rawequal(L, -1, -2);
    // Removes both metatables, leaving the stack as the caller had it.
    lua_pop(L, 2);
    if (!ok) luaL_error(L, "Counter expected");
    return *p;
}

int BaselineAdd(lua_State* L) {
    Counter* c = CheckCounter(L);
    int isInteger = 0;
    // The flag, not the number, tells whether the conversion worked, because 0 is a valid
    // argument. Index 2 is the first argument after the object, as c:Add(i) passes c at index 1.
    const lua_Integer n = lua_tointegerx(L, 2, &isInteger);
    if (!isInteger) return luaL_argerror(L, 2, "integer expected");
    c->Add(n);
    return 0;
}

// Runs for every read on the userdata, with the object at index 1 and the key at 2. "value" is
// answered by the getter, and other keys are looked up in the method table held as upvalue 1,
// where a missing one gives nil.
int BaselineIndex(lua_State* L) {
    Counter* c = CheckCounter(L);
    const char* key = lua_tostring(L, 2);
    if (key && std::strcmp(key, "value") == 0) {
        lua_pushinteger(L, c->Value());
        return 1;
    }
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    return 1;
}

// Runs for every assignment to the userdata, since a userdata has no fields of its own. The new
// value is at index 3, and a key other than "value" raises an error instead of being dropped.
int BaselineNewIndex(lua_State* L) {
    Counter* c = CheckCounter(L);
    const char* key = lua_tostring(L, 2);
    if (!key || std::strcmp(key, "value") != 0) return luaL_error(L, "no such property");
    int isInteger = 0;
    const lua_Integer v = lua_tointegerx(L, 3, &isInteger);
    if (!isInteger) return luaL_argerror(L, 3, "integer expected");
    c->SetValue(v);
    return 0;
}

// Pushes a baseline userdata for `c`; with a method table as __index, or (for properties) functions.
void PushBaselineCounter(lua_State* L, Counter* c, bool properties) {
    *static_cast<Counter**>(lua_newuserdatauv(L, sizeof(Counter*), 0)) = c;
    lua_newtable(L);
    // luaL_ref pops what it stores, so a copy goes to the registry and the original stays on the
    // stack to be filled. The global holds one reference, valid in the state that was prepared
    // last, so baseline states cannot be used side by side.
    lua_pushvalue(L, -1);
    g_counterMeta = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_newtable(L);
    lua_pushcfunction(L, &BaselineAdd);
    lua_setfield(L, -2, "Add");
    // The stack now holds userdata, metatable and method table. With properties, the method table
    // becomes the closure's upvalue. Without them it is __index itself, so Lua finds Add without
    // entering a C function for the lookup.
    if (properties) {
        lua_pushcclosure(L, &BaselineIndex, 1);
        lua_setfield(L, -2, "__index");
        lua_pushcfunction(L, &BaselineNewIndex);
        lua_setfield(L, -2, "__newindex");
    } else {
        lua_setfield(L, -2, "__index");
    }
    // Pops the metatable and leaves only the userdata for the caller to reference.
    lua_setmetatable(L, -2);
}

// Compiles the loop once, keeps chunk and object as registry references and times only the
// protected calls. The userdata stores a plain pointer and has no __gc, so closing the state does
// not touch the Counter.
void RunBaselineLoop(benchmark::State& state, const char* loop, bool properties) {
    engine::Engine engine;
    Counter* counter = engine::SceneObject::Create("counter")->AddComponent<Counter>();
    CountingState s;
    Check(s.L, luaL_loadstring(s.L, loop));
    const int chunk = luaL_ref(s.L, LUA_REGISTRYINDEX);
    PushBaselineCounter(s.L, counter, properties);
    const int object = luaL_ref(s.L, LUA_REGISTRYINDEX);
    auto once = [&] {
        // The function goes below its argument, as lua_pcall expects. The call pops both and asks
        // for no results, so the stack does not grow from pass to pass.
        lua_rawgeti(s.L, LUA_REGISTRYINDEX, chunk);
        lua_rawgeti(s.L, LUA_REGISTRYINDEX, object);
        Check(s.L, lua_pcall(s.L, 1, 0, 0));
    };
    // An untimed pass first, so that one-off allocations such as stack growth stay out of the
    // per-call figure.
    once();
    AllocationMeter meter(s.allocations);
    for (auto _ : state) once();
    meter.Report(state, s.allocations, static_cast<double>(state.iterations()) * kCalls);
    state.SetItemsProcessed(state.iterations() * kCalls);
}

// Mirrors RunBaselineLoop step by step: one compiled chunk, one untimed call, then the meter and
// the timed calls. The chunk is declared after the runtime and is therefore destroyed before it.
void RunBridgeLoop(benchmark::State& state, const char* loop) {
    engine::Engine engine;
    Counter* counter = engine::SceneObject::Create("counter")->AddComponent<Counter>();
    ScriptRuntime runtime;
    runtime.RegisterClass<Counter>();
    ScriptFunction chunk = runtime.Load(loop, "bench");
    chunk.Call(counter);
    AllocationMeter meter(runtime.AllocationCount());
    for (auto _ : state) chunk.Call(counter);
    meter.Report(state, runtime.AllocationCount(), static_cast<double>(state.iterations()) * kCalls);
    state.SetItemsProcessed(state.iterations() * kCalls);
}

void MethodBaseline(benchmark::State& state) {
    RunBaselineLoop(state, kMethodLoop, false);
}
void MethodBridge(benchmark::State& state) {
    RunBridgeLoop(state, kMethodLoop);
}
void PropertyBaseline(benchmark::State& state) {
    RunBaselineLoop(state, kPropertyLoop, true);
}
void PropertyBridge(benchmark::State& state) {
    RunBridgeLoop(state, kPropertyLoop);
}

// ---- a frame's callbacks over 1,000, 10,000 and 100,000 script-bound components ----------------------------

const char* const kMakeClosure = "return function() local s = {t = 0.0} return function(dt) s.t = s.t + dt end end";

// The smallest script-bound component: one callback reference, called with the frame delta each frame.
class UpdateBehaviour : public engine::Component {
public:
    UpdateBehaviour() { EnableTicks(engine::kFrameTick); }
    static void Describe(engine::ClassBuilder<UpdateBehaviour>& c) {
        c.Name("UpdateBehaviour").Namespace("Bench").Base<engine::Component>();
    }
    const engine::ClassDescription& Class() const override { return engine::ClassOf<UpdateBehaviour>(); }
    // A component exists before its function is assigned, so an empty reference is skipped here.
    void Dispatch(float dt) const {
        if (update.Valid()) update.Call(dt);
    }
    ScriptFunction update;

protected:
    void Tick() override { Dispatch(engine::Time::deltaTime); }
};

// The hand-written loop: each closure by its registry reference, through lua_pcall, with the delta or (as
// the engine's frame messages are called) with no argument and a closure that adds a constant.
const char* const kMakeClosureWithoutArgument =
    "return function() local s = {t = 0.0} return function() s.t = s.t + 0.016 end end";

// Runs the factory once per callback, so each closure has its own table s and the loop visits as
// many separate objects as there are callbacks.
void CallbacksBaseline(benchmark::State& state, bool withDelta) {
    const int count = static_cast<int>(state.range(0));
    CountingState s;
    Check(s.L, luaL_dostring(s.L, withDelta ? kMakeClosure : kMakeClosureWithoutArgument));
    // The script's return value, the factory function, is on top of the stack. Taking the
    // reference pops it.
    const int make = luaL_ref(s.L, LUA_REGISTRYINDEX);
    std::vector<int> refs;
    for (int i = 0; i < count; ++i) {
        lua_rawgeti(s.L, LUA_REGISTRYINDEX, make);
        Check(s.L, lua_pcall(s.L, 0, 1, 0));
        refs.push_back(luaL_ref(s.L, LUA_REGISTRYINDEX));
    }
    const lua_Number dt = 1.0 / 60.0;
    auto frame = [&] {
        for (int ref : refs) {
            lua_rawgeti(s.L, LUA_REGISTRYINDEX, ref);
            if (withDelta) lua_pushnumber(s.L, dt);
            // The argument count has to agree with what was pushed on the line before. A wrong
            // count would make lua_pcall take another stack slot for the function.
            Check(s.L, lua_pcall(s.L, withDelta ? 1 : 0, 0, 0));
        }
    };
    frame();
    AllocationMeter meter(s.allocations);
    for (auto _ : state) frame();
    // Counts are per callback: 50 iterations over 1,000 closures divide by 50,000.
    meter.Report(state, s.allocations, static_cast<double>(state.iterations()) * count);
    state.SetItemsProcessed(state.iterations() * count);
}

struct Behaviours {
    engine::Engine engine;
    ScriptRuntime runtime;
    // Borrowed pointers: the components belong to their scene objects, and this list only keeps
    // them reachable for the benchmark.
    std::vector<UpdateBehaviour*> all;
    explicit Behaviours(int count) {
        // The chunk returns a single value, the factory, which is then called once for each
        // component.
        ScriptFunction make = runtime.DoString(kMakeClosure, "bench").at(0).AsFunction();
        std::vector<ScriptFunction> closures;
        // All closures are made before the first component, in one uninterrupted run like the
        // baseline's loop.
        for (int i = 0; i < count; ++i) closures.push_back(make.Call<ScriptFunction>());
        for (int i = 0; i < count; ++i) {
            auto* b = engine::SceneObject::Create("b")->AddComponent<UpdateBehaviour>();
            b->update = closures[i];
            all.push_back(b);
        }
        engine.Step(1.0 / 60.0);  // start steps
    }
};

// The bridge's part alone: the components' callbacks in one dense list of (function, component) entries
// called as one batch, as the baseline walks its array of references.
void CallbacksBridge(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Behaviours b(count);
    engine::script::ScriptCallbackList updates;
    // The timed frames call this list directly and never step the engine, so the components' own
    // Tick adds nothing to them.
    for (UpdateBehaviour* u : b.all) updates.Add(u->update, u);
    auto frame = [&] {
        // A script error is thrown on out of the batch instead of being swallowed, so a failing
        // closure cannot pass as a fast one.
        updates.Call(1.0 / 60.0, [](const void*, const engine::script::ScriptError& e) { throw e; });
    };
    frame();
    AllocationMeter meter(b.runtime.AllocationCount());
    for (auto _ : state) frame();
    meter.Report(state, b.runtime.AllocationCount(), static_cast<double>(state.iterations()) * count);
    state.SetItemsProcessed(state.iterations() * count);
}

// Real LuaBehaviours, each made from a module whose Init registers its own closure under "Update", ticked by
// the engine's frame (Engine::Step). Frame messages take no argument, so the baseline to compare with is
// the loop without one over the same closure body. Our side therefore also holds the engine's own per-frame work for these
// 10,000 script-bound objects (start queue, routines, the script host's maintenance tick, teardown); the
// no-script case measures that remainder alone, with the same objects and behaviours registering nothing
// (its s_per_frame counter; a ratio of it would round to zero).
const char* const kTickerModule = R"lua(
Ticker = {}
function Ticker.new(module) return setmetatable({}, {__index = module}) end
function Ticker:Init()
  local s = {t = 0.0}
  self.com:RegisterAction("Update", function() s.t = s.t + 0.016 end)
end
Idle = {}
function Idle.new(module) return setmetatable({}, {__index = module}) end
function Idle:Init() end
)lua";

struct ScriptBoundScene {
    engine::Engine engine;
    Managers::LuaManager* manager = nullptr;
    // The order matters: the classes are registered and the manager initialised before the runtime
    // is used, and the module tables are defined before a behaviour names one of them.
    ScriptBoundScene(const char* module, int count) {
        host::RegisterScriptClasses();
        engine::SceneObject* managers = engine::SceneObject::Create("Managers");
        managers->AddComponent<RoutineHost>();
        manager = managers->AddComponent<Managers::LuaManager>();
        manager->Init();
        manager->ScriptRuntime()->DoString(kTickerModule, "Ticker");
        for (int i = 0; i < count; ++i) {
            engine::SceneObject* o = engine::SceneObject::Create("b");
            // The object is inactive while the component is added, so moduleName is already set
            // when activation follows.
            o->SetActive(false);
            o->AddComponent<LuaBehaviour>()->moduleName = module;
            o->SetActive(true);
        }
        engine.Step(1.0 / 60.0);  // start steps
        // A second frame after the starting one, so measurement begins once the scene has been
        // stepped without start work.
        engine.Step(1.0 / 60.0);
    }
    // The body runs before the members are destroyed, so the world is reset while the engine still
    // exists.
    ~ScriptBoundScene() { engine::World::Instance().Reset(); }
};

void RunScriptBoundFrames(benchmark::State& state, const char* module) {
    const int count = static_cast<int>(state.range(0));
    ScriptBoundScene scene(module, count);
    engine::script::ScriptRuntime& runtime = *scene.manager->ScriptRuntime();
    AllocationMeter meter(runtime.AllocationCount());
    for (auto _ : state) scene.engine.Step(1.0 / 60.0);
    meter.Report(state, runtime.AllocationCount(), static_cast<double>(state.iterations()) * count);
    state.SetItemsProcessed(state.iterations() * count);
    // The rate flag divides the frames by the measured time and the invert flag turns the result
    // over: 200 frames in 0.5 s are 400 per second, shown as 0.0025 s per frame.
    state.counters["s_per_frame"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void CallbacksEngineFrame(benchmark::State& state) {
    RunScriptBoundFrames(state, "Ticker");
}
void NoScriptEngineFrame(benchmark::State& state) {
    RunScriptBoundFrames(state, "Idle");
}

// ---- loading and running 500 modules of about 2 KB ------------------------------------------------------

constexpr int kModules = 500;
// The limit must match kModules, and the names must match the keys that ModuleSet builds, mod1 to
// mod500.
const char* const kRequireAll = "for i = 1, 500 do require('mod' .. i) end";

// Builds the same text for the same n on every run, so both sides load identical modules.
std::string ModuleSource(int n) {
    std::string s = "local M = {name = 'mod" + std::to_string(n) + "', values = {";
    // Multiplication and remainder group from the left: i = 20 and n = 5 give 100 % 97 = 3. Lua
    // accepts the comma left after the last value.
    for (int i = 0; i < 40; ++i) s += std::to_string(i * n % 97) + ", ";
    s += "}}\n";
    // The size is tested before each function is added, so the last one may pass 2,000 characters,
    // and the closing lines come on top. The index f keeps the function names distinct.
    for (int f = 0; s.size() < 2000; ++f) {
        s += "function M.f" + std::to_string(f) + "(a, b)\n  local t = {}\n  for i = 1, a do t[i] = i * " +
             std::to_string(f + n) + " + (b or 0) end\n  return #t, t\nend\n";
    }
    // The summing loop is top-level code, so require executes some work in each module besides
    // loading it.
    return s + "M.total = 0\nfor _, v in ipairs(M.values) do M.total = M.total + v end\nreturn M\n";
}

struct ModuleSet {
    std::map<std::string, std::string> source;
    std::map<std::string, std::string> compiled;
    ModuleSet() {
        CountingState s;
        for (int i = 1; i <= kModules; ++i) {
            const std::string name = "mod" + std::to_string(i);
            source[name] = ModuleSource(i);
            // The "@" prefix marks the chunk name as a file name in Lua's messages. Mode "t"
            // admits text only.
            Check(s.L, luaL_loadbufferx(s.L, source[name].data(), source[name].size(), ("@" + name).c_str(), "t"));
            std::string bytes;
            // Lua may deliver the bytecode in several pieces, so the writer appends each one and
            // returns 0 to continue. The final 0 keeps the debug information in the output.
            lua_dump(
                s.L,
                [](lua_State*, const void* p, size_t n, void* ud) {
                    static_cast<std::string*>(ud)->append(static_cast<const char*>(p), n);
                    return 0;
                },
                &bytes, 0);
            // lua_dump leaves the function on the stack, so without this pop 500 of them would
            // pile up.
            lua_pop(s.L, 1);
            compiled[name] = std::move(bytes);
        }
    }
    // Built on the first call and kept until the program ends, so the module benchmarks share one
    // set and pointers into it stay valid. Callers fetch it before their timed loop, which keeps
    // generating and compiling out of the results.
    static const ModuleSet& Get() {
        static ModuleSet set;
        return set;
    }
};

// Selects the source or compiled map for BaselineSearcher, so it has to be set before a script
// calls require.
const std::map<std::string, std::string>* g_baselineModules = nullptr;

// Follows the protocol of package.searchers: a hit returns the loader function and an extra value
// that require passes on to it, a miss returns a string for require's error message.
int BaselineSearcher(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    auto it = g_baselineModules->find(name);
    if (it == g_baselineModules->end()) {
        lua_pushstring(L, "\n\tnot here");
        return 1;
    }
    const std::string chunkName = "@" + it->first;
    // "bt" accepts text and bytecode, so one searcher serves both variants. On failure the message
    // is already on top of the stack for lua_error.
    if (luaL_loadbufferx(L, it->second.data(), it->second.size(), chunkName.c_str(), "bt") != LUA_OK)
        return lua_error(L);
    lua_pushstring(L, name);
    return 2;
}

// Each iteration needs a new state, because require caches results in package.loaded and a second
// pass over the same state would time only cache lookups.
void ModulesBaseline(benchmark::State& state, bool precompiled) {
    const ModuleSet& set = ModuleSet::Get();
    g_baselineModules = precompiled ? &set.compiled : &set.source;
    for (auto _ : state) {
        state.PauseTiming();
        {
            CountingState s;
            lua_getglobal(s.L, "package");
            lua_getfield(s.L, -1, "searchers");
            lua_pushcfunction(s.L, &BaselineSearcher);
            // Slot 2 is the standard searcher for Lua files. Replacing it keeps the file system
            // out of the timing, while the preload searcher in slot 1 is still asked first.
            lua_rawseti(s.L, -2, 2);
            lua_pop(s.L, 2);
            state.ResumeTiming();
            Check(s.L, luaL_dostring(s.L, kRequireAll));
            // Paused before the scope ends, so closing the state is not timed. The timer is
            // resumed after the scope because the benchmark loop expects it to be running when it
            // checks for the next iteration.
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kModules);
}

// Uses a new runtime per iteration, with its setup and destruction outside the timed part, as in
// ModulesBaseline.
void ModulesBridge(benchmark::State& state, bool precompiled) {
    const ModuleSet& set = ModuleSet::Get();
    const auto& modules = precompiled ? set.compiled : set.source;
    for (auto _ : state) {
        state.PauseTiming();
        {
            ScriptRuntime runtime;
            runtime.AddLoader([&](const std::string& name) -> std::optional<std::string> {
                auto it = modules.find(name);
                if (it == modules.end()) return std::nullopt;
                // Returns a copy of the module's bytes, which belongs to the timed work. The
                // baseline's searcher reads the stored string in place.
                return it->second;
            });
            state.ResumeTiming();
            runtime.DoString(kRequireAll, "bench");
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kModules);
}

}  // namespace

int main(int argc, char** argv) {
    // Each Arg becomes a suffix of the benchmark's name, such as "/1000", which the ratio table
    // relies on further down.
    auto sized = [](benchmark::internal::Benchmark* b) {
        b->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
    };
    // The table finds results by these names, so renaming a benchmark means changing its Ratio
    // rows too.
    benchmark::RegisterBenchmark("method_call/baseline", MethodBaseline)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("method_call/bridge", MethodBridge)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("property_set_read/baseline", PropertyBaseline)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("property_set_read/bridge", PropertyBridge)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("frame_callbacks/baseline", CallbacksBaseline, true)->Apply(sized);
    benchmark::RegisterBenchmark("frame_callbacks/baseline_no_argument", CallbacksBaseline, false)->Apply(sized);
    benchmark::RegisterBenchmark("frame_callbacks/bridge", CallbacksBridge)->Apply(sized);
    benchmark::RegisterBenchmark("frame_callbacks_engine_frame/bridge", CallbacksEngineFrame)->Apply(sized);
    benchmark::RegisterBenchmark("frame_callbacks_engine_frame/no_script", NoScriptEngineFrame)->Apply(sized);
    benchmark::RegisterBenchmark("modules_source/baseline", ModulesBaseline, false)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("modules_source/bridge", ModulesBridge, false)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("modules_precompiled/baseline", ModulesBaseline, true)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("modules_precompiled/bridge", ModulesBridge, true)->Unit(benchmark::kMillisecond);
    bench::Table table;
    table.Ratio("bridge: method call / hand-written", "method_call/bridge", "method_call/baseline", bench::Info());
    table.Ratio("bridge: property set+read / hand-written", "property_set_read/bridge", "property_set_read/baseline",
                bench::Info());
    // The first string is the suffix in the benchmark's name, the second only the label shown in
    // the table.
    const std::pair<const char*, const char*> sizes[] = {{"1000", "1k"}, {"10000", "10k"}, {"100000", "100k"}};
    for (auto [arg, label] : sizes) {
        const std::string n = std::string("/") + arg;
        // The limit depends on the size: 1.10 for 100,000 callbacks, 1.05 for 10,000 and none for
        // 1,000. At 1.05, a baseline of 2.00 ms allows the bridge 2.10 ms.
        table.Ratio(std::string("update dispatch / raw Lua loop, ") + label, "frame_callbacks/bridge" + n,
                    "frame_callbacks/baseline" + n,
                    std::string(arg) == "100000"  ? bench::AtMost(1.10)
                    : std::string(arg) == "10000" ? bench::AtMost(1.05)
                                                  : bench::Info());
        table.Ratio(std::string("engine frame of LuaBehaviours / raw loop, ") + label,
                    "frame_callbacks_engine_frame/bridge" + n, "frame_callbacks/baseline_no_argument" + n,
                    bench::Info());
    }
    // The dispatch in processor time, which another program on the same cores does not inflate (for reference).
    auto cpuSeconds = [](const benchmark::BenchmarkReporter::Run& r) {
        // The accumulated time covers all iterations, so it is divided to get one: 0.5 s over 100
        // iterations is 0.005 s. A run without iterations gives 0 instead of dividing by zero.
        return r.iterations ? r.cpu_accumulated_time / static_cast<double>(r.iterations) : 0;
    };
    table.Ratio("update dispatch / raw Lua loop, 100k (CPU)", "frame_callbacks/bridge/100000",
                "frame_callbacks/baseline/100000", bench::Info(), cpuSeconds);
    table.Ratio("bridge: require 500 modules (source)", "modules_source/bridge", "modules_source/baseline",
                bench::Info());
    table.Ratio("bridge: require 500 modules (compiled)", "modules_precompiled/bridge", "modules_precompiled/baseline",
                bench::Info());
    return bench::Main(argc, argv, table);
}
