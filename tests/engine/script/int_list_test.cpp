// The host's integer list in scripts: its operations, 0-based positions, length and traversal, the errors of
// wrong values and positions, and one list shared by host operations and scripts.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/engine.h"
#include "engine/core/reflection.h"
#include "engine/core/scene_object.h"
#include "engine/script/host_int_list.h"
#include "engine/script/script_runtime.h"
#include "engine/script/script_value.h"
#include "tests/engine/script/snippets.h"

namespace {

using engine::script::HostIntList;
using engine::script::ScriptError;
using engine::script::ScriptRuntime;
using engine::script::ScriptValue;

// Checks the integer list that scripts create as Engine.IntList and the host holds as a shared
// HostIntList. Scores is the host side: Keep stores a list, Kept hands it back and Sum adds up its
// items, so tests can change a list on one side and read it on the other. The fixture puts a
// Scores component into the script global scores. The tests then run chunks on a global list l,
// comparing results or error texts.
class Scores : public engine::Component {
public:
    static void Describe(engine::ClassBuilder<Scores>& c) {
        c.Name("Scores")
            .Namespace("Tests.IntList")
            .Base<engine::Component>()
            .Method("Keep", &Scores::Keep)
            .Method("Kept", &Scores::Kept)
            .Method("Sum", &Scores::Sum);
    }
    const engine::ClassDescription& Class() const override { return engine::ClassOf<Scores>(); }

    // Stores the pointer and not a copy of the items, so script and component go on working on one
    // list.
    void Keep(std::shared_ptr<HostIntList> l) { list = std::move(l); }
    std::shared_ptr<HostIntList> Kept() const { return list; }
    // Reads the list without keeping it. The pointer is dereferenced directly, so it must not be
    // null.
    int64_t Sum(const std::shared_ptr<HostIntList>& l) const {
        int64_t sum = 0;
        for (int64_t v : l->Items()) sum += v;
        return sum;
    }

    std::shared_ptr<HostIntList> list;
};

class IntList : public ::testing::Test {
protected:
    void SetUp() override {
        runtime.RegisterClass<Scores>();
        object = engine::SceneObject::Create("scores");
        scores = object->AddComponent<Scores>();
        // The pointer and the global name the same component, so list changes can be checked from
        // C++ as well.
        runtime.SetGlobal("scores", scores);
    }

    std::vector<ScriptValue> Run(std::string_view code) { return runtime.DoString(code, "test"); }
    ScriptValue One(std::string_view code) { return Run(code).at(0); }
    std::string ErrorOf(std::string_view code) { return snippets::ErrorOf(runtime, code); }

    engine::Engine engine;
    ScriptRuntime runtime;
    engine::SceneObject* object = nullptr;
    Scores* scores = nullptr;
};

TEST_F(IntList, OperationsUseZeroBasedPositions) {
    Run("l = Engine.IntList() l:Add(10) l:Add(20) l:Add(30)");
    // The cases run in order on one list, each starting from what the last one left, so they
    // cannot be reordered. From 10, 20, 30 the inserts give 5, 10, 20, 30, 40, where inserting at
    // the length appends. Removing position 0 and then the value 40 brings back 10, 20, 30; the
    // assignments make it 10, 25, 35. A float with a whole value, such as 3.0, is accepted and
    // stored as an integer.
    const struct {
        const char* code;
        const char* expected;  // the list afterwards, or the result
    } cases[] = {
        {"return l[0] .. ',' .. l[2] .. ',' .. l.Count .. ',' .. #l", "10,30,3,3"},
        {"l:Insert(0, 5) l:Insert(#l, 40) return table.concat({l[0], l[1], l[4]}, ',')", "5,10,40"},
        {"l:RemoveAt(0) return l[0] .. ',' .. #l", "10,4"},
        {"return tostring(l:Remove(40)) .. ',' .. tostring(l:Remove(99)) .. ',' .. #l", "true,false,3"},
        {"return tostring(l:Contains(20)) .. ',' .. tostring(l:Contains(21))", "true,false"},
        {"return l:IndexOf(30) .. ',' .. l:IndexOf(99)", "2,-1"},
        {"l[1] = 25 l[2.0] = 35 return l[1] .. ',' .. l[2]", "25,35"},
        {"l:Add(3.0) return math.type(l[3])", "integer"},
        {"local s = {} for i, v in pairs(l) do s[#s + 1] = i .. '=' .. v end return table.concat(s, ' ')",
         "0=10 1=25 2=35 3=3"},
        {"l:Add(math.maxinteger) return l[#l - 1] == math.maxinteger", "true"},
        {"l:Clear() return #l .. ',' .. l.Count", "0,0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        ScriptValue v = One(c.code);
        // Booleans are turned into words here so that all cases can share one column of expected
        // text.
        EXPECT_EQ(v.GetType() == ScriptValue::Type::Boolean ? (v.AsBool() ? "true" : "false") : v.AsString(),
                  c.expected);
    }
}

TEST_F(IntList, WrongValuesAndPositionsAreErrorsNamingTheOperation) {
    Run("l = Engine.IntList() l:Add(1)");
    // The list holds one item, so 0 is the only position that can be read, set or removed. Insert
    // also takes the position just after the end, here 1, and so refuses 2. In l.Add(5) the 5
    // lands in the place of the list itself, hence the "bad self" message.
    const struct {
        const char* code;
        const char* message;
    } cases[] = {
        {"l:Add(1.5)",
         "bad argument #1 to 'Engine.IntList.Add' (integer expected, got float without an integer value)"},
        {"l:Add('2')", "bad argument #1 to 'Engine.IntList.Add' (integer expected, got string)"},
        {"l:Insert(0, {})", "bad argument #2 to 'Engine.IntList.Insert' (integer expected, got table)"},
        {"l:Contains(nil)", "bad argument #1 to 'Engine.IntList.Contains' (integer expected, got nil)"},
        {"l:IndexOf(true)", "bad argument #1 to 'Engine.IntList.IndexOf' (integer expected, got boolean)"},
        {"l:Remove()", "'Engine.IntList.Remove' expects 1 argument(s), got 0"},
        {"l:Add(1, 2)", "'Engine.IntList.Add' expects 1 argument(s), got 2"},
        {"l.Add(5)", "bad self to 'Engine.IntList.Add' (Engine.IntList expected, got integer)"},
        {"l[0] = 'x'", "bad value for 'Engine.IntList' (integer expected, got string)"},
        {"l.name = 1", "Engine.IntList is indexed by integer positions, not by string"},
        {"return l[1]", "Engine.IntList: index 1 is out of range (the list holds 1)"},
        {"return l[-1]", "index -1 is out of range"},
        {"l[1] = 2", "index 1 is out of range"},
        {"l:RemoveAt(3)", "Engine.IntList.RemoveAt: index 3 is out of range (the list holds 1)"},
        {"l:Insert(2, 0)", "Engine.IntList.Insert: index 2 is out of range"},
        {"return l.Length", "Engine.IntList has no member 'Length'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_NE(ErrorOf(c.code).find(c.message), std::string::npos) << ErrorOf(c.code);
    }
    // Nothing was changed by the failed calls.
    EXPECT_EQ(One("return #l .. ',' .. l[0]").AsString(), "1,1");
}

TEST_F(IntList, HostAndScriptsShareOneList) {
    Run("l = Engine.IntList() l:Add(4) l:Add(5) scores:Keep(l)");
    ASSERT_TRUE(scores->list);
    EXPECT_EQ(scores->list->Items(), (std::vector<int64_t>{4, 5}));
    // Added from C++, yet the script sees it at once as l[2]. rawequal also shows that Kept
    // returns the very value the script already holds, not a second wrapper. The sum is 4 + 5 + 6
    // = 15.
    scores->list->Add(6);
    EXPECT_TRUE(One("return rawequal(scores:Kept(), l) and #l == 3 and l[2] == 6").AsBool());
    EXPECT_EQ(One("return scores:Sum(l)").AsInt(), 15);

    // A list the host made reaches scripts as one, and keeps living while they hold it.
    scores->list = std::make_shared<HostIntList>(std::vector<int64_t>{7});
    Run("held = scores:Kept()");
    // Drops the host's reference, so the script global held is what keeps the list alive for the
    // next line: 7 + 8 = 15.
    scores->list.reset();
    EXPECT_EQ(One("held:Add(8) return held[0] + held[1]").AsInt(), 15);
    // A plain Lua table is not converted into a list, even when it holds only integers.
    EXPECT_NE(ErrorOf("scores:Sum({1, 2})").find("bad argument #1 to 'Tests.IntList.Scores.Sum'"), std::string::npos);
}

}  // namespace
