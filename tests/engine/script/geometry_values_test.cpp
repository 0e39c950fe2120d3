// Rays and bounds as script values: construction, fields that copy, methods, casts, and the errors of
// wrong arguments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/script/script_runtime.h"
#include "engine/script/script_value.h"

namespace {

using engine::script::ScriptError;
using engine::script::ScriptRuntime;
using engine::script::ScriptValue;

class GeometryValues : public ::testing::Test {
protected:
    std::vector<ScriptValue> Run(std::string_view code) { return runtime.DoString(code, "test"); }
    ScriptValue One(std::string_view code) { return Run(code).at(0); }
    std::string ErrorOf(std::string_view code) {
        try {
            Run(code);
        } catch (const ScriptError& e) {
            return e.Message();
        }
        return "no error";
    }

    ScriptRuntime runtime;
};

TEST_F(GeometryValues, RaysKeepAUnitDirectionAndGivePointsAlongIt) {
    const char* cases[] = {
        "local r = Engine.Ray(Engine.Vector3(1, 2, 3), Engine.Vector3(0, 0, 10))"
        " return r.direction == Engine.Vector3.forward and r:GetPoint(2) == Engine.Vector3(1, 2, 5)",
        "local r = Engine.Ray.New(Engine.Vector3.zero, Engine.Vector3.up) r.direction = Engine.Vector3(3, 4, 0)"
        " return r.direction == Engine.Vector3(0.6, 0.8, 0)",
        // A field read is a copy: changing it leaves the ray alone.
        "local r = Engine.Ray(Engine.Vector3.zero, Engine.Vector3.up) local o = r.origin o.x = 5"
        " return r.origin == Engine.Vector3.zero",
        "local r = Engine.Ray2D(Engine.Vector2(1, 1), Engine.Vector2(0, -4))"
        " return r.direction == Engine.Vector2.down and r:GetPoint(3) == Engine.Vector2(1, -2)",
        "return Engine.Ray() == Engine.Ray(Engine.Vector3.zero, Engine.Vector3.forward)",
        "return Engine.Ray(Engine.Vector3.zero, Engine.Vector3.up) ~= Engine.Ray(Engine.Vector3.zero, "
        "Engine.Vector3.down)",
        "return tostring(Engine.Ray(Engine.Vector3(1, 2, 3), Engine.Vector3.up))"
        " == 'Origin: (1.00, 2.00, 3.00), Dir: (0.00, 1.00, 0.00)'",
        "return tostring(Engine.Ray2D(Engine.Vector2(1, 2), Engine.Vector2.right))"
        " == 'Origin: (1.00, 2.00), Dir: (1.00, 0.00)'",
    };
    for (const char* code : cases) EXPECT_TRUE(One(code).AsBool()) << code;
}

TEST_F(GeometryValues, BoundsFieldsAndMethods) {
    Run("b = Engine.Bounds(Engine.Vector3(0, 0, 0), Engine.Vector3(2, 2, 2))");
    const char* cases[] = {
        "return b.extents == Engine.Vector3.one and b.size == Engine.Vector3(2, 2, 2)",
        "return b.min == Engine.Vector3(-1, -1, -1) and b.max == Engine.Vector3.one",
        "return b:Contains(Engine.Vector3(1, 1, 1)) and not b:Contains(Engine.Vector3(1.5, 0, 0))",
        "return b:Intersects(Engine.Bounds(Engine.Vector3(2, 0, 0), Engine.Vector3(2, 2, 2)))",
        "return b:ClosestPoint(Engine.Vector3(3, 0.5, -4)) == Engine.Vector3(1, 0.5, -1)",
        "return b:SqrDistance(Engine.Vector3(3, 0, 0)) == 4",
        "local c = Engine.Bounds(Engine.Vector3.zero, Engine.Vector3(2, 2, 2)) c:Encapsulate(Engine.Vector3(5, 0, 0))"
        " return c.max == Engine.Vector3(5, 1, 1) and c.center == Engine.Vector3(2, 0, 0)",
        "local c = Engine.Bounds() c:Encapsulate(Engine.Bounds(Engine.Vector3(0, 4, 0), Engine.Vector3(2, 2, 2)))"
        " return c.min == Engine.Vector3(-1, 0, -1) and c.max == Engine.Vector3(1, 5, 1)",
        "local c = Engine.Bounds() c:Expand(2) c:Expand(Engine.Vector3(0, 2, 0)) return c.size == Engine.Vector3(2, 4, "
        "2)",
        "local c = Engine.Bounds() c:SetMinMax(Engine.Vector3(-1, 0, 2), Engine.Vector3(3, 4, 4))"
        " return c.center == Engine.Vector3(1, 2, 3) and c.extents == Engine.Vector3(2, 2, 1)",
        // Moving one corner keeps the other; the size is the full size.
        "local c = Engine.Bounds(Engine.Vector3.zero, Engine.Vector3(2, 2, 2)) c.max = Engine.Vector3(3, 1, 1)"
        " return c.min == Engine.Vector3(-1, -1, -1) and c.center == Engine.Vector3(1, 0, 0)",
        "local c = Engine.Bounds() c.size = Engine.Vector3(4, 2, 6) c.center = Engine.Vector3(1, 1, 1)"
        " return c.extents == Engine.Vector3(2, 1, 3) and c.min == Engine.Vector3(-1, 0, -2)",
        // Values, not references: a copy taken before a change keeps the old box.
        "local c = b local m = b.min return c == b and m == Engine.Vector3(-1, -1, -1)",
        "return tostring(b) == 'Center: (0.00, 0.00, 0.00), Extents: (1.00, 1.00, 1.00)'",
    };
    for (const char* code : cases) EXPECT_TRUE(One(code).AsBool()) << code;
}

TEST_F(GeometryValues, IntersectRayGivesHitAndDistance) {
    Run("box = Engine.Bounds(Engine.Vector3.zero, Engine.Vector3(2, 2, 2)) "
        "function cast(ox, oy, oz, dx, dy, dz) "
        "  return box:IntersectRay(Engine.Ray(Engine.Vector3(ox, oy, oz), Engine.Vector3(dx, dy, dz))) end");
    const struct {
        const char* call;
        bool hit;
        double distance;
    } cases[] = {
        {"cast(0, 0, -5, 0, 0, 1)", true, 4},     {"cast(0, 2, -5, 0, 0, 1)", false, 0},
        {"cast(0, 0, 5, 0, 0, 1)", false, 0},     {"cast(-5, 0.5, 0, 1, 0, 0)", true, 4},
        {"cast(0, 0, 0.5, 0, 0, 1)", true, -1.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        const std::vector<ScriptValue> r = Run(std::string("return ") + c.call);
        ASSERT_EQ(r.size(), 2u);
        EXPECT_EQ(r[0].AsBool(), c.hit);
        EXPECT_NEAR(r[1].AsNumber(), c.distance, 1e-5);
    }
}

TEST_F(GeometryValues, WrongArgumentsNameTheOperation) {
    Run("b = Engine.Bounds() r = Engine.Ray()");
    const struct {
        const char* code;
        const char* message;
    } cases[] = {
        {"Engine.Ray(1, 2)", "bad argument #1 to 'Engine.Ray' (Engine.Vector3 expected, got integer)"},
        {"Engine.Ray(Engine.Vector3.zero)", "bad argument #2 to 'Engine.Ray' (Engine.Vector3 expected, got no value)"},
        {"Engine.Ray2D(Engine.Vector3.zero, Engine.Vector3.up)",
         "bad argument #1 to 'Engine.Ray2D' (Engine.Vector2 expected, got Engine.Vector3)"},
        {"b:Contains(r)", "bad argument #1 to 'Engine.Bounds.Contains' (Engine.Vector3 expected, got Engine.Ray)"},
        {"b:IntersectRay(b)",
         "bad argument #1 to 'Engine.Bounds.IntersectRay' (Engine.Ray expected, got Engine.Bounds)"},
        {"b:Encapsulate('x')",
         "bad argument #1 to 'Engine.Bounds.Encapsulate' (Engine.Vector3 or Engine.Bounds expected, got string)"},
        {"b:Expand(true)",
         "bad argument #1 to 'Engine.Bounds.Expand' (number or Engine.Vector3 expected, got boolean)"},
        {"b:SetMinMax(Engine.Vector3.zero)",
         "bad argument #2 to 'Engine.Bounds.SetMinMax' (Engine.Vector3 expected, got no value)"},
        {"b.Contains(r, Engine.Vector3.zero)",
         "bad self to 'Engine.Bounds.Contains' (Engine.Bounds expected, got Engine.Ray)"},
        {"r:GetPoint('far')", "bad argument #1 to 'Engine.Ray.GetPoint' (number expected, got string)"},
        {"r.direction = 3", "bad value for 'Engine.Ray.direction' (Engine.Vector3 expected, got integer)"},
        {"b.volume = 3", "Engine.Bounds has no field 'volume'"},
        {"return r.length", "Engine.Ray has no member 'length'"},
        {"return Engine.Bounds.zero", "Engine.Bounds has no static member 'zero'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_NE(ErrorOf(c.code).find(c.message), std::string::npos) << ErrorOf(c.code);
    }
}

}  // namespace
