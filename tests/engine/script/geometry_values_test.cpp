// Rays and bounds as script values: construction, fields that copy, methods, casts, and the errors of
// wrong arguments.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/engine.h"
#include "engine/core/reflection.h"
#include "engine/core/scene_object.h"
#include "engine/script/script_runtime.h"
#include "engine/script/script_value.h"
#include "engine/script/value_types.h"
#include "tests/engine/script/snippets.h"

namespace {

using engine::script::ScriptError;
using engine::script::ScriptRuntime;
using engine::script::ScriptValue;

// A host class whose operations and fields take and give rays and bounds.
class Caster : public engine::Component {
public:
    // The three differently named host methods share the script name What, so the runtime must
    // choose between them by argument type.
    static void Describe(engine::ClassBuilder<Caster>& c) {
        c.Name("Caster")
            .Namespace("Tests.Geometry")
            .Base<engine::Component>()
            .Field("area", &Caster::area)
            .Field("aim", &Caster::aim)
            .Method("Forward", &Caster::Forward)
            .Method("Hits", &Caster::Hits)
            .Method("Flat", &Caster::Flat)
            .Method("What", &Caster::WhatRay)
            .Method("What", &Caster::WhatBounds)
            .Method("What", &Caster::WhatVector);
    }
    // Being virtual, this gives the Caster description even through a Component pointer.
    const engine::ClassDescription& Class() const override { return engine::ClassOf<Caster>(); }

    // The arguments are centre and full size, so the box runs from -1 to 1 on each axis.
    engine::Bounds area{{0, 0, 0}, {2, 2, 2}};
    engine::Ray aim;

    engine::Ray Forward(engine::Vector3 from) const { return {from, engine::Vector3::forward}; }
    // Counts the rays that meet the current area, so the result changes when a script assigns a
    // new box.
    int64_t Hits(const std::vector<engine::Ray>& rays) const {
        int64_t n = 0;
        for (const engine::Ray& r : rays) n += area.IntersectRay(r).hit ? 1 : 0;
        return n;
    }
    // Doubling the origin lets a test tell the returned ray from the one passed in: (1, 2) comes
    // back as (2, 4).
    engine::Ray2D Flat(const engine::Ray2D& r) const { return {r.origin * 2.0f, r.direction}; }
    // Each overload returns its own word, so the result shows which one was chosen.
    std::string WhatRay(const engine::Ray&) { return "ray"; }
    std::string WhatBounds(const engine::Bounds&) { return "bounds"; }
    std::string WhatVector(engine::Vector3) { return "vector"; }
};

// Gives each test an engine, a runtime and one Caster, reachable as the script global caster and
// as a C++ pointer. Only Caster is registered, because rays, bounds and vectors are available in
// the runtime without it. Run executes a chunk, One takes its first result and ErrorOf returns the
// error text.
class GeometryValues : public ::testing::Test {
protected:
    void SetUp() override {
        runtime.RegisterClass<Caster>();
        object = engine::SceneObject::Create("caster");
        caster = object->AddComponent<Caster>();
        // Script and C++ now reach the same object, so a value written on one side can be checked
        // on the other.
        runtime.SetGlobal("caster", caster);
    }

    std::vector<ScriptValue> Run(std::string_view code) { return runtime.DoString(code, "test"); }
    // A chunk that returns nothing makes at() throw, so a forgotten return fails the test.
    ScriptValue One(std::string_view code) { return Run(code).at(0); }
    std::string ErrorOf(std::string_view code) { return snippets::ErrorOf(runtime, code); }

    engine::Engine engine;
    ScriptRuntime runtime;
    // The fixture holds these as plain pointers and does not delete them.
    engine::SceneObject* object = nullptr;
    Caster* caster = nullptr;
};

TEST_F(GeometryValues, RaysKeepAUnitDirectionAndGivePointsAlongIt) {
    // Each case is a complete chunk returning one boolean. Directions are scaled to length 1: (0,
    // 0, 10) becomes (0, 0, 1), so the point at distance 2 from (1, 2, 3) is (1, 2, 5). Likewise
    // (3, 4, 0) has length 5 and becomes (0.6, 0.8, 0), and in 2D (0, -4) becomes (0, -1), which
    // takes (1, 1) to (1, -2) at distance 3.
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
    // The global b spans -1 to 1 on each axis and is shared by the cases below. Cases that change
    // a box build their own local c, so the order of the cases does not matter.
    Run("b = Engine.Bounds(Engine.Vector3(0, 0, 0), Engine.Vector3(2, 2, 2))");
    // Faces belong to the box: (1, 1, 1) is contained, and a box spanning x 1 to 3 intersects by
    // touching. ClosestPoint clamps each axis, so (3, 0.5, -4) gives (1, 0.5, -1); from (3, 0, 0)
    // the gap is 2, squared 4. Encapsulating x = 5 moves only that face, so the centre becomes (-1
    // + 5) / 2 = 2. A default box is a point at the origin and stays inside when another box is
    // encapsulated, hence the minimum y of 0. Expand adds to the full size: 2 everywhere, then 2
    // more on y, gives (2, 4, 2).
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
    // The function returns the call directly, which passes on both results, the hit and the
    // distance.
    Run("box = Engine.Bounds(Engine.Vector3.zero, Engine.Vector3(2, 2, 2)) "
        "function cast(ox, oy, oz, dx, dy, dz) "
        "  return box:IntersectRay(Engine.Ray(Engine.Vector3(ox, oy, oz), Engine.Vector3(dx, dy, dz))) end");
    // The box faces lie at -1 and 1. From z = -5 the near face is 4 away, while at y = 2 the ray
    // passes above the box. From z = 5 the box is behind the ray, which is a miss with distance 0.
    // A ray starting inside at z = 0.5 does hit, and its distance is measured to the entry face
    // behind it: -1 - 0.5 = -1.5.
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
        // Stops here if a value is missing, because both are indexed next.
        ASSERT_EQ(r.size(), 2u);
        EXPECT_EQ(r[0].AsBool(), c.hit);
        EXPECT_NEAR(r[1].AsNumber(), c.distance, 1e-5);
    }
}

TEST_F(GeometryValues, WrongArgumentsNameTheOperation) {
    Run("b = Engine.Bounds() r = Engine.Ray()");
    // The texts are searched for within the message, so they may be fragments of it. Arguments are
    // checked from the left, so Engine.Ray(1, 2) reports only the first. The object before a colon
    // is not counted as an argument; when a dot call passes the wrong object there, the message
    // says "bad self" instead.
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
        // The chunk runs a second time only when the check fails, to print the actual message.
        EXPECT_NE(ErrorOf(c.code).find(c.message), std::string::npos) << ErrorOf(c.code);
    }
}

TEST_F(GeometryValues, HostOperationsAndFieldsTakeAndGiveThem) {
    EXPECT_TRUE(One("return caster.area == Engine.Bounds(Engine.Vector3.zero, Engine.Vector3(2, 2, 2))").AsBool());
    // The assignment goes through to the C++ member. The new box spans -1 to 3 on x, 0 to 4 on y
    // and 1 to 5 on z, and the Hits call further down relies on it.
    Run("caster.area = Engine.Bounds(Engine.Vector3(1, 2, 3), Engine.Vector3(4, 4, 4))");
    EXPECT_TRUE(caster->area == engine::Bounds({1, 2, 3}, {4, 4, 4}));

    // The direction (0, 0, 5) reaches the host already scaled to length 1.
    Run("caster.aim = Engine.Ray(Engine.Vector3(0, 1, 0), Engine.Vector3(0, 0, 5))");
    EXPECT_TRUE(caster->aim.origin == engine::Vector3(0, 1, 0));
    EXPECT_TRUE(caster->aim.direction == engine::Vector3::forward);
    EXPECT_TRUE(One("local r = caster:Forward(Engine.Vector3(1, 1, 1)) return r.origin == Engine.Vector3.one"
                    " and r.direction == Engine.Vector3.forward")
                    .AsBool());
    EXPECT_TRUE(One("local r = caster:Flat(Engine.Ray2D(Engine.Vector2(1, 2), Engine.Vector2.up))"
                    " return r.origin == Engine.Vector2(2, 4) and r.direction == Engine.Vector2.up")
                    .AsBool());
    // The rays start at (1, 2, -5), in line with the box assigned above. The two forward rays
    // enter it at z = 1 and the backward one leads away, so the count is 2. With the initial box,
    // whose top is at y = 1, none would hit.
    EXPECT_EQ(One("local o = Engine.Vector3(1, 2, -5) return caster:Hits({Engine.Ray(o, Engine.Vector3.forward),"
                  " Engine.Ray(o, Engine.Vector3.back), Engine.Ray(o, Engine.Vector3.forward)})")
                  .AsInt(),
              2);

    // One call for each registered What, told apart by the argument's value type alone.
    const struct {
        const char* code;
        const char* result;
    } overloads[] = {
        {"return caster:What(Engine.Ray())", "ray"},
        {"return caster:What(Engine.Bounds())", "bounds"},
        {"return caster:What(Engine.Vector3.zero)", "vector"},
    };
    for (const auto& c : overloads) EXPECT_EQ(One(c.code).AsString(), c.result) << c.code;

    // Fields report a bad value and operations a bad argument, both with the full class name
    // including the namespace. In a list the offending element is named by its 1-based position,
    // so the 3 is element 2. With several overloads there is no single expected type, so the
    // message lists the types that were given.
    const struct {
        const char* code;
        const char* message;
    } errors[] = {
        {"caster.area = Engine.Ray()",
         "bad value for 'Tests.Geometry.Caster.area' (Engine.Bounds expected, got Engine.Ray)"},
        {"caster:Flat(Engine.Ray())",
         "bad argument #1 to 'Tests.Geometry.Caster.Flat' (Engine.Ray2D expected, got Engine.Ray)"},
        {"caster:Hits({Engine.Ray(), 3})",
         "bad argument #1 to 'Tests.Geometry.Caster.Hits' (list of Engine.Ray expected, got integer at element 2)"},
        {"caster:What(5)", "no overload of 'Tests.Geometry.Caster.What' takes (integer)"},
    };
    for (const auto& c : errors) EXPECT_NE(ErrorOf(c.code).find(c.message), std::string::npos) << ErrorOf(c.code);
}

}  // namespace

// The value types' members as the host API reference lists them: each field reads as its type, only the
// read-only ones refuse an assignment, and each operation is there.
TEST(ValueTypes, ListedMembersAreThere) {
    engine::Engine engine;
    ScriptRuntime runtime;
    // One expression per value type, which the loop pastes into its chunks. A type added to
    // ValueTypes needs an entry here under its listed name.
    const std::map<std::string_view, std::string> samples = {
        {"Engine.Vector2", "Engine.Vector2(3, 4)"},
        {"Engine.Vector3", "Engine.Vector3(1, 2, 2)"},
        {"Engine.Quaternion", "Engine.Quaternion.identity"},
        {"Engine.Color", "Engine.Color(1, 0.5, 0, 1)"},
        {"Engine.Ray", "Engine.Ray(Engine.Vector3.zero, Engine.Vector3.up)"},
        {"Engine.Ray2D", "Engine.Ray2D(Engine.Vector2.zero, Engine.Vector2.up)"},
        {"Engine.Bounds", "Engine.Bounds(Engine.Vector3.zero, Engine.Vector3.one)"},
    };
    // Equal counts, together with the lookup by name in the loop, keep the samples and the listed
    // types in step: at() throws for a type with no sample.
    ASSERT_EQ(engine::script::ValueTypes().size(), samples.size());
    for (const auto& type : engine::script::ValueTypes()) {
        SCOPED_TRACE(std::string(type.name));
        const std::string make = samples.at(type.name);
        for (const auto& f : type.fields) {
            SCOPED_TRACE(std::string(f.name));
            const std::string field = std::string(f.name);
            // A field that is not a number is itself a value such as a vector, so having an x
            // component shows that it was read properly.
            const std::string check = f.type == "number" ? "type(x) == 'number'" : "x.x ~= nil";
            EXPECT_TRUE(runtime.DoString("local v = " + make + " local x = v." + field + " return " + check, "t")
                            .at(0)
                            .AsBool());
            // The field is assigned its own value, so the type is right and a refusal can only
            // come from the field being read-only. pcall gives false on an error, and the
            // parentheses around it keep just that first result.
            const bool assigned =
                runtime
                    .DoString("local v = " + make + " return (pcall(function() v." + field + " = v." + field + " end))",
                              "t")
                    .at(0)
                    .AsBool();
            EXPECT_EQ(assigned, !f.readOnly);
        }
        // Operations are looked up on a value rather than on the type, as a script's method call
        // would do.
        for (std::string_view op : type.operations)
            EXPECT_TRUE(runtime.DoString("return type((" + make + ")." + std::string(op) + ") == 'function'", "t")
                            .at(0)
                            .AsBool())
                << op;
    }
}
