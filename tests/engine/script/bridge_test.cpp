// Host objects in scripts: identity, destroyed objects, typed calls and their errors, numbers, overloads and
// defaults, statics and enumerations, values, lists, callbacks both ways, exceptions both ways.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/scene_object.h"
#include "engine/script/script_runtime.h"
#include "tests/engine/script/probe.h"
#include "tests/engine/script/snippets.h"

namespace {

using engine::script::ScriptError;
using engine::script::ScriptFunction;
using engine::script::ScriptRuntime;
using engine::script::ScriptValue;
using probe::Probe;

// Drives a live script runtime against a small family of probe components: a test runs a snippet,
// then checks what it returned, what it changed on the host, or the error it raised. SetUp
// registers the classes before it creates the object and publishes its probe as the script global
// p, so snippets can start from there. Tests that need more add their own globals or classes to
// the same runtime. Numbers, records, lists and functions are sent across in both directions,
// because a conversion can hold one way and fail the other.
class Bridge : public ::testing::Test {
protected:
    void SetUp() override {
        runtime.RegisterClass<Probe>();
        runtime.RegisterClass<probe::SubProbe>();
        runtime.RegisterClass<probe::Other>();
        object = engine::SceneObject::Create("probe");
        p = object->AddComponent<Probe>();
        // Belongs to the class, not to one object, so a pointer from an earlier test would still
        // be there; it is set anew for every test.
        Probe::current = p;
        runtime.SetGlobal("p", p);
    }

    // The chunk name is what puts "test:1:" in front of the messages expected below.
    std::vector<ScriptValue> Run(std::string_view code) { return runtime.DoString(code, "test"); }
    // Takes the first result; at() throws if the snippet returned nothing, so a forgotten "return"
    // fails the test instead of reading past the end.
    ScriptValue One(std::string_view code) { return Run(code).at(0); }
    std::string ErrorOf(std::string_view code) { return snippets::ErrorOf(runtime, code); }

    // Declared before the runtime, so it is destroyed after it: the runtime goes away while the
    // engine still exists.
    engine::Engine engine;
    ScriptRuntime runtime;
    engine::SceneObject* object = nullptr;
    Probe* p = nullptr;
};

TEST_F(Bridge, OneUserdataPerObjectAndDestroyedObjectsAreNull) {
    // Linked to itself, the probe comes back to the script by a second route, Partner().
    p->Link(p);
    // rawequal skips any __eq metamethod, so it holds only if both expressions give the very same
    // userdata, not two wrappers around one object.
    EXPECT_TRUE(One("return p == p:Partner() and rawequal(p, Tests.Bridge.Probe.Instance)").AsBool());
    auto* second = object->AddComponent<Probe>();
    runtime.SetGlobal("q", second);
    EXPECT_FALSE(One("return p == q").AsBool());
    EXPECT_FALSE(One("return Engine.IsNull(p) or p:IsNull()").AsBool());
    EXPECT_TRUE(One("return Engine.IsNull(nil)").AsBool());

    // Only the component goes; the script still holds q. The null tests must keep working on it,
    // while a method call fails as "used on" and a field access as "read on" a destroyed object.
    engine::SceneObject::DestroyImmediate(second);
    EXPECT_TRUE(One("return Engine.IsNull(q) and q:IsNull()").AsBool());
    EXPECT_NE(ErrorOf("q:Add(1)").find("used on a destroyed Tests.Bridge.Probe"), std::string::npos);
    EXPECT_NE(ErrorOf("return q.count").find("read on a destroyed Tests.Bridge.Probe"), std::string::npos);
    // A destroyed object handed back to the host arrives as null.
    EXPECT_EQ(One("return q").AsObject(), nullptr);
    // p is still its own partner at this point, so the null found afterwards shows that Link ran
    // and stored what q arrived as.
    EXPECT_NO_THROW(Run("p:Link(q)"));
    EXPECT_EQ(p->Partner(), nullptr);
}

// Each object remembers the methods looked up on it; what it remembered must not outlive its checks.
TEST_F(Bridge, MethodsRememberedOnAnObjectStillCheckTheirObject) {
    auto* second = object->AddComponent<Probe>();
    runtime.SetGlobal("q", second);
    // Add keeps a running total, so 1 and then 2 give 3 only if both calls reached the same
    // object.
    EXPECT_EQ(One("q:Add(1) return q:Add(2)").AsInt(), 3);
    // The function is shared by both objects, so it cannot itself be tied to one of them. In Lua a
    // __metatable field makes getmetatable return that field, which is why the real metatable has
    // to be fetched through the debug library further down.
    EXPECT_TRUE(One("return q.Add == p.Add and getmetatable(q) == 'host object'").AsBool());
    // With a dot instead of a colon, 5 lands in the place of self.
    EXPECT_NE(ErrorOf("q.Add(5)").find("bad self to 'Tests.Bridge.Probe.Add'"), std::string::npos);
    EXPECT_NE(One("return tostring(q)").AsString().find("Tests.Bridge.Probe"), std::string::npos);

    engine::SceneObject::DestroyImmediate(second);
    EXPECT_NE(ErrorOf("q:Add(1)").find("used on a destroyed Tests.Bridge.Probe"), std::string::npos);
    EXPECT_NE(ErrorOf("return q.count").find("read on a destroyed Tests.Bridge.Probe"), std::string::npos);
    // An object's own metatable kept past the object's collection reads as destroyed instead of crashing.
    Run("kept = debug.getmetatable(q) q = nil collectgarbage() collectgarbage()");
    EXPECT_NE(ErrorOf("return kept.count").find("read on a destroyed Tests.Bridge.Probe"), std::string::npos);
}

// Each row pairs a failing snippet with a piece of the message it must produce, covering argument
// counts, argument types, self, fields, missing members, overloads, list elements and host
// exceptions. Pieces are matched as substrings, so only rows that include "test:1:" pin the place
// as well. The closing p:Add(2) gives 2 only if none of the failed Add calls touched the running
// total.
TEST_F(Bridge, BadCallsNameClassOperationAndArgument) {
    // A live host object of the wrong class, for the rows where the object is fine and only its
    // type is not.
    runtime.SetGlobal("other", object->AddComponent<probe::Other>());
    const struct {
        const char* code;
        const char* message;
    } cases[] = {
        {"p:Add('x')", "test:1: bad argument #1 to 'Tests.Bridge.Probe.Add' (integer expected, got string)"},
        {"p:Add(1.5)",
         "bad argument #1 to 'Tests.Bridge.Probe.Add' (integer expected, got float without an integer value)"},
        {"p:Add()", "'Tests.Bridge.Probe.Add' expects 1 argument(s), got 0"},
        {"p:Add(1, 2)", "'Tests.Bridge.Probe.Add' expects 1 argument(s), got 2"},
        {"p:Greet('a', 2, 3)", "'Tests.Bridge.Probe.Greet' expects 0 to 2 argument(s), got 3"},
        {"p:Link(other)",
         "bad argument #1 to 'Tests.Bridge.Probe.Link' (Tests.Bridge.Probe expected, got Tests.Bridge.Other)"},
        {"p:Link(5)", "bad argument #1 to 'Tests.Bridge.Probe.Link' (object expected, got integer)"},
        {"p.Add(5)",
         "bad self to 'Tests.Bridge.Probe.Add' (Tests.Bridge.Probe expected, got integer; call it with ':')"},
        {"p.Add(other, 1)",
         "bad self to 'Tests.Bridge.Probe.Add' (Tests.Bridge.Probe expected, got Tests.Bridge.Other)"},
        {"p.speed = 'fast'", "bad value for 'Tests.Bridge.Probe.speed' (number expected, got string)"},
        {"p.offset = 5", "bad value for 'Tests.Bridge.Probe.offset' (Engine.Vector3 expected, got integer)"},
        {"p.Doubled = 3", "'Tests.Bridge.Probe.Doubled' is read-only"},
        {"p.Add = 3", "cannot assign to the operation 'Tests.Bridge.Probe.Add'"},
        {"return p.nothing", "Tests.Bridge.Probe has no member 'nothing'"},
        {"return Tests.Bridge.Probe.Nothing", "Tests.Bridge.Probe has no static member 'Nothing'"},
        {"p:Pick(true)", "no overload of 'Tests.Bridge.Probe.Pick' takes (boolean)"},
        {"p:Sorted({'a', 2})",
         "bad argument #1 to 'Tests.Bridge.Probe.Sorted' (list of string expected, got integer at element 2)"},
        {"p:Fail()", "test:1: Tests.Bridge.Probe.Fail: boom"},
    };
    for (const auto& c : cases) {
        // All rows share one EXPECT, so the trace is what tells which snippet failed.
        SCOPED_TRACE(c.code);
        EXPECT_NE(ErrorOf(c.code).find(c.message), std::string::npos) << ErrorOf(c.code);
    }
    // The runtime stays usable after every one of them.
    EXPECT_EQ(One("return p:Add(2)").AsInt(), 2);
}

TEST_F(Bridge, IntegersAndFloatsStayApartBothWays) {
    // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold; a detour through
    // floating point would store ...992. ratio is given an integer on purpose.
    Run("p.count = 9007199254740993; p.ratio = 3; p.speed = 0.5");
    EXPECT_EQ(p->count, 9007199254740993);
    EXPECT_EQ(p->ratio, 3.0);
    EXPECT_EQ(p->speed, 0.5f);
    // The type read back follows the host member, not the value written: ratio was assigned the
    // integer 3 and still reads as a float.
    EXPECT_EQ(One("return math.type(p.count) .. ' ' .. math.type(p.ratio) .. ' ' .. math.type(p:Half(3))").AsString(),
              "integer float float");
    Run("p.count = math.mininteger");
    EXPECT_EQ(p->count, INT64_MIN);
    Run("p.count = 4.0");  // a float with an integer value is accepted where an integer is wanted
    EXPECT_EQ(p->count, 4);
    // Although 4.0 was written, the script gets an integer back, since the host stored one.
    EXPECT_EQ(One("return p.count").GetType(), ScriptValue::Type::Integer);

    // Hands its arguments back untouched, so any difference in the results comes from the crossing
    // itself.
    auto echo = runtime.DoString("return function(...) return ... end", "echo").at(0).AsFunction();
    // 1.0 must not come back as an integer nor the integer 0 as a float, which is why the loop
    // compares types as well as values.
    const std::vector<ScriptValue> values{ScriptValue(int64_t{INT64_MAX}), ScriptValue(1.0), ScriptValue(-0.0),
                                          ScriptValue(int64_t{0}), ScriptValue(0.1)};
    const auto back = echo.CallMulti(values);
    // Fatal on a mismatch, because the loop indexes back by the size of values.
    ASSERT_EQ(back.size(), values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(back[i].GetType(), values[i].GetType()) << i;
        EXPECT_TRUE(back[i] == values[i]) << i;
    }
    // This odd number next to the lower limit would round to INT64_MIN in a double.
    EXPECT_EQ(echo.Call<int64_t>(INT64_MIN + 1), INT64_MIN + 1);
    EXPECT_EQ(echo.Call<double>(2.5), 2.5);
    EXPECT_THROW(echo.Call<int64_t>(2.5), ScriptError);  // no silent truncation
}

TEST_F(Bridge, OverloadsDefaultsStaticsAndEnumerations) {
    // One script name stands for several host functions; the type of the argument picks among
    // them.
    EXPECT_EQ(One("return p:Pick(1) .. ' ' .. p:Pick('s') .. ' ' .. p:Pick(p)").AsString(), "integer string probe");
    EXPECT_EQ(One("return p:Greet()").AsString(), "hello world x1");
    // Missing arguments are filled from the right: the name is replaced while the count keeps its
    // default of 1.
    EXPECT_EQ(One("return p:Greet('bob')").AsString(), "hello bob x1");
    EXPECT_EQ(One("return p:Greet('bob', 3)").AsString(), "hello bob x3");

    EXPECT_EQ(One("return Tests.Bridge.Probe.Sum(2, 3)").AsInt(), 5);
    // Assigning on the class table writes the C++ static, so the 12 stays there after this test
    // ends.
    Run("Tests.Bridge.Probe.created = 12");
    EXPECT_EQ(Probe::created, 12);
    EXPECT_EQ(One("return Tests.Bridge.Probe.created").AsInt(), 12);
    EXPECT_EQ(One("return Tests.Bridge.Probe.Mode.Auto").AsInt(), 7);
    // Scripts see enumeration values as plain integers; the host field converts one back to its
    // enumerator.
    Run("p.mode = Tests.Bridge.Probe.Mode.On");
    EXPECT_EQ(p->mode, probe::Mode::On);
    EXPECT_EQ(One("return math.type(p.mode)").AsString(), "integer");

    p->count = 5;
    // Worked out from count when read, 2 * 5. This is the member that refuses assignment in the
    // table of bad calls.
    EXPECT_EQ(One("return p.Doubled").AsInt(), 10);
    Run("p.Level = 3");
    EXPECT_EQ(p->level, 3);
    Run("p.enabled = false");  // a property of the base class
    EXPECT_FALSE(p->Enabled());
}

TEST_F(Bridge, SubclassesInheritAndExtensionsAttach) {
    auto* sub = object->AddComponent<probe::SubProbe>();
    runtime.SetGlobal("s", sub);
    // The inherited Add makes 2 + 1 = 3, which leaves 42 for Extra.
    EXPECT_EQ(One("s.count = 2; return s:Add(1) + s:Extra()").AsInt(), 45);
    Run("p:Link(s)");  // a subclass where the base is expected
    EXPECT_EQ(p->Partner(), sub);
    // Inheritance runs one way: the lookup on the base object fails, so the call is not even
    // reached.
    EXPECT_NE(ErrorOf("p.Extra(p)").find("has no member 'Extra'"), std::string::npos);

    // Attached after p and s already exist in the script; both must still find the new method, s
    // through its base class.
    runtime.AddExtensionMethods(engine::ClassOf<Probe>(), engine::ClassOf<probe::ProbeExtensions>());
    // The results fit count + 2 * n: 1 + 2 * 3 = 7 for p, and 3 + 2 * 1 = 5 for s, whose count is
    // still 3 from the Add above.
    EXPECT_EQ(One("p.count = 1; return p:Twice(3) + s:Twice(1)").AsInt(), 7 + 5);
    // The message names the extended class, not the one that holds the extension, and numbers
    // arguments after the receiver, so 'x' is #1.
    EXPECT_NE(ErrorOf("p:Twice('x')").find("bad argument #1 to 'Tests.Bridge.Probe.Twice'"), std::string::npos);
}

TEST_F(Bridge, VectorsQuaternionsAndColoursAreValues) {
    Run("p.offset = Engine.Vector3(1, 2, 3); p.tint = Engine.Color(1, 0.5, 0)");
    EXPECT_EQ(p->offset, engine::Vector3(1, 2, 3));
    // The script gave three components; the fourth, alpha, defaulted to 1.
    EXPECT_EQ(p->tint, engine::Color(1, 0.5f, 0, 1));
    // A read is a copy: changing it changes nothing on the host until written back.
    EXPECT_EQ(One("local v = p.offset; v.x = 10; return p.offset.x").AsFloat(), 1.0);
    // Changing one component takes a read, a change and an assignment of the whole value.
    EXPECT_EQ(One("local v = p.offset; v.x = 10; p.offset = v; return p.offset.x").AsFloat(), 10.0);
    // Only z is checked: 3 * 2 + 1 = 7.
    EXPECT_EQ(One("local v = Engine.Vector3(1, 2, 3) * 2 + Engine.Vector3.one; return v.z").AsFloat(), 7.0);
    EXPECT_TRUE(
        One("return Engine.Vector2(3, 4).magnitude == 5 and Engine.Vector3.zero == Engine.Vector3(0, 0, 0)").AsBool());
    // A quarter turn about y takes forward onto +x. Host and script each do the multiplication, so
    // the two operators are held to the same result; the tolerance absorbs rounding in the sines
    // and cosines.
    Run("p.turn = Engine.Quaternion.Euler(0, 90, 0)");
    const engine::Vector3 turned = p->turn * engine::Vector3::forward;
    EXPECT_NEAR(turned.x, 1.0f, 1e-5f);
    EXPECT_NEAR(One("return (p.turn * Engine.Vector3.forward).x").AsFloat(), 1.0, 1e-5);
    EXPECT_EQ(One("return tostring(Engine.Vector2(1, 2))").AsString(), "(1.00, 2.00)");
}

TEST_F(Bridge, ListsBothWays) {
    // Order and length are checked in one string: "a,b,c" with the length 3 joined on.
    EXPECT_EQ(One("local t = p:Sorted({'c', 'a', 'b'}); return table.concat(t, ',') .. #t").AsString(), "a,b,c3");
    // An empty list must arrive as an empty table; with nil, the # would raise an error.
    EXPECT_EQ(One("return #p:Sorted({})").AsInt(), 0);
}

// Maps reach scripts as tables with string keys, records as tables with one key per field, lists of them as
// arrays of such tables; the same tables go back to the host, and their errors say where the bad value is.
TEST_F(Bridge, MapsRecordsAndListsOfRecordsBothWays) {
    // Registered after SetUp has already published objects, so classes can join a runtime that is
    // in use.
    runtime.RegisterClass<probe::Ledger>();
    auto* ledger = object->AddComponent<probe::Ledger>();
    runtime.SetGlobal("l", ledger);
    // The three records go from complete to empty, so the second and third show what happens to
    // fields the script leaves out.
    Run(R"(l.entries = {{name = "ann", score = 3, tags = {"red", "blue"}, at = Engine.Vector3(1, 2, 3)},
                        {name = "bob", tags = {"red"}}, {}})");
    ASSERT_EQ(ledger->entries.size(), 3u);
    EXPECT_EQ(ledger->entries[0].tags, (std::vector<std::string>{"red", "blue"}));
    EXPECT_EQ(ledger->entries[0].at, engine::Vector3(1, 2, 3));
    EXPECT_EQ(ledger->entries[1].score, -1) << "a field left out keeps its default";
    EXPECT_EQ(ledger->entries[2].name, "");

    // On the way back, defaults filled in by the host are real values: e[2].score reads -1, not
    // nil.
    EXPECT_TRUE(One(R"(local e = l.entries
        return #e == 3 and e[1].name == "ann" and e[1].tags[2] == "blue" and e[1].at == Engine.Vector3(1, 2, 3)
           and e[2].score == -1 and #e[3].tags == 0 and e[3].name == "")")
                    .AsBool());
    // The loop counts keys because # does not count string keys in a table; the count also catches
    // any key the lookups do not name.
    EXPECT_TRUE(One(R"(local s, n = l.scores, 0
        for k, v in pairs(s) do n = n + 1 end
        return n == 3 and s.ann == 3 and s.bob == -1 and s[""] == -1)")
                    .AsBool());
    EXPECT_EQ(One("return Tests.Bridge.Ledger.Total({a = 1, b = 2, c = 39})").AsInt(), 42);
    EXPECT_EQ(One("return Tests.Bridge.Ledger.Total({})").AsInt(), 0);
    // The same object twice counts as two elements; lists are not reduced to distinct objects.
    EXPECT_EQ(One("return Tests.Bridge.Ledger.Count({l, l})").AsInt(), 2);
    // ann carries both tags and bob only red, so red lists two names, in the order of the entries.
    EXPECT_EQ(One("local t = l:ByTag() return table.concat(t.red, ',') .. '|' .. table.concat(t.blue, ',')").AsString(),
              "ann,bob|ann");
    // The argument competes with the stored entries: a score of 1 loses to ann's 3, while the 9 in
    // the next check wins and comes back itself. A record with fields missing is accepted here
    // too.
    EXPECT_EQ(One("return l:Best({name = 'nobody', score = 1}).name").AsString(), "ann");
    EXPECT_EQ(One("return l:Best({name = 'nobody', score = 9}).score").AsInt(), 9);

    // Sends the records through a callback's argument, a different path from the property reads
    // above.
    Run("l:OnEntries(function(list) got = list end)");
    ledger->onEntries(ledger->entries);
    EXPECT_TRUE(One("return #got == 3 and got[1].name == 'ann' and got[2].tags[1] == 'red'").AsBool());

    // Places are given from the outside in: "element 2, key 'tags', element 2" is the second item
    // in the tags of the second entry. A misspelt key is refused, since ignoring it would quietly
    // leave the field at its default.
    const struct {
        const char* code;
        const char* error;
    } bad[] = {
        {"Tests.Bridge.Ledger.Total({1, 2})",
         "(table with string keys expected, got a table with a key of type integer)"},
        {"Tests.Bridge.Ledger.Total({a = 'x'})",
         "bad argument #1 to 'Tests.Bridge.Ledger.Total' (integer expected, got string at key 'a')"},
        {"Tests.Bridge.Ledger.Total(7)", "(table expected, got integer)"},
        {"l.entries = {{nmae = 'x'}}",
         "(no key but the fields of Tests.Bridge.Entry (name, score, tags, at) expected, got string at element 1, "
         "key 'nmae')"},
        {"l.entries = {{name = 'a'}, {tags = {'ok', 5}}}",
         "(list of string expected, got integer at element 2, key 'tags', element 2)"},
        {"l.entries = {{name = 'a'}, 'b'}", "(table expected, got string at element 2)"},
        {"Tests.Bridge.Ledger.Count({l, p})",
         "bad argument #1 to 'Tests.Bridge.Ledger.Count' (Tests.Bridge.Ledger expected, got Tests.Bridge.Probe at "
         "element 2)"},
        {"l:Best({at = 1})",
         "bad argument #1 to 'Tests.Bridge.Ledger.Best' (Engine.Vector3 expected, got integer at key 'at')"},
    };
    for (const auto& c : bad)
        EXPECT_NE(ErrorOf(c.code).find(c.error), std::string::npos) << c.code << "\n" << ErrorOf(c.code);
    // The rejected lists held one or two entries, so a size of 3 shows that the whole value is
    // converted before the field is replaced.
    EXPECT_EQ(ledger->entries.size(), 3u) << "a failed assignment changes nothing";
}

TEST_F(Bridge, ScriptFunctionsAsHostCallbacksOfEveryForm) {
    auto* other = object->AddComponent<probe::Other>();
    runtime.SetGlobal("other", other);
    // An asset held by shared_ptr, not a component; the test keeps its own reference to compare
    // with what returns.
    auto sprite = std::make_shared<probe::Sprite>("icon");
    // Each call leaves a script function in one of the probe's std::function members. The table
    // got collects what arrives, so the host can fire every callback first and check the values
    // afterwards.
    Run(R"(
        got = {}
        p:OnVoid(function() got.void = true end)
        p:OnString(function(s) got.string = s end)
        p:OnFloat(function(f) got.float = f end)
        p:OnInt(function(i) got.int = i end)
        p:OnDouble(function(d) got.double = d end)
        p:OnBool(function(b) got.bool = b end)
        p:OnObject(function(o) got.object = o end)
        p:OnTwoObjects(function(a, b) got.first, got.second = a, b end)
        p:OnSceneObject(function(o) got.sceneObject = o end)
        p:OnAsset(function(a) got.asset = a end)
        p:OnVector(function(v) got.vector = v end)
        p:OnFloatResult(function() return 0.25 end)
        p:OnVectorResult(function() return Engine.Vector3(4, 5, 6) end)
    )");
    p->onVoid();
    p->onString("text");
    p->onFloat(1.5f);
    p->onInt(-7);
    p->onDouble(0.1);
    p->onBool(true);
    p->onObject(other);
    p->onTwoObjects(p, other);
    p->onSceneObject(object);
    p->onAsset(sprite);
    p->onVector({1, 2, 3});
    // Here the conversion runs the other way: the script's result must become the return type of
    // the std::function.
    EXPECT_EQ(p->onFloatResult(), 0.25f);
    EXPECT_EQ(p->onVectorResult(), engine::Vector3(4, 5, 6));

    EXPECT_TRUE(One("return got.void").AsBool());
    EXPECT_EQ(One("return got.string").AsString(), "text");
    EXPECT_EQ(One("return got.float").AsFloat(), 1.5);
    // Joining type and value gives "integer" followed by "-7", so a float would show up as a
    // different string.
    EXPECT_EQ(One("return math.type(got.int) .. got.int").AsString(), "integer-7");
    // 0.1 has no exact binary form, so narrowing it to float on the way would break this exact
    // comparison.
    EXPECT_EQ(One("return got.double").AsFloat(), 0.1);
    EXPECT_TRUE(One("return got.bool").AsBool());
    // Objects keep their identity as callback arguments, and the two-argument form keeps their
    // order.
    EXPECT_TRUE(One("return got.object == other and got.first == p and got.second == other").AsBool());
    EXPECT_EQ(One("return got.sceneObject").AsObject(), object);
    EXPECT_EQ(One("return got.asset").AsAsset(), sprite);
    EXPECT_EQ(One("return got.vector.y").AsFloat(), 2.0);

    // A callback whose script returns the wrong type fails loudly.
    Run("p:OnFloatResult(function() return 'x' end)");
    // Handing the function over succeeded, because its result type is unknown until it runs; the
    // error therefore surfaces at the call.
    EXPECT_THROW(p->onFloatResult(), ScriptError);
}

TEST_F(Bridge, HostCallbacksAsScriptFunctions) {
    // The returned host function keeps the 10 and takes the 5 from the script.
    EXPECT_EQ(One("local add = p:MakeAdder(10); return add(5)").AsInt(), 15);
    // The explicit std::function supplies the argument and result types, which a bare lambda does
    // not expose as a signature to deduce from.
    runtime.SetGlobal("mul", runtime.NewFunction(
                                 std::function<int64_t(int64_t, int64_t)>([](int64_t a, int64_t b) { return a * b; })));
    EXPECT_EQ(One("return mul(6, 7)").AsInt(), 42);
    // A wrapped function has no class or operation name, so messages call it 'host function'.
    EXPECT_NE(ErrorOf("return mul(6, 'x')").find("bad argument #2 to 'host function' (integer expected, got string)"),
              std::string::npos);
    // Host code and the native modules report a bad argument with the one script error type alike.
    runtime.SetGlobal("picky", runtime.NewFunction(std::function<void(int64_t)>(
                                   [](int64_t) { throw ScriptError("not a colour", 1); })));
    // The 1 passed with the exception is the argument number; the bridge adds the rest of the
    // sentence around the host's text.
    EXPECT_NE(ErrorOf("picky(3)").find("bad argument #1 to 'host function' (not a colour)"), std::string::npos)
        << ErrorOf("picky(3)");
    // A script function that went to the host and comes back is the same function.
    Run("f = function() end; p:OnVoid(f)");
    // Returns the stored std::function itself. Its way back must unwrap the script function
    // inside, as a new wrapper would not equal f.
    runtime.SetGlobal("back",
                      runtime.NewFunction(std::function<std::function<void()>()>([this] { return p->onVoid; })));
    EXPECT_TRUE(One("return back() == f").AsBool());
}

TEST_F(Bridge, ErrorsCrossBothWaysWithTracebacks) {
    Run(R"(
        function inner() error("bad thing") end
        function outer() inner() end
    )");
    try {
        runtime.GetGlobal("outer").AsFunction().Call();
        // Reached only if the call did not throw; without it, a missing error would pass
        // unnoticed.
        FAIL() << "no error";
    } catch (const ScriptError& e) {
        EXPECT_NE(e.Message().find("test:2: bad thing"), std::string::npos) << e.Message();
        EXPECT_NE(e.Traceback().find("stack traceback:"), std::string::npos);
        EXPECT_NE(e.Traceback().find("inner"), std::string::npos) << e.Traceback();
        EXPECT_NE(e.Traceback().find("outer"), std::string::npos) << e.Traceback();
    }
    // Script -> host -> script error -> host -> script: pcall sees the inner error with its place.
    const auto r = Run("return pcall(p.Invoke, p, function() error('deep') end)");
    // pcall reports failure as false followed by the error, so the message is the second result.
    EXPECT_FALSE(r.at(0).AsBool());
    EXPECT_NE(r.at(1).AsString().find("test:1: deep"), std::string::npos) << r.at(1).AsString();
    // A C++ exception is a script error that pcall catches, and calls go on afterwards.
    for (int i = 0; i < 100; ++i) EXPECT_FALSE(One("return (pcall(p.Fail, p))").AsBool());
    // This probe's total starts at 0, so a result of 1 also shows that the hundred failures left
    // it alone.
    EXPECT_EQ(One("return p:Add(1)").AsInt(), 1);
    // Error objects that are not strings still read.
    EXPECT_NE(ErrorOf("error({})").find("error object is a table value"), std::string::npos);
    // An error object with its own __tostring supplies its own text, in place of the general
    // wording for a table.
    EXPECT_NE(ErrorOf("error(setmetatable({}, {__tostring = function() return 'custom' end}))").find("custom"),
              std::string::npos);
    // After all of that, calls from the host's top level (plain and through a stored callback) still
    // report their tracebacks.
    Run("p:OnVoid(function() inner() end)");
    // Both routes take turns for three rounds, so an error that spoils the traceback of a later
    // call is caught.
    for (int i = 0; i < 3; ++i) {
        try {
            p->onVoid();
            FAIL() << "no error";
        } catch (const ScriptError& e) {
            EXPECT_NE(e.Traceback().find("inner"), std::string::npos) << e.what();
        }
        try {
            runtime.GetGlobal("outer").AsFunction().Call();
            FAIL() << "no error";
        } catch (const ScriptError& e) {
            EXPECT_NE(e.Traceback().find("outer"), std::string::npos) << e.what();
        }
    }
}

}  // namespace
