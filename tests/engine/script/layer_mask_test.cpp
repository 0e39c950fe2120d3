// Layer names and masks: the defaults, names the app gives, masks from several names, and wrong arguments.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/layers.h"
#include "engine/script/script_runtime.h"
#include "engine/script/script_value.h"
#include "tests/engine/script/snippets.h"

namespace {

using engine::Layers;
using engine::script::ScriptError;
using engine::script::ScriptRuntime;
using engine::script::ScriptValue;

// Checks that scripts and host read one table of layer names. Tests name layers through
// engine::Layers and then ask Engine.LayerMask for numbers, names and masks. Since the table
// belongs to the process and not to the runtime, TearDown resets it after each test, or names set
// here would show up in later ones.
class LayerMask : public ::testing::Test {
protected:
    void TearDown() override { Layers::Reset(); }  // the table is the process's

    ScriptValue One(std::string_view code) { return runtime.DoString(code, "test").at(0); }
    std::string ErrorOf(std::string_view code) { return snippets::ErrorOf(runtime, code); }

    ScriptRuntime runtime;
};

TEST_F(LayerMask, NamesAndMasksOverTheEnginesTable) {
    Layers::SetName(8, "Enemies");
    Layers::SetName(31, "Top");
    // A mask has bit n set for layer n, so layers 0, 5 and 8 give 1 + 32 + 256 = 289. Unknown
    // names add nothing and a repeated name counts once, which keeps the second mask at 32. Layer
    // 31 is the sign bit of a 32-bit integer, so its mask is negative.
    const struct {
        const char* code;
        int64_t expected;
    } numbers[] = {
        {"return Engine.LayerMask.NameToLayer('Default')", 0},
        {"return Engine.LayerMask.NameToLayer('UI')", 5},
        {"return Engine.LayerMask.NameToLayer('Enemies')", 8},
        {"return Engine.LayerMask.NameToLayer('Nobody')", -1},
        {"return Engine.LayerMask.NameToLayer('')", -1},
        {"return Engine.LayerMask.GetMask('Default', 'UI', 'Enemies')", 1 + 32 + 256},
        {"return Engine.LayerMask.GetMask('UI', 'Nobody', 'UI')", 32},
        {"return Engine.LayerMask.GetMask()", 0},
        {"return Engine.LayerMask.GetMask('Top')", INT32_MIN},
    };
    for (const auto& c : numbers) EXPECT_EQ(One(c.code).AsInt(), c.expected) << c.code;
    EXPECT_EQ(One("return Engine.LayerMask.LayerToName(8)").AsString(), "Enemies");
    EXPECT_EQ(One("return Engine.LayerMask.LayerToName(3)").AsString(), "");
    // A number outside the table is answered like a layer without a name, not with an error.
    EXPECT_EQ(One("return Engine.LayerMask.LayerToName(40)").AsString(), "");

    // Renaming and unnaming take effect at once; Reset restores the defaults alone.
    Layers::SetName(5, "");
    EXPECT_EQ(One("return Engine.LayerMask.NameToLayer('UI')").AsInt(), -1);
    Layers::Reset();
    EXPECT_EQ(Layers::NameToLayer("UI"), 5);
    EXPECT_EQ(Layers::NameToLayer("Enemies"), -1);
    // Setting is stricter than looking up: only layers 0 to 31 can be named, and the numbers just
    // outside throw.
    EXPECT_THROW(Layers::SetName(32, "x"), std::out_of_range);
    EXPECT_THROW(Layers::SetName(-1, "x"), std::out_of_range);
}

TEST_F(LayerMask, WrongArgumentsNameTheOperation) {
    // GetMask takes any number of names and checks each, so the error gives the position of the
    // wrong one. A table of names is not unpacked. NameToLayer takes exactly one argument, so a
    // missing one is reported as a wrong count.
    const struct {
        const char* code;
        const char* message;
    } cases[] = {
        {"Engine.LayerMask.GetMask('UI', 5)",
         "bad argument #2 to 'Engine.LayerMask.GetMask' (string expected, got integer)"},
        {"Engine.LayerMask.GetMask({'UI'})",
         "bad argument #1 to 'Engine.LayerMask.GetMask' (string expected, got table)"},
        {"Engine.LayerMask.NameToLayer()", "'Engine.LayerMask.NameToLayer' expects 1 argument(s), got 0"},
        {"Engine.LayerMask.LayerToName('UI')",
         "bad argument #1 to 'Engine.LayerMask.LayerToName' (integer expected, got string)"},
    };
    for (const auto& c : cases) EXPECT_NE(ErrorOf(c.code).find(c.message), std::string::npos) << ErrorOf(c.code);
}

}  // namespace
