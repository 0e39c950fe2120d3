// The runtime itself: modules and loaders, chunks and their names, globals and tables, environments,
// held references and their release, the host dictionary.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "engine/core/engine.h"
#include "engine/core/scene_object.h"
#include "engine/script/host_dictionary.h"
#include "engine/script/script_runtime.h"
#include "tests/engine/script/probe.h"

namespace {

using engine::script::HostDictionary;
using engine::script::ScriptError;
using engine::script::ScriptFunction;
using engine::script::ScriptRuntime;
using engine::script::ScriptTable;
using engine::script::ScriptValue;

// Runs the code and returns the message of the ScriptError it raises. If nothing is thrown the
// result is "no error", which holds none of the texts the tests search for, so a missing error
// fails the check. Other exception types pass through.
std::string ErrorOf(ScriptRuntime& runtime, std::string_view code, std::string_view chunk = "test") {
    try {
        runtime.DoString(code, chunk);
    } catch (const ScriptError& e) {
        return e.Message();
    }
    return "no error";
}

TEST(ScriptRuntime, BuiltinModulesLoadByName) {
    ScriptRuntime runtime;
    // Registration comes first, because the script below asks for zlib through require.
    for (const auto& m : engine::script::BuiltinModules()) runtime.AddBuiltin(m.name, m.open);
    // Packs 600 repetitive characters in a single "finish" call, then checks that the result is
    // shorter and unpacks to the same text.
    const auto r = runtime.DoString(R"(
        local zlib = require "zlib"
        local text = string.rep("hello ", 100)
        local packed = zlib.deflate()(text, "finish")
        return #packed < #text, zlib.inflate()(packed) == text
    )");
    EXPECT_TRUE(r.at(0).AsBool());
    EXPECT_TRUE(r.at(1).AsBool());
    for (const auto& m : engine::script::BuiltinModules()) {
        SCOPED_TRACE(m.name);
        // Calls Lua's own require from C++ for each module, so one that opens but does not give
        // back a table is caught by name.
        const ScriptValue module = runtime.GetGlobal("require").AsFunction().Call<ScriptValue>(m.name);
        EXPECT_EQ(module.GetType(), ScriptValue::Type::Table);
    }
}

TEST(ScriptRuntime, LoadersServeModulesByExactNameWithChunkNames) {
    ScriptRuntime runtime;
    std::map<std::string, std::string> scripts{
        {"Main", "runs = (runs or 0) + 1\nlocal util = require 'Util'\nreturn {answer = util.answer}"},
        {"Util", "return {answer = 42}"},
        {"Broken", "local x = 1\nerror('broken module')"},
    };
    // The map is captured by reference, so scripts added later in the test are found too. An empty
    // optional means this loader does not have the module, and require then reports it as not
    // found.
    runtime.AddLoader([&](const std::string& name) -> std::optional<std::string> {
        auto it = scripts.find(name);
        if (it == scripts.end()) return std::nullopt;
        return it->second;
    });
    runtime.DoString("require 'Main'", "Main");
    // The second require is answered from Lua's table of loaded modules, so the body does not run
    // again and runs stays at 1.
    runtime.DoString("require 'Main'", "Main");
    EXPECT_EQ(runtime.GetGlobal("runs").AsInt(), 1);
    EXPECT_EQ(runtime.DoString("return require('Main').answer").at(0).AsInt(), 42);
    // The module name serves as the chunk name, and the error call is on the module's second line.
    EXPECT_NE(ErrorOf(runtime, "require 'Broken'").find("Broken:2: broken module"), std::string::npos);
    const std::string missing = ErrorOf(runtime, "require 'main'");  // exact case
    EXPECT_NE(missing.find("module 'main' not found"), std::string::npos) << missing;
    EXPECT_NE(missing.find("no module 'main' from the host"), std::string::npos) << missing;

    // A precompiled chunk loads like source.
    scripts["Compiled"] = runtime.DoString("return string.dump(load('return ...'))").at(0).AsString();
    // require passes the module name to the chunk as its first argument, and the chunk returns its
    // arguments, so the result is the name itself. Bytecode can contain zero bytes, so the
    // loader's string must keep its full length.
    EXPECT_EQ(runtime.DoString("return require 'Compiled'").at(0).AsString(), "Compiled");
    // A syntax error names the chunk.
    EXPECT_NE(ErrorOf(runtime, "local = 1", "Broken.lua").find("Broken.lua:1:"), std::string::npos);
}

TEST(ScriptRuntime, GlobalsTablesAndSeveralResults) {
    ScriptRuntime runtime;
    ScriptTable t = runtime.NewTable();
    t.Set("name", "box");
    t.Set(1, int64_t{10});
    t.Set(2, 2.5);
    runtime.SetGlobal("t", t);
    const auto r = runtime.DoString("return t.name, #t, t[1] + t[2], nil, 'last'");
    // The nil in fourth place counts as a result and must not cut the list short.
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[0].AsString(), "box");
    EXPECT_EQ(r[1].AsInt(), 2);
    EXPECT_EQ(r[2].AsFloat(), 12.5);
    EXPECT_TRUE(r[3].IsNil());
    EXPECT_EQ(r[4].AsString(), "last");
    // Length counts the sequence 1, 2 as Lua's # does, while Entries also includes the "name" key,
    // hence 3.
    EXPECT_EQ(t.Length(), 2u);
    EXPECT_EQ(t.Entries().size(), 3u);

    // Reads and writes go through metatables, and their errors come back.
    runtime.DoString(
        "m = setmetatable({}, {__index = function(_, k) return k .. '!' end, __newindex = function() error('frozen') "
        "end})");
    ScriptTable m = runtime.GetGlobal("m").AsTable();
    EXPECT_EQ(m.Get("hey").AsString(), "hey!");
    EXPECT_THROW(m.Set("x", 1), ScriptError);
    // __index answers with the string "missing!", which is no function, so the result is an
    // invalid holder and not an exception.
    EXPECT_FALSE(m.GetFunction("missing").Valid());
}

TEST(ScriptRuntime, ChunkWithATableAsItsEnvironment) {
    ScriptRuntime runtime;
    // The table holds itself under the key self. When it serves as a chunk's environment, the free
    // name self therefore resolves to the table.
    runtime.DoString(R"(
        instance = {hits = 0}
        instance.self = instance
        function instance:Hit(n) self.hits = self.hits + n end
    )");
    ScriptTable instance = runtime.GetGlobal("instance").AsTable();
    runtime.DoString("self:Hit(2)", "LuaBehaviour.ProxyCallLua", instance);
    EXPECT_EQ(instance.Get("hits").AsInt(), 2);
    // The environment applied to that one chunk only, and self did not leak into the globals.
    EXPECT_TRUE(runtime.GetGlobal("self").IsNil());
    EXPECT_NE(
        ErrorOf(runtime, "x = nil; self:Missing()", "LuaBehaviour.ProxyCallLua").find("LuaBehaviour.ProxyCallLua:1:"),
        std::string::npos);
}

TEST(ScriptRuntime, HeldReferencesAreDisposedOrReleasedByTheTick) {
    ScriptRuntime runtime;
    const size_t before = runtime.Tick();
    EXPECT_EQ(before, 0u);
    ScriptTable kept = runtime.NewTable();
    // A copy shares the reference with the original, as the Dispose below shows.
    ScriptTable copy = kept;
    {
        ScriptTable dropped = runtime.NewTable();
        ScriptFunction alsoDropped = runtime.DoString("return function() end").at(0).AsFunction();
    }
    // Tick returns how many dropped references it released. The two still held by kept and copy
    // are one shared reference and are not counted.
    EXPECT_EQ(runtime.Tick(), 2u);  // holders gone without Dispose
    EXPECT_EQ(runtime.Tick(), 0u);

    copy.Dispose();  // explicit: now, for every copy
    EXPECT_FALSE(kept.Valid());
    EXPECT_THROW(kept.Get("x"), ScriptError);
    // A reference released by Dispose is not released a second time by the tick.
    EXPECT_EQ(runtime.Tick(), 0u);

    // What a released reference held can be collected.
    runtime.DoString("weak = setmetatable({}, {__mode = 'v'})");
    {
        ScriptTable t = runtime.NewTable();
        // The weak table does not keep t alive, so from the end of this block only the reference
        // still awaiting release does.
        runtime.GetGlobal("weak").AsTable().Set(1, t);
    }
    runtime.FullCollect();
    EXPECT_FALSE(runtime.DoString("return weak[1]").at(0).IsNil());  // the holder's reference is not released yet
    // The tick has to come before the collection: it drops the reference, and only then is the
    // table garbage that a full collection can clear from the weak slot.
    runtime.Tick();
    runtime.FullCollect();
    EXPECT_TRUE(runtime.DoString("return weak[1]").at(0).IsNil());
}

TEST(ScriptRuntime, ReferencesOutliveADisposedRuntimeHarmlessly) {
    // Declared outside the block so that both holders are still there once the runtime has been
    // destroyed.
    ScriptFunction f;
    ScriptTable t;
    {
        ScriptRuntime runtime;
        f = runtime.DoString("return function() return 1 end").at(0).AsFunction();
        t = runtime.NewTable();
        EXPECT_EQ(f.Call<int64_t>(), 1);
        // Disposed explicitly first, so the destructor at the end of the block runs on a runtime
        // that is already closed.
        runtime.Dispose();
        EXPECT_TRUE(runtime.IsDisposed());
        EXPECT_THROW(runtime.GetGlobal("x"), ScriptError);
    }
    EXPECT_FALSE(f.Valid());
    // The call is refused with an error and does not reach the Lua state that is gone.
    EXPECT_THROW(f.Call(), ScriptError);
    t.Dispose();  // nothing to do
}

TEST(ScriptRuntime, HostDictionaryKeepsEveryTypeBothWays) {
    // Created before the runtime and the scene objects, and as the first local it is destroyed
    // last.
    engine::Engine engine;
    ScriptRuntime runtime;
    auto* object = engine::SceneObject::Create("holder");
    auto* component = object->AddComponent<probe::Other>();
    auto d = std::make_shared<HostDictionary>();
    // This is 2^53 + 1, which a double can't hold: a trip through one would give 9007199254740992,
    // and the comparison in the script would fail.
    d->Set("big", int64_t{9007199254740993});
    // A float with a whole value, which must come back as a float and not turn into an integer.
    d->Set("whole", 2.0);
    d->Set("text", "hi");
    d->Set("yes", true);
    d->Set("who", ScriptValue(component));
    runtime.SetGlobal("d", ScriptValue(d));
    const auto r = runtime.DoString(R"(
        local kinds = math.type(d.big) .. ' ' .. math.type(d.whole) .. ' ' .. type(d.text) .. ' ' .. type(d.yes)
        d.fromScript = 3
        d.floatFromScript = 3.0
        d.table = {1, 2}
        d.text = nil
        local keys = {}
        for k in pairs(d) do keys[#keys + 1] = k end
        local fresh = Engine.Dictionary()
        fresh:Add('admin', true)
        return kinds, d.big == 9007199254740993, d.who, d.Count, table.concat(keys, ','), fresh, d:ContainsKey('text')
    )");
    EXPECT_EQ(r.at(0).AsString(), "integer float string boolean");
    EXPECT_TRUE(r.at(1).AsBool());
    EXPECT_EQ(r.at(2).AsObject(), component);
    // Five keys were set from C++, the script added three, and assigning nil removed text: 5 + 3 -
    // 1 = 7.
    EXPECT_EQ(r.at(3).AsInt(), 7);
    // pairs follows the order of insertion, with the removed key gone from its place.
    EXPECT_EQ(r.at(4).AsString(), "big,whole,yes,who,fromScript,floatFromScript,table");
    EXPECT_FALSE(r.at(6).AsBool());
    // 3 and 3.0 are equal in Lua but differ in subtype, and the dictionary keeps that difference.
    EXPECT_TRUE(d->Find("fromScript")->IsInteger());
    EXPECT_TRUE(d->Find("floatFromScript")->IsFloat());
    EXPECT_EQ(d->Find("table")->AsTable().Length(), 2u);
    // The dictionary made by the script arrives as a shared asset pointer, so it takes a dynamic
    // cast to reach its own methods.
    auto fresh = std::dynamic_pointer_cast<HostDictionary>(r.at(5).AsAsset());
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(fresh->Find("admin")->AsBool());
    // The same dictionary is the same script value.
    runtime.SetGlobal("again", ScriptValue(d));
    // rawequal skips any __eq metamethod, so this holds only if both globals are the same Lua
    // object and not two wrappers around one dictionary.
    EXPECT_TRUE(runtime.DoString("return rawequal(d, again)").at(0).AsBool());
    // Add refuses a key that is already present and raises an error the script can see.
    EXPECT_NE(ErrorOf(runtime, "d:Add('big', 1)").find("already exists"), std::string::npos);
}

}  // namespace
