#pragma once
// The embedded Lua 5.4 runtime and its bridge to host objects. Main thread only.
//
//   engine::script::ScriptRuntime runtime;              // standard libraries, the Engine table
//   runtime.AddBuiltin("zlib", &luaopen_zlib);           // require "zlib"
//   runtime.AddLoader([&](const std::string& name) { return scripts.Find(name); });
//   runtime.RegisterAllClasses();                        // Managers.GameManager.Instance, Engine.Transform...
//   runtime.DoString("require 'Main'", "Main");
//   ScriptTable app = runtime.GetGlobal("app").AsTable();
//   app.GetFunction("Enter").Call(app);
//
// Host objects reach scripts as one userdata per object. Calls from scripts are type-checked; a bad call
// raises a script error naming the class, the operation and the argument. A C++ exception thrown by host
// code becomes a script error once its C++ frames are gone, and a script error met while the host calls a
// script comes back as ScriptError with the script traceback.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/reflection.h"
#include "engine/script/script_error.h"
#include "engine/script/script_ref.h"
#include "engine/script/script_value.h"

struct lua_State;

namespace engine::script {

// A native module's entry point (`luaopen_*`).
using ModuleOpener = int (*)(lua_State*);

struct NativeModule {
    const char* name;
    ModuleOpener open;
};
// The native modules of this build, in registration order ("pb", "rapidjson" when built, then "zlib").
std::span<const NativeModule> BuiltinModules();

class ScriptRuntime {
public:
    // Serves a module by name: its bytes (source or a precompiled chunk), or nothing when it has none.
    using Loader = std::function<std::optional<std::string>(const std::string& name)>;

    ScriptRuntime();
    ~ScriptRuntime();
    ScriptRuntime(const ScriptRuntime&) = delete;
    ScriptRuntime& operator=(const ScriptRuntime&) = delete;

    // Closes the runtime: every reference becomes invalid, further use throws ScriptError. Not from inside
    // a script call (throws ScriptError there): the host's cleanup disposes it from its own routine.
    void Dispose();
    bool IsDisposed() const { return _core == nullptr; }

    // ---- modules
    void AddBuiltin(std::string_view name, ModuleOpener open);
    // Loaders are asked in the order added, after the built-ins and before the file searchers.
    void AddLoader(Loader loader);

    // ---- chunks. A chunk name starting with '@' or '=' is used as it is; any other gets '@' in front, so
    // messages and tracebacks read "Main:3:". With an environment table, the chunk's globals are that table.
    ScriptFunction Load(std::string_view chunk, std::string_view chunkName, const ScriptTable& environment = {});
    ScriptFunction LoadFile(const std::string& path);  // chunk name "@path"
    std::vector<ScriptValue> DoString(std::string_view chunk, std::string_view chunkName = "chunk",
                                      const ScriptTable& environment = {});

    // ---- globals and tables
    ScriptValue GetGlobal(std::string_view name) const;
    void SetGlobal(std::string_view name, const ScriptValue& value);
    ScriptTable Globals() const;
    ScriptTable NewTable();
    // A host callback as a script function.
    ScriptFunction NewFunction(NativeFunction function);
    template <class R, class... A>
    ScriptFunction NewFunction(std::function<R(A...)> function) {
        return NewFunction(ArgTraits<std::function<R(A...)>>::Erase(std::move(function)));
    }

    // ---- classes. Registering a class registers its bases; objects of classes not registered yet are
    // registered when they first reach a script.
    void RegisterClass(const ClassDescription& description);
    template <class T>
    void RegisterClass() {
        RegisterClass(ClassOf<T>());
    }
    void RegisterAllClasses();  // every class described so far
    // Static methods of `from` whose first parameter takes a `target` object become methods of `target`
    // (and of its subclasses), called as object:Method(...).
    void AddExtensionMethods(const ClassDescription& target, const ClassDescription& from);

    // ---- maintenance
    // Releases the references whose host holders are gone; returns how many.
    size_t Tick();
    void FullCollect();
    size_t MemoryInUse() const;
    uint64_t AllocationCount() const;  // allocations the runtime has made since it started

    // Internal.
    detail::Core* Internal() const { return _core.get(); }

private:
    std::unique_ptr<detail::Core> _core;
};

}  // namespace engine::script
