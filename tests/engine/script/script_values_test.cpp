// Script tables, functions and "any script value" as parameters, results, fields and properties of described
// operations: identity kept, types checked with named errors, overloads that take any value ranked last,
// lists and callbacks carrying them, and fields with no Value form left out of copies.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/engine.h"
#include "engine/core/reflection.h"
#include "engine/core/scene_object.h"
#include "engine/script/script_runtime.h"
#include "engine/script/script_value.h"
#include "tests/engine/script/snippets.h"

namespace {

using engine::script::ScriptError;
using engine::script::ScriptFunction;
using engine::script::ScriptRuntime;
using engine::script::ScriptTable;
using engine::script::ScriptValue;

// Drives one host component from two sides: Lua snippets act on the global k, while the tests read
// and write the same object through a C++ pointer. Describe publishes Keeper's members to the
// runtime, and the fixture must register that class before it hands the object over. Run, One and
// ErrorOf then turn a snippet into its results, its first result or its error message. Globals set
// by one snippet are still there for the next, because a test keeps a single runtime.
class Keeper : public engine::Component {
public:
    // Four C++ methods share the script name Kind, so the runtime must choose among them by
    // argument type; each returns a different word that tells which one ran.
    static void Describe(engine::ClassBuilder<Keeper>& c) {
        c.Name("Keeper")
            .Namespace("Tests.ScriptValues")
            .Base<engine::Component>()
            .Field("table", &Keeper::table)
            .Field("any", &Keeper::any)
            .Field("fn", &Keeper::fn)
            .Field("count", &Keeper::count)
            .Property("Held", &Keeper::Held, &Keeper::SetHeld)
            .Method("Echo", &Keeper::Echo)
            .Method("SetTable", &Keeper::SetTable)
            .Method("CallWith", &Keeper::CallWith)
            .Method("Kind", &Keeper::KindInt)
            .Method("Kind", &Keeper::KindTable)
            .Method("Kind", &Keeper::KindFunction)
            .Method("Kind", &Keeper::KindAny)
            .Method("Sizes", &Keeper::Sizes)
            .Method("Both", &Keeper::Both)
            .Method("Apply", &Keeper::Apply);
    }

    const engine::ClassDescription& Class() const override { return engine::ClassOf<Keeper>(); }

    ScriptTable table;
    ScriptValue any;
    ScriptFunction fn;
    int64_t count = 0;

    // Held and the field any share the same storage, so a write through either shows up in the
    // other, and rawequal between them can hold.
    const ScriptValue& Held() const { return any; }
    void SetHeld(ScriptValue v) { any = std::move(v); }
    ScriptValue Echo(const ScriptValue& v) { return v; }
    void SetTable(ScriptTable t) { table = std::move(t); }
    ScriptValue CallWith(const ScriptFunction& f, int64_t x) { return f.Call<ScriptValue>(x); }
    std::string KindInt(int64_t) { return "integer"; }
    std::string KindTable(const ScriptTable&) { return "table"; }
    std::string KindFunction(const ScriptFunction&) { return "function"; }
    std::string KindAny(const ScriptValue&) { return "any"; }
    // Adds up the lengths, so a list element that arrived as the wrong table would change the sum.
    int64_t Sizes(const std::vector<ScriptTable>& tables) {
        int64_t n = 0;
        for (const ScriptTable& t : tables) n += static_cast<int64_t>(t.Length());
        return n;
    }
    // The same table goes in twice, which lets a script check that both list elements are still
    // that one table and not two copies.
    std::vector<ScriptTable> Both() { return {table, table}; }
    ScriptValue Apply(const std::function<ScriptValue(ScriptValue)>& f, const ScriptValue& v) { return f(v); }
};

class ScriptValues : public ::testing::Test {
protected:
    // Registration comes before SetGlobal so that the runtime already knows Keeper when it
    // receives the pointer.
    void SetUp() override {
        runtime.RegisterClass<Keeper>();
        object = engine::SceneObject::Create("keeper");
        k = object->AddComponent<Keeper>();
        runtime.SetGlobal("k", k);
    }

    std::vector<ScriptValue> Run(std::string_view code) { return runtime.DoString(code, "test"); }
    // Uses at(0), so a snippet that forgets its return fails with an exception instead of reading
    // past the end of an empty vector.
    ScriptValue One(std::string_view code) { return Run(code).at(0); }
    std::string ErrorOf(std::string_view code) { return snippets::ErrorOf(runtime, code); }

    // Members are destroyed in reverse order, so the runtime goes before the engine declared above
    // it.
    engine::Engine engine;
    ScriptRuntime runtime;
    engine::SceneObject* object = nullptr;
    Keeper* k = nullptr;
};

TEST_F(ScriptValues, AnyValueCrossesBothWaysKeepingTypeAndIdentity) {
    const char* cases[] = {
        "local t = {} return rawequal(k:Echo(t), t)",
        "return rawequal(k:Echo(print), print)",
        "local co = coroutine.create(print) return k:Echo(co) == co",
        "return math.type(k:Echo(3)) == 'integer' and math.type(k:Echo(3.0)) == 'float'",
        "return k:Echo(nil) == nil and k:Echo(false) == false",
        "return k:Echo('text') == 'text' and rawequal(k:Echo(k), k)",
        "local v = Engine.Vector3(1, 2, 3) return k:Echo(v) == v",
    };
    // Each snippet makes its comparison inside Lua and returns one boolean, since rawequal and
    // math.type can see identity and number subtype there. The streamed code names the case that
    // failed.
    for (const char* code : cases) EXPECT_TRUE(One(code).AsBool()) << code;

    Run("k.any = {x = 7}");
    ASSERT_EQ(k->any.GetType(), ScriptValue::Type::Table);
    EXPECT_EQ(k->any.AsTable().Get("x").AsInt(), 7);
    EXPECT_TRUE(One("return rawequal(k.any, k.Held) and k.Held.x == 7").AsBool());
    // Writes through the property and reads the field on the next line; the value must also change
    // from a table to a float, as the member is not tied to one type.
    Run("k.Held = 2.5");
    EXPECT_TRUE(k->any.IsFloat());
}

TEST_F(ScriptValues, TableAndFunctionMembersAreTheScriptsOwn) {
    // t has no local, because the rawequal check further down runs as a separate chunk and could
    // not see a local of this one.
    Run("t = {1, 2, 3} k.table = t k.fn = function(x) return x * 2 end");
    ASSERT_TRUE(k->table);
    EXPECT_EQ(k->table.Length(), 3u);
    EXPECT_EQ(k->fn.Call<int64_t>(21), 42);
    EXPECT_TRUE(One("return rawequal(k.table, t)").AsBool());
    EXPECT_EQ(One("return k:CallWith(k.fn, 5)").AsInt(), 10);

    // nil empties a table or function member.
    Run("k:SetTable(nil) k.fn = nil");
    EXPECT_FALSE(k->table);
    EXPECT_FALSE(k->fn);
    EXPECT_TRUE(One("return k.table == nil and k.fn == nil").AsBool());

    // A host-made table reaches the script as itself.
    ScriptTable made = runtime.NewTable();
    made.Set("name", ScriptValue("made"));
    k->table = made;
    EXPECT_EQ(One("return k.table.name").AsString(), "made");
}

TEST_F(ScriptValues, WrongScriptTypesNameWhatWasExpected) {
    // A bad method argument is reported with its position and the full method name, a bad field
    // write with the types alone. List elements count from 1 as in Lua: in {{}, 2} the number is
    // element 2.
    const struct {
        const char* code;
        const char* message;
    } cases[] = {
        {"k:SetTable(5)", "bad argument #1 to 'Tests.ScriptValues.Keeper.SetTable' (table expected, got integer)"},
        {"k:CallWith({}, 1)", "bad argument #1 to 'Tests.ScriptValues.Keeper.CallWith' (function expected, got table)"},
        {"k.table = print", "table expected, got function"},
        {"k.fn = 'f'", "function expected, got string"},
        {"k:Sizes({{}, 2})", "list of table expected, got integer at element 2"},
    };
    // Searches for a substring, so the error may carry other text around the message. A snippet
    // that raises nothing yields "no error", which contains none of these messages and so fails
    // the case.
    for (const auto& c : cases) EXPECT_NE(ErrorOf(c.code).find(c.message), std::string::npos) << ErrorOf(c.code);
}

TEST_F(ScriptValues, OverloadsPreferTheExactShapeAndFallBackToAnyValue) {
    const struct {
        const char* code;
        const char* kind;
    } cases[] = {
        {"return k:Kind(1)", "integer"}, {"return k:Kind({})", "table"}, {"return k:Kind(print)", "function"},
        {"return k:Kind('s')", "any"},   {"return k:Kind(true)", "any"}, {"return k:Kind(1.5)", "any"},
        {"return k:Kind(k)", "any"},
    };
    // Integer 1 matches the integer overload, but 1.5 is not narrowed to fit it and lands on the
    // any-value one, as do the string, the boolean and the object k.
    for (const auto& c : cases) EXPECT_EQ(One(c.code).AsString(), c.kind) << c.code;
}

TEST_F(ScriptValues, ListsAndCallbacksCarryScriptValues) {
    // The lengths are 1, 2 and 0, so the sum is 3; the empty table counts as a valid element.
    EXPECT_EQ(One("return k:Sizes({{1}, {1, 2}, {}})").AsInt(), 3);
    Run("t = {} k.table = t");
    EXPECT_TRUE(One("local l = k:Both() return #l == 2 and rawequal(l[1], t) and rawequal(l[2], t)").AsBool());
    // The host calls the script with a script value and takes one back.
    EXPECT_TRUE(One("local t = {} return rawequal(k:Apply(function(v) return v end, t), t)").AsBool());
    // The callback gets the table itself, reads n = 1 from it and returns 2, so argument and
    // result may be of different types.
    EXPECT_EQ(One("return k:Apply(function(v) return v.n + 1 end, {n = 1})").AsInt(), 2);
}

TEST_F(ScriptValues, ValuesOfAnotherRuntimeReadAsNil) {
    // Both members now hold values that belong to the fixture's runtime, while the host object
    // carrying them is about to be shared with a second one.
    Run("k.table = {} k.any = print");
    ScriptRuntime other;
    other.RegisterClass<Keeper>();
    other.SetGlobal("k", k);
    EXPECT_TRUE(other.DoString("return k.table == nil and k.any == nil", "other").at(0).AsBool());
}

TEST_F(ScriptValues, FieldsWithNoValueFormAreLeftOutOfCopies) {
    Run("k.table = {} k.count = 4");
    const engine::FieldInfo* field = engine::ClassOf<Keeper>().FindField("table");
    ASSERT_NE(field, nullptr);
    // Reading the field through reflection gives the empty alternative even though the table is
    // set, and writing a Value to it throws. Copying goes on regardless: count arrives as 4 and
    // the copy's table stays empty.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(field->get(*k)));
    EXPECT_THROW(field->set(*k, engine::Value(int64_t{1})), engine::ValueError);

    engine::SceneObject* copy = engine::SceneObject::Instantiate(*object);
    auto* copied = copy->GetComponent<Keeper>();
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->count, 4);
    EXPECT_FALSE(copied->table);
    // The original must keep its table; leaving the field out of the copy must not clear the
    // source.
    EXPECT_TRUE(k->table);
}

}  // namespace
