// Rays and boxes as script values: Engine.Ray, Engine.Ray2D, Engine.Bounds.
//   local ray = Engine.Ray(origin, direction)      ray.origin  ray.direction  ray:GetPoint(d)
//   local b = Engine.Bounds(center, size)          b.center b.size b.extents b.min b.max
//   b:Contains(p)  b:Encapsulate(p or bounds)  b:Expand(amount or Vector3)  b:Intersects(other)
//   local hit, distance = b:IntersectRay(ray)      b:ClosestPoint(p)  b:SqrDistance(p)  b:SetMinMax(lo, hi)
// Like the vectors, each value is its own userdata and a field read gives a fresh vector: changing
// `ray.origin.x` changes a copy, so scripts assign the whole field to change the ray.
#include <cstdio>
#include <string>
#include <utility>

#include "engine/script/lua_core.h"

namespace engine::script::detail {

// Gives scripts three value types, each a userdata of plain floats tagged with its kind. MakeType
// builds a method table, a metatable and a callable class table per kind and keeps the metatable's
// registry reference in core.geometryMetatables; NewBox reads it there, so OpenGeometry must run
// before a value is pushed. Bindings copy the floats into the engine type, work on that copy, and
// push a fresh value or store the copy back. Argument checks throw before anything is stored, so a
// refused call leaves the box as it was.
const char* GeometryName(BoxKind kind) {
    // Each name must start with "Engine.": MakeType skips those 7 characters to get the key in the
    // namespace, and FieldLabel uses the length of the whole name to find the field part.
    switch (kind) {
        case BoxKind::Ray:
            return "Engine.Ray";
        case BoxKind::Ray2D:
            return "Engine.Ray2D";
        default:
            return "Engine.Bounds";
    }
}

// Object means "no geometry kind". Test for it before passing the result on: GeometryName would
// answer "Engine.Bounds" for it, and Slot has no entry for it.
BoxKind GeometryKind(ValueKind kind) {
    switch (kind) {
        case ValueKind::Ray:
            return BoxKind::Ray;
        case ValueKind::Ray2D:
            return BoxKind::Ray2D;
        case ValueKind::Bounds:
            return BoxKind::Bounds;
        default:
            return BoxKind::Object;
    }
}

int GeometryFloats(BoxKind kind) {
    // Two Vector2 make 4 floats, two Vector3 make 6.
    return kind == BoxKind::Ray2D ? 4 : 6;
}

namespace {

using Kind = BoxKind;

constexpr int Slot(Kind k) {
    // Ray gets 0, so it must stay the lowest of the geometry kinds in the enum; a kind below it
    // would give a negative index.
    return static_cast<int>(k) - static_cast<int>(Kind::Ray);
}

GeometryBox* TestGeometry(lua_State* L, const Core& core, int index, Kind kind) {
    BoxHeader* h = TestBox(L, core, index);
    // The cast relies on the header being the first member of GeometryBox. The kind has to match
    // too, so a ray is not read as a Bounds.
    return h && h->kind == kind ? reinterpret_cast<GeometryBox*>(h) : nullptr;
}

GeometryBox* NewBox(lua_State* L, Core& core, Kind kind) {
    void* memory = lua_newuserdatauv(L, sizeof(GeometryBox), 0);
    // All six floats are zeroed although a Ray2D fills only four: GeometryEq compares six, so the
    // last two must be the same in every Ray2D. The metatable has no __gc, so the box must not
    // gain a member that needs a destructor.
    auto* box = new (memory) GeometryBox{{core.magic, kind}, {0, 0, 0, 0, 0, 0}};
    lua_rawgeti(L, LUA_REGISTRYINDEX, core.geometryMetatables[Slot(kind)]);
    lua_setmetatable(L, -2);
    return box;
}

}  // namespace

// Copies the floats as they are, with no constructor or SetDirection in between. `f` needs 4
// readable floats for a Ray2D and 6 for the others, in the order the Store calls below use.
void PushGeometry(lua_State* L, Core& core, BoxKind kind, const float* f) {
    float* to = NewBox(L, core, kind)->f;
    for (int i = 0; i < GeometryFloats(kind); ++i) to[i] = f[i];
}

namespace {

Vector3 V3(const float* f) {
    return {f[0], f[1], f[2]};
}
Vector2 V2(const float* f) {
    return {f[0], f[1]};
}
void Store(float* f, Vector3 v) {
    f[0] = v.x, f[1] = v.y, f[2] = v.z;
}
void Store(float* f, Vector2 v) {
    f[0] = v.x, f[1] = v.y;
}

// The boxes keep what the engine types keep, so a value read back is the value stored.
Ray ToRay(const float* f) {
    Ray r;
    r.origin = V3(f);
    // Assigned straight to the member and not through SetDirection, so the stored numbers are
    // taken over unchanged.
    r.direction = V3(f + 3);
    return r;
}
Ray2D ToRay2D(const float* f) {
    Ray2D r;
    r.origin = V2(f);
    r.direction = V2(f + 2);
    return r;
}
Bounds ToBounds(const float* f) {
    Bounds b;
    b.center = V3(f);
    // The box holds half sizes, while the constructor used in GeometryNew takes the full size, so
    // the members are set one by one here.
    b.extents = V3(f + 3);
    return b;
}
void Push(lua_State* L, Core& core, const Ray& r) {
    float* f = NewBox(L, core, Kind::Ray)->f;
    Store(f, r.origin);
    Store(f + 3, r.direction);
}
void Push(lua_State* L, Core& core, const Ray2D& r) {
    float* f = NewBox(L, core, Kind::Ray2D)->f;
    Store(f, r.origin);
    Store(f + 2, r.direction);
}
void Push(lua_State* L, Core& core, const Bounds& b) {
    float* f = NewBox(L, core, Kind::Bounds)->f;
    Store(f, b.center);
    Store(f + 3, b.extents);
}
void Push(lua_State* L, Core& core, Vector3 v) {
    // PushVector is handed four floats for either vector type; the unused ones are 0.
    const float f[4] = {v.x, v.y, v.z, 0};
    PushVector(L, core, Kind::Vector3, f);
}
void Push(lua_State* L, Core& core, Vector2 v) {
    const float f[4] = {v.x, v.y, 0, 0};
    PushVector(L, core, Kind::Vector2, f);
}

// Arguments by error index: with ErrorContext::Kind::Extension index 0 is the self and 1 the first argument.
float* Self(lua_State* L, Core& core, Kind kind) {
    if (GeometryBox* box = TestGeometry(L, core, 1, kind)) return box->f;
    throw ArgumentError(0, GeometryName(kind), TypeNameAt(L, core, 1));
}
// `slot` is the place on the Lua stack, `index` the number for the error text. They differ: a
// constructor called through its class table reads its first vector at slot 2 and reports it as
// index 0.
Vector3 Vec3At(lua_State* L, Core& core, int slot, size_t index) {
    if (ValueBox* v = TestValueBox(L, core, slot, Kind::Vector3)) return V3(v->f);
    throw ArgumentError(index, "Engine.Vector3", TypeNameAt(L, core, slot));
}
Vector2 Vec2At(lua_State* L, Core& core, int slot, size_t index) {
    if (ValueBox* v = TestValueBox(L, core, slot, Kind::Vector2)) return V2(v->f);
    throw ArgumentError(index, "Engine.Vector2", TypeNameAt(L, core, slot));
}
float NumAt(lua_State* L, Core& core, int slot, size_t index) {
    // Tests the type itself, since lua_isnumber would also accept a string such as "5".
    if (lua_type(L, slot) != LUA_TNUMBER) throw ArgumentError(index, "number", TypeNameAt(L, core, slot));
    return static_cast<float>(lua_tonumber(L, slot));
}

// Works only in closures that MakeType gave the kind as first upvalue. The methods are registered
// without upvalues and name their kind themselves.
Kind KindOf(lua_State* L) {
    return static_cast<Kind>(lua_tointeger(L, lua_upvalueindex(1)));
}

std::string_view KeyAt(lua_State* L, int slot) {
    // Any other key gives an empty view, which matches no field. Converting it instead would
    // change a number key in place on the stack. The view points into Lua's string and is valid
    // while that string stays in its slot.
    if (lua_type(L, slot) != LUA_TSTRING) return {};
    size_t n = 0;
    const char* s = lua_tolstring(L, slot, &n);
    return {s, n};
}

// ---- fields

bool ReadField(lua_State* L, Core& core, Kind k, const float* f, std::string_view name) {
    if (k == Kind::Ray2D) {
        if (name == "origin") return Push(L, core, V2(f)), true;
        if (name == "direction") return Push(L, core, V2(f + 2)), true;
        return false;
    }
    if (k == Kind::Ray) {
        if (name == "origin") return Push(L, core, V3(f)), true;
        if (name == "direction") return Push(L, core, V3(f + 3)), true;
        return false;
    }
    const Bounds b = ToBounds(f);
    if (name == "center") return Push(L, core, b.center), true;
    if (name == "extents") return Push(L, core, b.extents), true;
    if (name == "size") return Push(L, core, b.size()), true;
    if (name == "min") return Push(L, core, b.min()), true;
    if (name == "max") return Push(L, core, b.max()), true;
    return false;
}

// Writes the value at slot 3; false when the name is no field of the kind.
bool WriteField(lua_State* L, Core& core, Kind k, float* f, std::string_view name) {
    if (k == Kind::Ray2D) {
        // Changes a copy and stores it only at the end, so a value of the wrong type throws before
        // the box is touched. A new direction goes through SetDirection, so the engine type's own
        // handling applies to it.
        Ray2D r = ToRay2D(f);
        if (name == "origin")
            r.origin = Vec2At(L, core, 3, 0);
        else if (name == "direction")
            r.SetDirection(Vec2At(L, core, 3, 0));
        else
            return false;
        Store(f, r.origin);
        Store(f + 2, r.direction);
        return true;
    }
    if (k == Kind::Ray) {
        Ray r = ToRay(f);
        if (name == "origin")
            r.origin = Vec3At(L, core, 3, 0);
        else if (name == "direction")
            r.SetDirection(Vec3At(L, core, 3, 0));
        else
            return false;
        Store(f, r.origin);
        Store(f + 3, r.direction);
        return true;
    }
    // Each branch ends in center and extents, the only things stored. A size is halved on the way:
    // (2, 4, 6) becomes extents (1, 2, 3).
    Bounds b = ToBounds(f);
    if (name == "center")
        b.center = Vec3At(L, core, 3, 0);
    else if (name == "extents")
        b.extents = Vec3At(L, core, 3, 0);
    else if (name == "size")
        b.extents = Vec3At(L, core, 3, 0) * 0.5f;
    else if (name == "min")  // moving one corner keeps the other where it is
        b.SetMinMax(Vec3At(L, core, 3, 0), b.max());
    else if (name == "max")
        b.SetMinMax(b.min(), Vec3At(L, core, 3, 0));
    else
        return false;
    Store(f, b.center);
    Store(f + 3, b.extents);
    return true;
}

int GeometryIndex(lua_State* L, Core& core, ErrorContext& ctx) {
    const Kind k = KindOf(L);
    // Set before Self can throw, so that the error names the type.
    ctx.label = GeometryName(k);
    const float* f = Self(L, core, k);
    if (ReadField(L, core, k, f, KeyAt(L, 2))) return 1;
    lua_pushvalue(L, 2);
    // Upvalue 2 is the method table. The raw read swaps the key for the value found, which leaves
    // one result on the stack, or a nil that is popped before the error.
    if (lua_rawget(L, lua_upvalueindex(2)) != LUA_TNIL) return 1;
    lua_pop(L, 1);
    throw BridgeError(std::string(GeometryName(k)) + " has no member '" + Tostring(L, 2) + "'");
}

// The error label of a field: static text, since the error is reported after this call's frames are gone.
const char* FieldLabel(Kind k, std::string_view name) {
    static const std::pair<Kind, const char*> labels[] = {
        {Kind::Ray, "Engine.Ray.origin"},       {Kind::Ray, "Engine.Ray.direction"},
        {Kind::Ray2D, "Engine.Ray2D.origin"},   {Kind::Ray2D, "Engine.Ray2D.direction"},
        {Kind::Bounds, "Engine.Bounds.center"}, {Kind::Bounds, "Engine.Bounds.extents"},
        {Kind::Bounds, "Engine.Bounds.size"},   {Kind::Bounds, "Engine.Bounds.min"},
        {Kind::Bounds, "Engine.Bounds.max"},
    };
    const std::string_view type = GeometryName(k);
    for (auto& [kind, label] : labels) {
        const std::string_view text = label;
        // For "Engine.Ray" the field starts after 10 characters and a dot, so `substr(11)` of
        // "Engine.Ray.origin" is "origin". A name with no entry falls through to the plain type
        // name, so a new field needs a line here as well as in ReadField and WriteField.
        if (kind == k && text.substr(type.size() + 1) == name) return label;
    }
    return GeometryName(k);
}

int GeometryNewIndex(lua_State* L, Core& core, ErrorContext& ctx) {
    const Kind k = KindOf(L);
    ctx.label = FieldLabel(k, KeyAt(L, 2));
    // With this kind ArgumentText prints "bad value for" and the label, and leaves out the index 0
    // that WriteField passes.
    ctx.kind = ErrorContext::Kind::PropertySet;
    float* f = Self(L, core, k);
    if (!WriteField(L, core, k, f, KeyAt(L, 2)))
        throw BridgeError(std::string(GeometryName(k)) + " has no field '" + Tostring(L, 2) + "'");
    return 0;
}

int GeometryToString(lua_State* L, Core& core, ErrorContext&) {
    BoxHeader* h = TestBox(L, core, 1);
    const float* f = reinterpret_cast<GeometryBox*>(h)->f;
    // Six very large floats can need more than 160 characters, as %.2f writes out each digit.
    // snprintf then cuts the text and still ends it with the zero byte that lua_pushstring needs.
    char text[160];
    if (h->kind == Kind::Ray2D)
        std::snprintf(text, sizeof text, "Origin: (%.2f, %.2f), Dir: (%.2f, %.2f)", f[0], f[1], f[2], f[3]);
    else
        std::snprintf(text, sizeof text, "%s: (%.2f, %.2f, %.2f), %s: (%.2f, %.2f, %.2f)",
                      h->kind == Kind::Ray ? "Origin" : "Center", f[0], f[1], f[2],
                      h->kind == Kind::Ray ? "Dir" : "Extents", f[3], f[4], f[5]);
    lua_pushstring(L, text);
    return 1;
}

int GeometryEq(lua_State* L, Core& core, ErrorContext&) {
    BoxHeader* a = TestBox(L, core, 1);
    BoxHeader* b = TestBox(L, core, 2);
    // Lua may call this with another sort of userdata on either side, so both are tested;
    // different kinds are unequal, not an error.
    bool equal = a && b && a->kind == b->kind;
    const float* fa = equal ? reinterpret_cast<GeometryBox*>(a)->f : nullptr;
    const float* fb = equal ? reinterpret_cast<GeometryBox*>(b)->f : nullptr;
    // Compares exactly, with no tolerance. Six floats also work for a Ray2D, whose last two stay 0
    // from NewBox.
    for (int i = 0; equal && i < 6; ++i) equal = fa[i] == fb[i];
    lua_pushboolean(L, equal);
    return 1;
}

// ---- constructors: Engine.Ray(origin, direction), Engine.Ray2D(origin, direction), Engine.Bounds(center,
// size); with no arguments, the engine type's default.

int GeometryNew(lua_State* L, Core& core, ErrorContext& ctx) {
    const Kind k = KindOf(L);
    ctx.label = GeometryName(k);
    // `Engine.Ray(o, d)` arrives with the class table in slot 1 and its arguments from slot 2;
    // `Engine.Ray.New(o, d)` starts at slot 1. Vectors are userdata, so none is mistaken for the
    // table.
    const int first = lua_istable(L, 1) ? 2 : 1;  // called as the class table's __call
    // Only a call with no arguments at all gets the default: `Engine.Ray()` has 1 value and
    // `first` is 2. `Engine.Ray(nil)` has 2 and fails on the nil.
    const bool none = lua_gettop(L) < first;
    // Read in order, so the first bad argument is the one reported.
    if (k == Kind::Ray2D) {
        if (none) return Push(L, core, Ray2D()), 1;
        // Held in a local because C++ does not fix the order in which the arguments of one call
        // are evaluated.
        const Vector2 origin = Vec2At(L, core, first, 0);
        return Push(L, core, Ray2D(origin, Vec2At(L, core, first + 1, 1))), 1;
    }
    if (none) return k == Kind::Ray ? Push(L, core, Ray()) : Push(L, core, Bounds()), 1;
    const Vector3 a = Vec3At(L, core, first, 0);
    const Vector3 b = Vec3At(L, core, first + 1, 1);
    if (k == Kind::Ray)
        Push(L, core, Ray(a, b));
    else
        Push(L, core, Bounds(a, b));
    return 1;
}

// Lua consults __index only for a key the class table lacks, so `New` never comes here, and a
// misspelt name raises an error where a plain table would give nil.
int GeometryStatic(lua_State* L, Core&, ErrorContext& ctx) {
    const Kind k = KindOf(L);
    ctx.label = GeometryName(k);
    throw BridgeError(std::string(GeometryName(k)) + " has no static member '" + Tostring(L, 2) + "'");
}

// ---- methods

int RayGetPoint(lua_State* L, Core& core, ErrorContext& ctx) {
    ctx.label = "Engine.Ray.GetPoint";
    ctx.kind = ErrorContext::Kind::Extension;
    // `ray.GetPoint(5)` with a dot puts 5 in slot 1, so Self throws index 0 and the script reads
    // "bad self to 'Engine.Ray.GetPoint'".
    const Ray r = ToRay(Self(L, core, Kind::Ray));
    Push(L, core, r.GetPoint(NumAt(L, core, 2, 1)));
    return 1;
}

int Ray2DGetPoint(lua_State* L, Core& core, ErrorContext& ctx) {
    ctx.label = "Engine.Ray2D.GetPoint";
    ctx.kind = ErrorContext::Kind::Extension;
    const Ray2D r = ToRay2D(Self(L, core, Kind::Ray2D));
    Push(L, core, r.GetPoint(NumAt(L, core, 2, 1)));
    return 1;
}

// Bounds methods share their opening: the label, the self and its box.
struct BoundsCall {
    float* f;
    Bounds b;
    BoundsCall(lua_State* L, Core& core, ErrorContext& ctx, std::string_view label) {
        // Label and kind come before Self, which may throw and needs both for its text. The label
        // has to outlive the call, so pass a string literal.
        ctx.label = label;
        ctx.kind = ErrorContext::Kind::Extension;
        f = Self(L, core, Kind::Bounds);
        b = ToBounds(f);
    }
    void Save() const {
        Store(f, b.center);
        Store(f + 3, b.extents);
    }
};

int BoundsContains(lua_State* L, Core& core, ErrorContext& ctx) {
    BoundsCall c(L, core, ctx, "Engine.Bounds.Contains");
    lua_pushboolean(L, c.b.Contains(Vec3At(L, core, 2, 1)));
    return 1;
}

int BoundsEncapsulate(lua_State* L, Core& core, ErrorContext& ctx) {
    BoundsCall c(L, core, ctx, "Engine.Bounds.Encapsulate");
    // The tests return null on a mismatch and do not throw, so both forms can be tried before one
    // error names the two accepted types.
    if (GeometryBox* other = TestGeometry(L, core, 2, Kind::Bounds))
        c.b.Encapsulate(ToBounds(other->f));
    else if (TestValueBox(L, core, 2, Kind::Vector3))
        c.b.Encapsulate(Vec3At(L, core, 2, 1));
    else
        throw ArgumentError(1, "Engine.Vector3 or Engine.Bounds", TypeNameAt(L, core, 2));
    c.Save();
    return 0;
}

int BoundsExpand(lua_State* L, Core& core, ErrorContext& ctx) {
    BoundsCall c(L, core, ctx, "Engine.Bounds.Expand");
    // Checked by exact type, so the string "2" is refused and not taken as an amount.
    if (lua_type(L, 2) == LUA_TNUMBER)
        c.b.Expand(NumAt(L, core, 2, 1));
    else if (TestValueBox(L, core, 2, Kind::Vector3))
        c.b.Expand(Vec3At(L, core, 2, 1));
    else
        throw ArgumentError(1, "number or Engine.Vector3", TypeNameAt(L, core, 2));
    c.Save();
    return 0;
}

int BoundsIntersects(lua_State* L, Core& core, ErrorContext& ctx) {
    BoundsCall c(L, core, ctx, "Engine.Bounds.Intersects");
    GeometryBox* other = TestGeometry(L, core, 2, Kind::Bounds);
    if (!other) throw ArgumentError(1, "Engine.Bounds", TypeNameAt(L, core, 2));
    lua_pushboolean(L, c.b.Intersects(ToBounds(other->f)));
    return 1;
}

int BoundsIntersectRay(lua_State* L, Core& core, ErrorContext& ctx) {  // --> hit, distance (0 on a miss)
    BoundsCall c(L, core, ctx, "Engine.Bounds.IntersectRay");
    GeometryBox* ray = TestGeometry(L, core, 2, Kind::Ray);
    if (!ray) throw ArgumentError(1, "Engine.Ray", TypeNameAt(L, core, 2));
    const RayHit hit = c.b.IntersectRay(ToRay(ray->f));
    // The push order is the order the script receives: hit first, then distance. The returned
    // count has to match the two pushes.
    lua_pushboolean(L, hit.hit);
    lua_pushnumber(L, hit.distance);
    return 2;
}

int BoundsClosestPoint(lua_State* L, Core& core, ErrorContext& ctx) {
    BoundsCall c(L, core, ctx, "Engine.Bounds.ClosestPoint");
    Push(L, core, c.b.ClosestPoint(Vec3At(L, core, 2, 1)));
    return 1;
}

int BoundsSqrDistance(lua_State* L, Core& core, ErrorContext& ctx) {
    BoundsCall c(L, core, ctx, "Engine.Bounds.SqrDistance");
    lua_pushnumber(L, c.b.SqrDistance(Vec3At(L, core, 2, 1)));
    return 1;
}

int BoundsSetMinMax(lua_State* L, Core& core, ErrorContext& ctx) {
    BoundsCall c(L, core, ctx, "Engine.Bounds.SetMinMax");
    // Read into a local first, so that of two bad arguments the first is reported.
    const Vector3 min = Vec3At(L, core, 2, 1);
    c.b.SetMinMax(min, Vec3At(L, core, 3, 2));
    c.Save();
    return 0;
}

// MakeType registers `fn` as it stands, so it must already be wrapped in Entry; a bare binding
// would let its exceptions run into Lua.
struct Named {
    const char* name;
    lua_CFunction fn;
};

// Leaves the stack as it found it: each table it creates is popped, or moved into the registry,
// the namespace or an upvalue.
void MakeType(lua_State* L, Core& core, Kind k, std::initializer_list<Named> methods) {
    lua_createtable(L, 0, static_cast<int>(methods.size()));
    // Kept as an absolute index, because the pushes that follow shift the negative ones.
    const int table = lua_gettop(L);
    for (const Named& m : methods) {
        lua_pushcfunction(L, m.fn);
        lua_setfield(L, table, m.name);
    }

    lua_createtable(L, 0, 6);
    const int mt = lua_gettop(L);
    // The push order fixes the upvalue numbers: the kind becomes 1, where KindOf looks, and the
    // method table 2, where GeometryIndex looks.
    lua_pushinteger(L, static_cast<lua_Integer>(k));
    lua_pushvalue(L, table);
    lua_pushcclosure(L, &Entry<GeometryIndex>, 2);
    lua_setfield(L, mt, "__index");
    lua_pushinteger(L, static_cast<lua_Integer>(k));
    lua_pushcclosure(L, &Entry<GeometryNewIndex>, 1);
    lua_setfield(L, mt, "__newindex");
    lua_pushcfunction(L, &Entry<GeometryToString>);
    lua_setfield(L, mt, "__tostring");
    lua_pushcfunction(L, &Entry<GeometryEq>);
    lua_setfield(L, mt, "__eq");
    lua_pushstring(L, GeometryName(k));
    lua_setfield(L, mt, "__name");
    // With this field set, getmetatable returns the string "value" to a script and not the
    // metatable itself.
    lua_pushliteral(L, "value");
    lua_setfield(L, mt, "__metatable");
    // luaL_ref pops the metatable and keeps it alive in the registry under the number stored here.
    core.geometryMetatables[Slot(k)] = luaL_ref(L, LUA_REGISTRYINDEX);
    // The method table lives on as an upvalue of __index.
    lua_pop(L, 1);  // methods

    // class table: New, and a __call and __index that make and refuse
    lua_createtable(L, 0, 1);
    const int cls = lua_gettop(L);
    lua_pushinteger(L, static_cast<lua_Integer>(k));
    lua_pushcclosure(L, &Entry<GeometryNew>, 1);
    lua_setfield(L, cls, "New");
    lua_createtable(L, 0, 2);
    lua_pushinteger(L, static_cast<lua_Integer>(k));
    lua_pushcclosure(L, &Entry<GeometryNew>, 1);
    lua_setfield(L, -2, "__call");
    lua_pushinteger(L, static_cast<lua_Integer>(k));
    lua_pushcclosure(L, &Entry<GeometryStatic>, 1);
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, cls);
    PushNamespace(L, "Engine");
    lua_pushvalue(L, cls);
    // "Engine.Ray2D" + 7 is "Ray2D", still zero-terminated because it is the tail of the same
    // literal.
    lua_setfield(L, -2, GeometryName(k) + 7);  // after "Engine."
    lua_pop(L, 2);
}

}  // namespace

// Meant to run once per state: a second run would overwrite the registry references without
// releasing them, and values made earlier would keep the old metatables.
void OpenGeometry(lua_State* L, Core& core) {
    MakeType(L, core, Kind::Ray, {{"GetPoint", &Entry<RayGetPoint>}});
    MakeType(L, core, Kind::Ray2D, {{"GetPoint", &Entry<Ray2DGetPoint>}});
    MakeType(L, core, Kind::Bounds,
             {{"Contains", &Entry<BoundsContains>},
              {"Encapsulate", &Entry<BoundsEncapsulate>},
              {"Expand", &Entry<BoundsExpand>},
              {"Intersects", &Entry<BoundsIntersects>},
              {"IntersectRay", &Entry<BoundsIntersectRay>},
              {"ClosestPoint", &Entry<BoundsClosestPoint>},
              {"SqrDistance", &Entry<BoundsSqrDistance>},
              {"SetMinMax", &Entry<BoundsSetMinMax>}});
}

}  // namespace engine::script::detail
