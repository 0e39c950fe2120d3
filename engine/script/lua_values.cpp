// Vectors, quaternions and colours as script values: Engine.Vector2, Engine.Vector3, Engine.Quaternion,
// Engine.Color. Each value is its own userdata (a property read gives a fresh copy, so changing a copy's
// components changes nothing else), with component access, arithmetic and the usual static operations.
#include <cmath>
#include <cstdio>

#include "engine/script/lua_core.h"

namespace engine::script::detail {

namespace {

using Kind = BoxKind;

// The four value kinds must be numbered consecutively in the order of the name list below, because
// the number less one indexes both that list and core.valueMetatables.
constexpr int Slot(Kind k) {
    return static_cast<int>(k) - 1;
}
// Sets how many of a box's floats count for a kind. The loops over components stop here, so the
// unused tail of a Vector2 or Vector3 is neither compared nor printed.
constexpr int Components(Kind k) {
    return k == Kind::Vector2 ? 2 : (k == Kind::Vector3 ? 3 : 4);
}
// The entries follow the order of the kinds, and each must keep its seven-character "Engine."
// prefix: MakeType skips exactly that many characters to get the field name.
const char* Name(Kind k) {
    static const char* const names[] = {"Engine.Vector2", "Engine.Vector3", "Engine.Quaternion", "Engine.Color"};
    return names[Slot(k)];
}
// Searches only as many letters as the kind has components, so 'y' gives 1 for a Vector2 while 'z'
// gives -1. Colours answer to r, g, b and a only; 'x' on a colour gives -1.
int ComponentIndex(Kind k, char c) {
    const char* letters = k == Kind::Color ? "rgba" : "xyzw";
    for (int i = 0; i < Components(k); ++i)
        if (letters[i] == c) return i;
    return -1;
}

Vector2 V2(const float* f) {
    return {f[0], f[1]};
}
Vector3 V3(const float* f) {
    return {f[0], f[1], f[2]};
}
Quaternion Q(const float* f) {
    return {f[0], f[1], f[2], f[3]};
}
Color C(const float* f) {
    return {f[0], f[1], f[2], f[3]};
}

// The Push overloads let templates and lambdas pick the script kind from the C++ type alone. Each
// hands PushVector four floats, with zeros for the components its type lacks.
void Push(lua_State* L, Core& core, Vector2 v) {
    const float f[4] = {v.x, v.y, 0, 0};
    PushVector(L, core, Kind::Vector2, f);
}
void Push(lua_State* L, Core& core, Vector3 v) {
    const float f[4] = {v.x, v.y, v.z, 0};
    PushVector(L, core, Kind::Vector3, f);
}
void Push(lua_State* L, Core& core, Quaternion v) {
    const float f[4] = {v.x, v.y, v.z, v.w};
    PushVector(L, core, Kind::Quaternion, f);
}
void Push(lua_State* L, Core& core, Color v) {
    const float f[4] = {v.r, v.g, v.b, v.a};
    PushVector(L, core, Kind::Color, f);
}

// Argument i (0-based) at stack slot i + 1.
const float* Arg(lua_State* L, Core& core, int i, Kind k) {
    // The kind must match exactly; a Vector2 is not widened to a Vector3. The result points into
    // the userdata's own memory, so it may be used only while that value is still reachable, for
    // example from its stack slot.
    if (ValueBox* v = TestValueBox(L, core, i + 1, k)) return v->f;
    throw ArgumentError(static_cast<size_t>(i), Name(k), TypeNameAt(L, core, i + 1));
}
float Num(lua_State* L, Core& core, int i) {
    // Tests the type itself because lua_tonumber would also convert numeric strings: "3" is
    // refused here. The double is then narrowed to float, so a component set to 0.1 reads back as
    // roughly 0.1000000015.
    if (lua_type(L, i + 1) != LUA_TNUMBER)
        throw ArgumentError(static_cast<size_t>(i), "number", TypeNameAt(L, core, i + 1));
    return static_cast<float>(lua_tonumber(L, i + 1));
}
float NumOr(lua_State* L, Core& core, int i, float fallback) {
    // Only nil or a missing argument selects the fallback. Anything else goes through Num, so a
    // wrong type still raises an error.
    return lua_isnoneornil(L, i + 1) ? fallback : Num(L, core, i);
}

Kind KindOf(lua_State* L) {
    // Works only in closures that MakeType creates with the kind as first upvalue. The arithmetic,
    // comparison and tostring functions are pushed without upvalues and must take the kind from
    // their operands.
    return static_cast<Kind>(lua_tointeger(L, lua_upvalueindex(1)));
}

// Lua calls an operator's metamethod when either operand has one, so in 2 * v the value sits in
// slot 2. Slot 1 wins if both hold values. With no value in either slot the result is null and
// *kind stays as the caller set it.
ValueBox* EitherBox(lua_State* L, const Core& core, Kind* kind) {
    for (int i = 1; i <= 2; ++i)
        if (BoxHeader* h = TestBox(L, core, i); h && h->kind >= Kind::Vector2 && h->kind <= Kind::Color) {
            *kind = h->kind;
            // The cast relies on the header lying at the very start of ValueBox.
            return reinterpret_cast<ValueBox*>(h);
        }
    return nullptr;
}

// ---- instances

int ValueIndex(lua_State* L, Core& core, ErrorContext& ctx) {
    // Resolves a key in a fixed order: single-letter component, computed property of the kind,
    // then the shared method table. A key that none of them knows raises an error instead of
    // giving nil, so misspelt names show up at once.
    const Kind k = KindOf(L);
    ctx.label = Name(k);
    const float* f = Arg(L, core, 0, k);
    // The type is tested first because lua_tolstring would turn a numeric key into a string in its
    // stack slot. Keys that are not strings skip the component and property checks and go to the
    // method table.
    if (lua_type(L, 2) == LUA_TSTRING) {
        size_t n = 0;
        const char* key = lua_tolstring(L, 2, &n);
        const std::string_view name(key, n);
        if (n == 1) {
            if (int c = ComponentIndex(k, key[0]); c >= 0) {
                lua_pushnumber(L, f[c]);
                return 1;
            }
        }
        if (k == Kind::Vector2 || k == Kind::Vector3) {
            // Both length properties share this one sum: for (3, 4) sqrMagnitude is 25 and
            // magnitude is its root, 5. Colours and quaternions have neither and go on to the
            // checks below.
            const float sq = k == Kind::Vector2 ? V2(f).sqrMagnitude() : V3(f).sqrMagnitude();
            if (name == "magnitude") return lua_pushnumber(L, std::sqrt(sq)), 1;
            if (name == "sqrMagnitude") return lua_pushnumber(L, sq), 1;
            if (name == "normalized") {
                if (k == Kind::Vector2)
                    Push(L, core, V2(f).normalized());
                else
                    Push(L, core, V3(f).normalized());
                return 1;
            }
        }
        if (k == Kind::Quaternion) {
            if (name == "eulerAngles") return Push(L, core, Q(f).eulerAngles()), 1;
            if (name == "normalized") return Push(L, core, Q(f).normalized()), 1;
        }
    }
    // lua_rawget replaces the copied key with the result, so the original key is still in slot 2
    // for the error message. Upvalue 2 is the method table that MakeType attached.
    lua_pushvalue(L, 2);
    if (lua_rawget(L, lua_upvalueindex(2)) != LUA_TNIL) return 1;
    lua_pop(L, 1);
    throw BridgeError(std::string(Name(k)) + " has no member '" + Tostring(L, 2) + "'");
}

int ValueNewIndex(lua_State* L, Core& core, ErrorContext& ctx) {
    // Writes into the userdata itself, so after a = v, setting a.x also changes v. Only components
    // can be assigned; computed properties such as magnitude end in the error below.
    const Kind k = KindOf(L);
    ctx.label = Name(k);
    ctx.kind = ErrorContext::Kind::PropertySet;
    auto* box = TestValueBox(L, core, 1, k);
    size_t n = 0;
    const char* key = lua_type(L, 2) == LUA_TSTRING ? lua_tolstring(L, 2, &n) : nullptr;
    // A key that is not a string leaves key null and a longer name fails the length test; both
    // give -1, as does a letter the kind lacks.
    const int c = key && n == 1 ? ComponentIndex(k, key[0]) : -1;
    if (!box || c < 0) throw BridgeError(std::string(Name(k)) + " has no component '" + Tostring(L, 2) + "'");
    // Index 2 is stack slot 3, where Lua passes the assigned value. Num throws before the store,
    // so a bad value leaves the component as it was.
    box->f[c] = Num(L, core, 2);
    return 0;
}

int ValueToString(lua_State* L, Core& core, ErrorContext&) {
    Kind k{};
    // __tostring receives the value in slot 1, so EitherBox finds it there and also supplies the
    // kind that selects the format.
    ValueBox* v = EitherBox(L, core, &k);
    // snprintf stops at 95 characters plus the terminator, so very large components give a
    // shortened text and not a write past the buffer.
    char text[96];
    if (Components(k) == 2)
        std::snprintf(text, sizeof text, "(%.2f, %.2f)", v->f[0], v->f[1]);
    else if (Components(k) == 3)
        std::snprintf(text, sizeof text, "(%.2f, %.2f, %.2f)", v->f[0], v->f[1], v->f[2]);
    else if (k == Kind::Color)
        std::snprintf(text, sizeof text, "RGBA(%.3f, %.3f, %.3f, %.3f)", v->f[0], v->f[1], v->f[2], v->f[3]);
    else
        std::snprintf(text, sizeof text, "(%.5f, %.5f, %.5f, %.5f)", v->f[0], v->f[1], v->f[2], v->f[3]);
    lua_pushstring(L, text);
    return 1;
}

int ValueEq(lua_State* L, Core& core, ErrorContext&) {
    // Takes the kind from the first operand and asks for the same kind in the second, so values of
    // different kinds are unequal and raise no error. The components are compared exactly, without
    // tolerance. Lua settles the comparison of a userdata with itself before calling __eq, so a
    // NaN component only makes two separate values differ.
    ValueBox* a = TestValueBox(L, core, 1, TestBox(L, core, 1) ? TestBox(L, core, 1)->kind : Kind::Object);
    ValueBox* b = a ? TestValueBox(L, core, 2, a->header.kind) : nullptr;
    bool equal = a && b;
    // Testing equal first keeps the loop from reading a or b when either is null.
    for (int i = 0; equal && i < Components(a->header.kind); ++i) equal = a->f[i] == b->f[i];
    lua_pushboolean(L, equal);
    return 1;
}

// a + b, a - b: same kind; componentwise.
template <int Sign>
int ValueAddSub(lua_State* L, Core& core, ErrorContext& ctx) {
    Kind k{};
    // The kind comes from the first operand that is a value, and both arguments must then have it:
    // Vector2 + Vector3 fails on the second argument, and v + 1 fails there too.
    if (!EitherBox(L, core, &k) || k == Kind::Quaternion)
        throw BridgeError("these values cannot be added or subtracted");
    ctx.label = Name(k);
    const float* a = Arg(L, core, 0, k);
    const float* b = Arg(L, core, 1, k);
    float r[4] = {0, 0, 0, 0};
    // Sign is 1 or -1, so one body serves both operators: for 5 - 2 it computes 5 + (-1 * 2) = 3.
    // Colour sums are not clamped here; 0.8 + 0.5 gives 1.3.
    for (int i = 0; i < Components(k); ++i) r[i] = a[i] + Sign * b[i];
    PushVector(L, core, k, r);
    return 1;
}

int ValueMul(lua_State* L, Core& core, ErrorContext& ctx) {
    Kind k{};
    // The kind found first decides which products are possible. A quaternion must stand on the
    // left: q * v rotates the vector, while v * q arrives here as a Vector3 and fails below
    // because its second operand is not a number.
    EitherBox(L, core, &k);
    ctx.label = Name(k);
    if (k == Kind::Quaternion) {
        const Quaternion q = Q(Arg(L, core, 0, Kind::Quaternion));
        // Stack slot 2 and argument index 1 are the same operand. The vector case is tested first,
        // so that any other right operand reaches the quaternion read and is reported as a type
        // error there.
        if (TestValueBox(L, core, 2, Kind::Vector3)) return Push(L, core, q * V3(Arg(L, core, 1, Kind::Vector3))), 1;
        return Push(L, core, q * Q(Arg(L, core, 1, Kind::Quaternion))), 1;
    }
    // Two colours multiply as colours. This must come before the scalar code, which would reject
    // the second colour as not being a number.
    if (k == Kind::Color && TestValueBox(L, core, 1, Kind::Color) && TestValueBox(L, core, 2, Kind::Color))
        return Push(L, core, C(Arg(L, core, 0, k)) * C(Arg(L, core, 1, k))), 1;
    // Lets the scalar stand on either side. For 2 * v, slot 1 is not a value, so the vector is
    // read from index 1 and the number from index 0. Two vectors fail in Num, so a componentwise
    // product has to go through Scale.
    const bool vectorFirst = TestValueBox(L, core, 1, k) != nullptr;
    const float* v = Arg(L, core, vectorFirst ? 0 : 1, k);
    const float s = Num(L, core, vectorFirst ? 1 : 0);
    float r[4] = {0, 0, 0, 0};
    for (int i = 0; i < Components(k); ++i) r[i] = v[i] * s;
    PushVector(L, core, k, r);
    return 1;
}

int ValueDiv(lua_State* L, Core& core, ErrorContext& ctx) {
    Kind k{};
    EitherBox(L, core, &k);
    ctx.label = Name(k);
    if (k == Kind::Quaternion) throw BridgeError("a quaternion cannot be divided");
    // The value must be on the left; 1 / v fails here because slot 1 holds a number. Dividing by
    // zero raises no Lua error: the components become infinite, or NaN where they were zero.
    const float* v = Arg(L, core, 0, k);
    const float s = Num(L, core, 1);
    float r[4] = {0, 0, 0, 0};
    for (int i = 0; i < Components(k); ++i) r[i] = v[i] / s;
    PushVector(L, core, k, r);
    return 1;
}

int ValueUnm(lua_State* L, Core& core, ErrorContext& ctx) {
    Kind k{};
    // Lua passes the operand of a unary operator twice, so slot 1 holds it. Negating a zero
    // component gives negative zero, which still equals 0 but prints as -0.00.
    EitherBox(L, core, &k);
    ctx.label = Name(k);
    const float* v = Arg(L, core, 0, k);
    float r[4] = {0, 0, 0, 0};
    for (int i = 0; i < Components(k); ++i) r[i] = -v[i];
    PushVector(L, core, k, r);
    return 1;
}

int ValueSet(lua_State* L, Core& core, ErrorContext& ctx) {  // v:Set(x, y, ...)
    // Changes the value in place, visible through each reference to it, and creates no new
    // userdata. Unlike the constructor it has no optional components: a colour needs all four
    // numbers.
    const Kind k = KindOf(L);
    ctx.label = Name(k);
    auto* box = TestValueBox(L, core, 1, k);
    if (!box) throw ArgumentError(0, Name(k), TypeNameAt(L, core, 1));
    // Slot 1 is the value itself, so component i is argument index i + 1, which puts x in stack
    // slot 2.
    for (int i = 0; i < Components(k); ++i) box->f[i] = Num(L, core, i + 1);
    return 0;
}

// ---- class tables

int ValueNew(lua_State* L, Core& core, ErrorContext& ctx) {  // Engine.Vector3(x, y, z) or .New(x, y, z)
    const Kind k = KindOf(L);
    ctx.label = Name(k);
    // Lua puts the called table before the arguments of __call. In Engine.Vector3(1, 2, 3) the
    // numbers therefore start at index 1, while in Engine.Vector3.New(1, 2, 3) they start at index
    // 0.
    const int first = lua_istable(L, 1) ? 1 : 0;  // called as the class table's __call
    // The initial values are also the fallbacks for optional components, so Color(1, 0, 0) gets
    // alpha 1.
    float f[4] = {0, 0, 0, k == Kind::Color ? 1.0f : 0.0f};
    for (int i = 0; i < Components(k); ++i) {
        // Only a colour's alpha and a Vector3's z may be left out or nil: Vector3(1, 2) gives (1,
        // 2, 0). A quaternion needs all four numbers, as there is no default for w.
        const bool optional = (k == Kind::Color && i == 3) || (k == Kind::Vector3 && i == 2);
        f[i] = optional ? NumOr(L, core, first + i, f[i]) : Num(L, core, first + i);
    }
    PushVector(L, core, k, f);
    return 1;
}

int ValueConstant(lua_State* L, Core& core, ErrorContext& ctx) {  // class __index: constants, fresh each time
    // Lua calls __index only when the class table has no such field, so New and the static
    // operations never come through here. Building a new userdata per read means that a script
    // writing to Engine.Vector3.zero.x changes a temporary, not the constant.
    const Kind k = KindOf(L);
    ctx.label = Name(k);
    const std::string name = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : Tostring(L, 2);
    // A generic lambda so that each table carries its own value type, which in turn selects the
    // matching Push overload. On a match the value is already on the stack when it returns true.
    auto pick = [&](auto table) -> bool {
        for (auto& [n, v] : table)
            if (name == n) return Push(L, core, v), true;
        return false;
    };
    bool found = false;
    switch (k) {
        case Kind::Vector2:
            found = pick(std::initializer_list<std::pair<const char*, Vector2>>{{"zero", Vector2::zero},
                                                                                {"one", Vector2::one},
                                                                                {"up", Vector2::up},
                                                                                {"down", Vector2::down},
                                                                                {"left", Vector2::left},
                                                                                {"right", Vector2::right}});
            break;
        case Kind::Vector3:
            found = pick(std::initializer_list<std::pair<const char*, Vector3>>{{"zero", Vector3::zero},
                                                                                {"one", Vector3::one},
                                                                                {"up", Vector3::up},
                                                                                {"down", Vector3::down},
                                                                                {"left", Vector3::left},
                                                                                {"right", Vector3::right},
                                                                                {"forward", Vector3::forward},
                                                                                {"back", Vector3::back}});
            break;
        case Kind::Quaternion:
            found = pick(std::initializer_list<std::pair<const char*, Quaternion>>{{"identity", Quaternion::identity}});
            break;
        // Stands for Color, the one remaining kind that MakeType binds to this function. Both
        // spellings of gray are accepted.
        default:
            found = pick(std::initializer_list<std::pair<const char*, Color>>{{"white", Color::white},
                                                                              {"black", Color::black},
                                                                              {"red", Color::red},
                                                                              {"green", Color::green},
                                                                              {"blue", Color::blue},
                                                                              {"clear", Color::clear},
                                                                              {"yellow", Color::yellow},
                                                                              {"cyan", Color::cyan},
                                                                              {"magenta", Color::magenta},
                                                                              {"gray", Color::gray},
                                                                              {"grey", Color::grey}});
    }
    if (!found) throw BridgeError(std::string(Name(k)) + " has no static member '" + name + "'");
    return 1;
}

// Static operations, one template per shape of arguments.
template <class V>
V Read(lua_State* L, Core& core, int i);
// The Read specialisations map a C++ parameter type to its stack reader. The general template has
// no body, so a wrapper used with Static may take only these five types, by value; a reference
// parameter would find no reader.
template <>
Vector2 Read<Vector2>(lua_State* L, Core& core, int i) {
    return V2(Arg(L, core, i, Kind::Vector2));
}
template <>
Vector3 Read<Vector3>(lua_State* L, Core& core, int i) {
    return V3(Arg(L, core, i, Kind::Vector3));
}
template <>
Quaternion Read<Quaternion>(lua_State* L, Core& core, int i) {
    return Q(Arg(L, core, i, Kind::Quaternion));
}
template <>
Color Read<Color>(lua_State* L, Core& core, int i) {
    return C(Arg(L, core, i, Kind::Color));
}
template <>
float Read<float>(lua_State* L, Core& core, int i) {
    return Num(L, core, i);
}

// This plain overload is preferred over the template below for float results, which become Lua
// numbers; other results go through Push and become userdata.
void PushResult(lua_State* L, Core&, float v) {
    lua_pushnumber(L, v);
}
template <class V>
void PushResult(lua_State* L, Core& core, V v) {
    Push(L, core, v);
}

// Pairs each parameter type with its position. For Lerp2 this expands to Lerp2(Read<Vector2>(0),
// Read<Vector2>(1), Read<float>(2)). C++ does not fix the order in which these reads run, so with
// several wrong arguments any of them may be the one reported. Arguments beyond the parameter list
// are not looked at.
template <auto Fn, class R, class... A, size_t... I>
int CallStatic(lua_State* L, Core& core, std::index_sequence<I...>) {
    PushResult(L, core, Fn(Read<A>(L, core, static_cast<int>(I))...));
    return 1;
}
template <class Sig, auto Fn>
struct Static;
// Splits a signature into result and parameter types for CallStatic. Each pair of signature and
// function gives a distinct Run, an ordinary function whose address can be a template argument of
// Entry, so no upvalue is needed to tell the operations apart.
template <class R, class... A, auto Fn>
struct Static<R(A...), Fn> {
    static int Run(lua_State* L, Core& core, ErrorContext& ctx) {
        ctx.label = "static operation";
        return CallStatic<Fn, R, A...>(L, core, std::index_sequence_for<A...>{});
    }
};

// These small wrappers give each operation one exact function with by-value parameters. That lets
// it serve as a template argument and matches the types Read supports, however the class itself
// declares or overloads the operation.
float Dot2(Vector2 a, Vector2 b) {
    return Vector2::Dot(a, b);
}
float Distance2(Vector2 a, Vector2 b) {
    return Vector2::Distance(a, b);
}
Vector2 Lerp2(Vector2 a, Vector2 b, float t) {
    return Vector2::Lerp(a, b, t);
}
Vector2 LerpUnclamped2(Vector2 a, Vector2 b, float t) {
    return Vector2::LerpUnclamped(a, b, t);
}
Vector2 MoveTowards2(Vector2 a, Vector2 b, float d) {
    return Vector2::MoveTowards(a, b, d);
}
Vector2 Min2(Vector2 a, Vector2 b) {
    return Vector2::Min(a, b);
}
Vector2 Max2(Vector2 a, Vector2 b) {
    return Vector2::Max(a, b);
}
Vector2 Scale2(Vector2 a, Vector2 b) {
    return Vector2::Scale(a, b);
}
float Angle2(Vector2 a, Vector2 b) {
    return Vector2::Angle(a, b);
}

float Dot3(Vector3 a, Vector3 b) {
    return Vector3::Dot(a, b);
}
Vector3 Cross3(Vector3 a, Vector3 b) {
    return Vector3::Cross(a, b);
}
float Distance3(Vector3 a, Vector3 b) {
    return Vector3::Distance(a, b);
}
Vector3 Lerp3(Vector3 a, Vector3 b, float t) {
    return Vector3::Lerp(a, b, t);
}
Vector3 LerpUnclamped3(Vector3 a, Vector3 b, float t) {
    return Vector3::LerpUnclamped(a, b, t);
}
Vector3 MoveTowards3(Vector3 a, Vector3 b, float d) {
    return Vector3::MoveTowards(a, b, d);
}
Vector3 Min3(Vector3 a, Vector3 b) {
    return Vector3::Min(a, b);
}
Vector3 Max3(Vector3 a, Vector3 b) {
    return Vector3::Max(a, b);
}
Vector3 Scale3(Vector3 a, Vector3 b) {
    return Vector3::Scale(a, b);
}
float Angle3(Vector3 a, Vector3 b) {
    return Vector3::Angle(a, b);
}
Vector3 Project3(Vector3 a, Vector3 b) {
    return Vector3::Project(a, b);
}
Vector3 ProjectOnPlane3(Vector3 a, Vector3 b) {
    return Vector3::ProjectOnPlane(a, b);
}

// The angle comes first and the axis second, and scripts must pass them in this order because
// Static reads arguments by position.
Quaternion AngleAxisQ(float a, Vector3 axis) {
    return Quaternion::AngleAxis(a, axis);
}
// Exposes only the one-argument form. A script that passes a second vector gets no error, but that
// vector has no effect.
Quaternion LookRotationQ(Vector3 f) {
    return Quaternion::LookRotation(f);
}
Quaternion FromToRotationQ(Vector3 a, Vector3 b) {
    return Quaternion::FromToRotation(a, b);
}
Quaternion InverseQ(Quaternion q) {
    return Quaternion::Inverse(q);
}
Quaternion SlerpQ(Quaternion a, Quaternion b, float t) {
    return Quaternion::Slerp(a, b, t);
}
Quaternion LerpQ(Quaternion a, Quaternion b, float t) {
    return Quaternion::Lerp(a, b, t);
}
float AngleQ(Quaternion a, Quaternion b) {
    return Quaternion::Angle(a, b);
}
float DotQ(Quaternion a, Quaternion b) {
    return Quaternion::Dot(a, b);
}
Quaternion RotateTowardsQ(Quaternion a, Quaternion b, float d) {
    return Quaternion::RotateTowards(a, b, d);
}

Color LerpC(Color a, Color b, float t) {
    return Color::Lerp(a, b, t);
}
Color LerpUnclampedC(Color a, Color b, float t) {
    return Color::LerpUnclamped(a, b, t);
}

// Quaternion.Euler also takes three numbers.
int EulerAny(lua_State* L, Core& core, ErrorContext& ctx) {
    ctx.label = "Engine.Quaternion.Euler";
    // Static handles a single argument shape, so this one is written by hand. The first argument
    // decides: a number makes the other two numbers mandatory, so Euler(90) fails on the second;
    // anything else must be a Vector3.
    if (lua_type(L, 1) == LUA_TNUMBER)
        return Push(L, core, Quaternion::Euler(Num(L, core, 0), Num(L, core, 1), Num(L, core, 2))), 1;
    return Push(L, core, Quaternion::Euler(Read<Vector3>(L, core, 0))), 1;
}

// One entry of a class table. lua_setfield makes Lua's own copy of the name, so the pointer has to
// last only for the MakeType call.
struct Named {
    const char* name;
    lua_CFunction fn;
};

void MakeType(lua_State* L, Core& core, Kind k, std::initializer_list<Named> statics) {
    // methods of instances
    lua_createtable(L, 0, 2);
    // Absolute indices are kept for the tables, since the pushes that follow would shift relative
    // ones.
    const int methods = lua_gettop(L);
    lua_pushinteger(L, static_cast<lua_Integer>(k));
    lua_pushcclosure(L, &Entry<ValueSet>, 1);
    lua_setfield(L, methods, "Set");

    lua_createtable(L, 0, 10);
    const int mt = lua_gettop(L);
    lua_pushinteger(L, static_cast<lua_Integer>(k));
    // The upvalue order is a contract: the kind is first, where KindOf reads it, and the method
    // table second, where ValueIndex looks up names. The closure also keeps the method table alive
    // after it leaves the stack.
    lua_pushvalue(L, methods);
    lua_pushcclosure(L, &Entry<ValueIndex>, 2);
    lua_setfield(L, mt, "__index");
    lua_pushinteger(L, static_cast<lua_Integer>(k));
    lua_pushcclosure(L, &Entry<ValueNewIndex>, 1);
    lua_setfield(L, mt, "__newindex");
    const std::pair<const char*, lua_CFunction> ops[] = {{"__tostring", &Entry<ValueToString>},
                                                         {"__eq", &Entry<ValueEq>},
                                                         {"__add", &Entry<ValueAddSub<1>>},
                                                         {"__sub", &Entry<ValueAddSub<-1>>},
                                                         {"__mul", &Entry<ValueMul>},
                                                         {"__div", &Entry<ValueDiv>},
                                                         {"__unm", &Entry<ValueUnm>}};
    for (auto& [name, fn] : ops) {
        lua_pushcfunction(L, fn);
        lua_setfield(L, mt, name);
    }
    lua_pushstring(L, Name(k));
    lua_setfield(L, mt, "__name");
    // Scripts that call getmetatable on a value get this string and not the metatable, which all
    // values of the kind share.
    lua_pushliteral(L, "value");
    lua_setfield(L, mt, "__metatable");
    // luaL_ref pops the metatable and anchors it in the registry, so it is not collected while no
    // value exists. Only the method table is then left to pop.
    core.valueMetatables[Slot(k)] = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pop(L, 1);  // methods

    // class table
    lua_createtable(L, 0, static_cast<int>(statics.size()) + 1);
    const int table = lua_gettop(L);
    lua_pushinteger(L, static_cast<lua_Integer>(k));
    lua_pushcclosure(L, &Entry<ValueNew>, 1);
    lua_setfield(L, table, "New");
    // The operations are raw fields of the class table, so a static with the same name as a
    // constant would hide that constant.
    for (const Named& s : statics) {
        lua_pushcfunction(L, s.fn);
        lua_setfield(L, table, s.name);
    }
    // The class table gets a metatable of its own, separate from that of the instances: __call
    // makes the class callable as a constructor and __index supplies the constants.
    lua_createtable(L, 0, 2);
    lua_pushinteger(L, static_cast<lua_Integer>(k));
    lua_pushcclosure(L, &Entry<ValueNew>, 1);
    lua_setfield(L, -2, "__call");
    lua_pushinteger(L, static_cast<lua_Integer>(k));
    lua_pushcclosure(L, &Entry<ValueConstant>, 1);
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, table);
    PushNamespace(L, "Engine");
    lua_pushvalue(L, table);
    lua_setfield(L, -2, Name(k) + 7);  // after "Engine."
    // Removes the namespace table and the class table, leaving the stack as MakeType found it.
    lua_pop(L, 2);
}

}  // namespace

// To add an operation, write a wrapper with by-value parameters and list it here with its exact
// signature. The aliases only shorten those signatures. The four calls are independent, as each
// fills its own metatable slot and its own field of Engine.
void OpenValueTypes(lua_State* L, Core& core) {
    using F2 = float(Vector2, Vector2);
    using V2V2 = Vector2(Vector2, Vector2);
    using V2L = Vector2(Vector2, Vector2, float);
    MakeType(L, core, Kind::Vector2,
             {{"Dot", &Entry<Static<F2, Dot2>::Run>},
              {"Distance", &Entry<Static<F2, Distance2>::Run>},
              {"Angle", &Entry<Static<F2, Angle2>::Run>},
              {"Lerp", &Entry<Static<V2L, Lerp2>::Run>},
              {"LerpUnclamped", &Entry<Static<V2L, LerpUnclamped2>::Run>},
              {"MoveTowards", &Entry<Static<V2L, MoveTowards2>::Run>},
              {"Min", &Entry<Static<V2V2, Min2>::Run>},
              {"Max", &Entry<Static<V2V2, Max2>::Run>},
              {"Scale", &Entry<Static<V2V2, Scale2>::Run>}});
    using F3 = float(Vector3, Vector3);
    using V3V3 = Vector3(Vector3, Vector3);
    using V3L = Vector3(Vector3, Vector3, float);
    MakeType(L, core, Kind::Vector3,
             {{"Dot", &Entry<Static<F3, Dot3>::Run>},
              {"Cross", &Entry<Static<V3V3, Cross3>::Run>},
              {"Distance", &Entry<Static<F3, Distance3>::Run>},
              {"Angle", &Entry<Static<F3, Angle3>::Run>},
              {"Lerp", &Entry<Static<V3L, Lerp3>::Run>},
              {"LerpUnclamped", &Entry<Static<V3L, LerpUnclamped3>::Run>},
              {"MoveTowards", &Entry<Static<V3L, MoveTowards3>::Run>},
              {"Min", &Entry<Static<V3V3, Min3>::Run>},
              {"Max", &Entry<Static<V3V3, Max3>::Run>},
              {"Scale", &Entry<Static<V3V3, Scale3>::Run>},
              {"Project", &Entry<Static<V3V3, Project3>::Run>},
              {"ProjectOnPlane", &Entry<Static<V3V3, ProjectOnPlane3>::Run>}});
    using QQL = Quaternion(Quaternion, Quaternion, float);
    using FQQ = float(Quaternion, Quaternion);
    // Euler goes straight to its handwritten function because it accepts two argument shapes; the
    // other operations use Static.
    MakeType(L, core, Kind::Quaternion,
             {{"Euler", &Entry<EulerAny>},
              {"AngleAxis", &Entry<Static<Quaternion(float, Vector3), AngleAxisQ>::Run>},
              {"LookRotation", &Entry<Static<Quaternion(Vector3), LookRotationQ>::Run>},
              {"FromToRotation", &Entry<Static<Quaternion(Vector3, Vector3), FromToRotationQ>::Run>},
              {"Inverse", &Entry<Static<Quaternion(Quaternion), InverseQ>::Run>},
              {"Slerp", &Entry<Static<QQL, SlerpQ>::Run>},
              {"Lerp", &Entry<Static<QQL, LerpQ>::Run>},
              {"RotateTowards", &Entry<Static<QQL, RotateTowardsQ>::Run>},
              {"Angle", &Entry<Static<FQQ, AngleQ>::Run>},
              {"Dot", &Entry<Static<FQQ, DotQ>::Run>}});
    using CCL = Color(Color, Color, float);
    MakeType(L, core, Kind::Color,
             {{"Lerp", &Entry<Static<CCL, LerpC>::Run>}, {"LerpUnclamped", &Entry<Static<CCL, LerpUnclampedC>::Run>}});
}

}  // namespace engine::script::detail
