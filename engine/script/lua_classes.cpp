// Class bindings: the metatables made from class descriptions, overload choice, members and statics,
// namespace tables, extension methods, and opening the bridge on a new state.
#include <map>

#include "engine/core/component.h"
#include "engine/script/lua_core.h"

namespace engine::script::detail {

// ---- class bindings -----------------------------------------------------------------------------------

namespace {

// Pops the value. The key goes on top and is then slid beneath the value, the order lua_rawset
// wants. Since that push shifts the stack, `table` must be an absolute index; callers with the
// table just below the value pass lua_gettop(L) - 1.
void RawSet(lua_State* L, int table, std::string_view key) {  // value on top
    lua_pushlstring(L, key.data(), key.size());
    lua_insert(L, -2);
    lua_rawset(L, table);
}

// Repeats the self check step by step so that each failure gets its own message: no host object at
// all, an object of another class, or a destroyed one. The hint about ':' appears only in the
// first case, which is what a call such as obj.Move(5) produces, where 5 lands in the place of
// self.
HostBox& LiveSelf(lua_State* L, Core& core, const ClassBinding& owner, std::string_view label) {
    HostBox* box = TestHostBox(L, core, 1);
    if (!box || !box->binding->IsA(owner)) {
        std::string got = TypeNameAt(L, core, 1);
        throw BridgeError("bad self to '" + std::string(label) + "' (" + owner.name + " expected, got " + got +
                          (box ? ")" : "; call it with ':')"));
    }
    if (!box->Alive()) throw BridgeError("'" + std::string(label) + "' used on a destroyed " + owner.name);
    return *box;
}

// How well the script value at `slot` fits a parameter: higher is better, negative does not fit.
int Fit(lua_State* L, const Core& core, int slot, const ParameterInfo& p) {
    // "Any value" takes whatever comes, but below every parameter that asks for the value's own type.
    if (p.shape == ParamShape::ScriptValue) return 0;
    const int type = lua_type(L, slot);
    // An untyped value parameter takes nil, booleans, numbers, strings and userdata, but no table,
    // function or thread. It scores 0, so a typed parameter that fits is preferred.
    if (p.shape == ParamShape::Value && p.kind == ValueKind::None)
        return type == LUA_TTABLE || type == LUA_TFUNCTION || type == LUA_TTHREAD ? -1 : 0;
    switch (type) {
        // nil fits only the parameters that can stand for "nothing", and all of them score the
        // same 1. Overloads that differ only in such a parameter therefore tie on nil, and Pick
        // keeps the earlier candidate.
        case LUA_TNONE:
        case LUA_TNIL:
            switch (p.shape) {
                case ParamShape::Object:
                case ParamShape::Asset:
                case ParamShape::Function:
                case ParamShape::String:
                case ParamShape::Operation:
                case ParamShape::RoutineHandle:
                case ParamShape::ScriptTable:
                case ParamShape::ScriptFunction:
                    return 1;
                default:
                    return -1;
            }
        case LUA_TBOOLEAN:
            return p.shape == ParamShape::Bool ? 3 : -1;
        // An exact match scores 3, an integer given to a float parameter 2, and a float given to
        // an integer parameter 1, if it has no fraction. So 2 prefers an int overload (3 against
        // 2), 2.0 prefers a float overload (3 against 1), and 2.5 does not fit an int at all.
        case LUA_TNUMBER: {
            const bool integer = lua_isinteger(L, slot);
            const bool wantsInt =
                p.shape == ParamShape::Int ||
                (p.shape == ParamShape::Value && (p.kind == ValueKind::Int || p.kind == ValueKind::Enum));
            const bool wantsFloat =
                p.shape == ParamShape::Float || (p.shape == ParamShape::Value && p.kind == ValueKind::Float);
            if (integer) return wantsInt ? 3 : (wantsFloat ? 2 : -1);
            if (wantsFloat) return 3;
            if (wantsInt) {
                int ok = 0;
                lua_tointegerx(L, slot, &ok);
                return ok ? 1 : -1;
            }
            return -1;
        }
        case LUA_TSTRING:
            return p.shape == ParamShape::String ? 3 : -1;
        case LUA_TTABLE:
            if (p.shape == ParamShape::ScriptTable) return 3;
            // Decided by type alone, without looking at the contents: a sequence and a map
            // overload tie on the same table, and a parameter that takes the raw script table
            // beats both.
            return p.shape == ParamShape::Sequence || p.shape == ParamShape::Map ? 2 : -1;
        case LUA_TFUNCTION:
            return p.shape == ParamShape::Function || p.shape == ParamShape::ScriptFunction ? 3 : -1;
        case LUA_TUSERDATA: {
            BoxHeader* h = TestBox(L, core, slot);
            if (!h) return -1;
            switch (h->kind) {
                case BoxKind::Object: {
                    auto* box = reinterpret_cast<HostBox*>(h);
                    if (p.shape == ParamShape::Operation) return dynamic_cast<AsyncOperation*>(box->object) ? 2 : -1;
                    if (p.shape != ParamShape::Object && p.shape != ParamShape::Asset) return -1;
                    // A destroyed object ranks like nil. It is answered before acceptsObject,
                    // which would otherwise be handed an object that is gone.
                    if (!box->Alive()) return 1;
                    return !p.acceptsObject || p.acceptsObject(box->object) ? 3 : -1;
                }
                case BoxKind::Vector2:
                    return p.kind == ValueKind::Vector2 ? 3 : -1;
                case BoxKind::Vector3:
                    return p.kind == ValueKind::Vector3 ? 3 : -1;
                case BoxKind::Quaternion:
                    return p.kind == ValueKind::Quaternion ? 3 : -1;
                case BoxKind::Color:
                    return p.kind == ValueKind::Color ? 3 : -1;
                case BoxKind::Ray:
                case BoxKind::Ray2D:
                case BoxKind::Bounds:
                    return p.shape == ParamShape::Value && GeometryKind(p.kind) == h->kind ? 3 : -1;
                case BoxKind::Routine:
                    return p.shape == ParamShape::RoutineHandle ? 3 : -1;
                case BoxKind::Operation:
                    return p.shape == ParamShape::Operation ? 3 : -1;
                default:
                    return -1;
            }
        }
        default:
            return -1;
    }
}

// Chooses the overload with the highest sum of Fit scores for the `count` arguments starting at
// stack index `first`. For the arguments (1, 2), an (int, float) overload gets 3 + 2 = 5 and beats
// (float, float) with 2 + 2 = 4. A lone candidate is returned without looking at the arguments,
// neither their number nor their types.
const MethodInfo& Pick(lua_State* L, const Core& core, const MethodBinding& m, int first, int count) {
    if (m.candidates.size() == 1) return *m.candidates.front();
    const MethodInfo* best = nullptr;
    int bestScore = -1;
    for (const MethodInfo* c : m.candidates) {
        const size_t n = static_cast<size_t>(count);
        // Trailing arguments may be left off down to minArity; the ones left off add nothing to
        // the score.
        if (n < c->minArity || n > c->arity) continue;
        int score = 0;
        for (size_t i = 0; i < n && score >= 0; ++i) {
            const int fit = Fit(L, core, first + static_cast<int>(i), c->parameters[i]);
            // One argument that does not fit rules the candidate out: the score becomes -1 and the
            // loop condition stops there, so good matches elsewhere cannot make up for it.
            score = fit < 0 ? -1 : score + fit;
        }
        // Strictly greater, so the earlier candidate wins a tie. AddMethods lists a class's own
        // overloads before the inherited ones, and this is what lets a derived class's method hide
        // a base method with the same parameters. A call without arguments scores 0, which still
        // beats the starting -1.
        if (score > bestScore) {
            best = c;
            bestScore = score;
        }
    }
    if (best) return *best;
    std::string types;
    for (int i = 0; i < count; ++i) types += (i ? ", " : "") + TypeNameAt(L, core, first + i);
    throw BridgeError("no overload of '" + m.label + "' takes (" + types + ")");
}

// Runs for obj:Method(...): stack index 1 is self, the arguments start at 2, and upvalue 1 is the
// MethodBinding that AddMethods put there.
int InstanceCall(lua_State* L, Core& core, ErrorContext& ctx) {
    const auto* m = static_cast<const MethodBinding*>(lua_touserdata(L, lua_upvalueindex(1)));
    ctx.label = m->label;
    ctx.kind = ErrorContext::Kind::Call;
    HostBox* self = TestHostBox(L, core, 1);
    // A script can take a method from one object and call it with anything as self, so the class
    // is checked on each call and not only when the method is looked up. LiveSelf is entered only
    // when one of these tests has failed, to throw the matching message.
    if (!self || !self->binding->IsA(*m->owner) || !self->Alive()) self = &LiveSelf(L, core, *m->owner, m->label);
    const int count = ctx.top - 1;
    // The common case of a single overload skips the scoring; Pick would return the same method.
    const MethodInfo& method = m->candidates.size() == 1 ? *m->candidates.front() : Pick(L, core, *m, 2, count);
    StackReader reader(L, core, 2, count);
    StackWriter writer(L, core, LUA_MINSTACK);
    method.call(self->object, reader, writer);
    return writer.Count();
}

// Serves static operations and extension methods alike. Here stack index 1 is an ordinary
// argument: for an extension method it is the object before the ':', which becomes the first
// parameter of the static host function. That is why the host call gets a null object.
int StaticCall(lua_State* L, Core& core, ErrorContext& ctx) {
    const auto* m = static_cast<const MethodBinding*>(lua_touserdata(L, lua_upvalueindex(1)));
    ctx.label = m->label;
    ctx.kind = m->extension ? ErrorContext::Kind::Extension : ErrorContext::Kind::Call;
    const int count = lua_gettop(L);
    // Only tests that some host object was passed; its class is not compared with the owner here.
    // With several candidates, Fit goes on to match the object against the first parameter.
    if (m->extension && !TestHostBox(L, core, 1))
        throw BridgeError("bad self to '" + m->label + "' (" + m->owner->name + " expected, got " +
                          TypeNameAt(L, core, 1) + "; call it with ':')");
    const MethodInfo& method = Pick(L, core, *m, 1, count);
    StackReader reader(L, core, 1, count);
    StackWriter writer(L, core, LUA_MINSTACK);
    method.call(nullptr, reader, writer);
    return writer.Count();
}

// The class binding a metamethod closure carries as upvalue `upvalue` (read only on the way to an error).
const ClassBinding& BindingAt(lua_State* L, int upvalue) {
    return *static_cast<const ClassBinding*>(lua_touserdata(L, lua_upvalueindex(upvalue)));
}

// A key can be of any type. Only real strings are read directly: lua_tostring would turn a number
// on the stack into a string in place, and it returns null for a table or boolean.
std::string KeyText(lua_State* L, int index) {
    return lua_type(L, index) == LUA_TSTRING ? std::string(lua_tostring(L, index)) : Tostring(L, index);
}

// The box whose member is being read: the object itself at 1, or (OwnMetatable) the object's own metatable
// there, with the box key as upvalue 3 (the box is gone from it once the object was collected).
template <bool OwnMetatable>
HostBox* IndexedBox(lua_State* L, const Core& core) {
    if constexpr (!OwnMetatable) {
        return TestHostBox(L, core, 1);
    } else {
        lua_pushvalue(L, lua_upvalueindex(3));
        lua_rawget(L, 1);
        auto* box = static_cast<HostBox*>(lua_touserdata(L, -1));
        lua_pop(L, 1);
        return box;
    }
}

// [object or its own metatable, key, what the members table holds for key]
template <bool OwnMetatable>
int IndexMember(lua_State* L, Core& core, ErrorContext& ctx) {
    // The members table holds closures and light userdata only: a userdata pointer means a member.
    const auto* member = static_cast<const MemberBinding*>(lua_touserdata(L, 3));
    // lua_touserdata gives null for the nil that a missing key leaves, so this one test catches
    // unknown names of every key type.
    if (!member) throw BridgeError(BindingAt(L, 2).name + " has no member '" + KeyText(L, 2) + "'");
    ctx.label = member->label;
    HostBox* box = IndexedBox<OwnMetatable>(L, core);
    if (!box || !box->Alive())
        throw BridgeError("'" + member->label + "' read on a destroyed " + BindingAt(L, 2).name);
    if (!member->read) throw BridgeError("'" + member->label + "' is write-only");
    StackWriter writer(L, core, LUA_MINSTACK - 1);  // one slot taken: the member
    (*member->read)(box->object, writer);
    return writer.Count();
}

// The method path stays out of Guard: one raw lookup, as a plain method table would cost.
int Index(lua_State* L) {
    // The value looked up stays on the stack at index 3. If it is a method, it is the result; if
    // not, it becomes the third argument IndexMember expects. IndexMember runs in this same C
    // frame and so sees the same upvalues.
    lua_pushvalue(L, 2);
    if (lua_rawget(L, lua_upvalueindex(1)) == LUA_TFUNCTION) return 1;
    return Entry<IndexMember<false>>(L);
}

// [own metatable of the object, key]: a name the object has not looked up before, or a field or property.
// A method is remembered in the object's metatable; names starting with "__" never are, as they would
// become metamethods there.
int IndexMiss(lua_State* L) {
    lua_pushvalue(L, 2);
    if (lua_rawget(L, lua_upvalueindex(1)) != LUA_TFUNCTION) return Entry<IndexMember<true>>(L);
    size_t n = 0;
    const char* key = lua_tolstring(L, 2, &n);  // the members table has string keys only
    // lua_rawset takes the copies of key and method and leaves the original method on top as the
    // result. From then on the metatable itself answers that name for this object, without a call
    // to this function. Fields and properties never get here, so each read of them goes through
    // IndexMember.
    if (n < 2 || key[0] != '_' || key[1] != '_') {
        lua_pushvalue(L, 2);
        lua_pushvalue(L, 3);
        lua_rawset(L, 1);
    }
    return 1;
}

// Called with [object, key, value]. The type of the members table entry decides: a function is a
// method and cannot be assigned, light userdata is a field or property, and anything else is an
// unknown name. Scripts therefore cannot add fields of their own to a host object by assignment.
int NewIndex(lua_State* L, Core& core, ErrorContext& ctx) {
    lua_pushvalue(L, 2);
    const int type = lua_rawget(L, lua_upvalueindex(1));
    if (type == LUA_TFUNCTION)
        throw BridgeError("cannot assign to the operation '" + BindingAt(L, 2).name + "." + KeyText(L, 2) + "'");
    if (type != LUA_TLIGHTUSERDATA)
        throw BridgeError(BindingAt(L, 2).name + " has no member '" + KeyText(L, 2) + "'");
    const auto* member = static_cast<const MemberBinding*>(lua_touserdata(L, -1));
    // Popping the member leaves the new value at index 3, where the reader below takes it as its
    // single argument, number 0. The pointer stays good because the binding owns the
    // MemberBinding, not the Lua stack.
    lua_pop(L, 1);
    ctx.label = member->label;
    ctx.kind = ErrorContext::Kind::PropertySet;
    HostBox* box = TestHostBox(L, core, 1);
    if (!box || !box->Alive())
        throw BridgeError("'" + member->label + "' set on a destroyed " + BindingAt(L, 2).name);
    if (!member->write) throw BridgeError("'" + member->label + "' is read-only");
    StackReader reader(L, core, 3, 1);
    (*member->write)(box->object, reader, 0);
    return 0;
}

// Lua calls this only for keys the class table itself does not hold. Static methods and
// enumerations are stored there raw, so only static properties and unknown names arrive here.
int StaticIndex(lua_State* L, Core& core, ErrorContext& ctx) {
    const auto* binding = static_cast<const ClassBinding*>(lua_touserdata(L, lua_upvalueindex(2)));
    lua_pushvalue(L, 2);
    if (lua_rawget(L, lua_upvalueindex(1)) != LUA_TLIGHTUSERDATA)
        throw BridgeError(binding->name + " has no static member '" + KeyText(L, 2) + "'");
    const auto* member = static_cast<const MemberBinding*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    ctx.label = member->label;
    if (!member->read) throw BridgeError("'" + member->label + "' is write-only");
    StackWriter writer(L, core);
    (*member->read)(nullptr, writer);
    return writer.Count();
}

int StaticNewIndex(lua_State* L, Core& core, ErrorContext& ctx) {
    const auto* binding = static_cast<const ClassBinding*>(lua_touserdata(L, lua_upvalueindex(2)));
    lua_pushvalue(L, 2);
    if (lua_rawget(L, lua_upvalueindex(1)) != LUA_TLIGHTUSERDATA)
        throw BridgeError(binding->name + " has no static member '" + KeyText(L, 2) + "'");
    const auto* member = static_cast<const MemberBinding*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    ctx.label = member->label;
    ctx.kind = ErrorContext::Kind::PropertySet;
    if (!member->write) throw BridgeError("'" + member->label + "' is read-only");
    StackReader reader(L, core, 3, 1);
    (*member->write)(nullptr, reader, 0);
    return 0;
}

// Uses the binding's name, which does not depend on the host object being alive. The destroyed
// case is tested first, so the asset name or instance id is read for a live object only; a
// destroyed one reads like "Engine.SceneObject (destroyed)".
int HostToString(lua_State* L, Core& core, ErrorContext&) {
    HostBox* box = TestHostBox(L, core, 1);
    if (!box) {
        lua_pushliteral(L, "host object");
        return 1;
    }
    std::string text = box->binding->name;
    if (!box->Alive())
        text += " (destroyed)";
    else if (box->asset)
        text += ": " + box->asset->Name();
    else
        text += ": " + std::to_string(box->instanceId);
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

int ClassToString(lua_State* L, Core&, ErrorContext&) {
    const auto* binding = static_cast<const ClassBinding*>(lua_touserdata(L, lua_upvalueindex(1)));
    std::string text = "class " + binding->name;
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

}  // namespace

int HostGc(lua_State* L) {
    auto* box = TestHostBox(L, CoreOf(L), 1);
    if (box) {
        // Reset rather than destroy: a finalizer elsewhere may still resurrect this userdata.
        if (box->binding->objectMeta != LUA_NOREF && lua_getmetatable(L, 1)) {
            // Removes the box from the object's own metatable, which can outlive the object.
            // IndexedBox then finds nil there, and IndexMember reports a destroyed object instead
            // of following a stale pointer. A binding without objectMeta has one metatable shared
            // by its objects and no such entry.
            PushBoxKey(L);
            lua_pushnil(L);
            lua_rawset(L, -3);
            lua_pop(L, 1);
        }
        box->alive.Reset();
        box->asset.reset();
        box->object = nullptr;
    }
    return 0;
}

namespace {

// The method form, obj:IsNull(). It must answer for destroyed objects, so it does not go through
// InstanceCall, which would throw for them. Anything that is not a host object counts as null
// here.
int IsNullMember(lua_State* L) {
    HostBox* box = TestHostBox(L, CoreOf(L), 1);
    lua_pushboolean(L, !box || !box->Alive());
    return 1;
}

// The function form, Engine.IsNull(value), which also takes nil. Unlike the method form it gives
// false for other script values: nil and a destroyed object are null, 5 and "text" are not.
int IsNull(lua_State* L) {
    if (lua_isnoneornil(L, 1)) {
        lua_pushboolean(L, 1);
        return 1;
    }
    HostBox* box = TestHostBox(L, CoreOf(L), 1);
    lua_pushboolean(L, box && !box->Alive());
    return 1;
}

// luaL_ref pops the value it stores, so callers that still need the table push a copy first.
int NewRef(lua_State* L) {
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

// The instance metatable of a binding whose members table is at `members`. With `ownMetatables` it is the
// template every object's own metatable is copied from (see PushOwnMetatable), and has no __index.
void MakeMetatable(lua_State* L, ClassBinding& b, int members, bool ownMetatables) {
    // objectMeta is the metatable of the objects' own metatables: a name missing there falls
    // through to IndexMiss. The upvalue order (members, binding, box key) is fixed by IndexMiss,
    // BindingAt and IndexedBox, and Index below shares the first two places because both continue
    // in IndexMember.
    if (ownMetatables) {
        lua_createtable(L, 0, 1);
        lua_pushvalue(L, members);
        lua_pushlightuserdata(L, &b);
        PushBoxKey(L);
        lua_pushcclosure(L, &IndexMiss, 3);
        RawSet(L, lua_gettop(L) - 1, "__index");
        b.objectMeta = NewRef(L);
    }
    lua_createtable(L, 0, 8);
    const int mt = lua_gettop(L);
    if (!ownMetatables) {
        lua_pushvalue(L, members);
        lua_pushlightuserdata(L, &b);
        lua_pushcclosure(L, &Index, 2);
        RawSet(L, mt, "__index");
    }
    lua_pushvalue(L, members);
    lua_pushlightuserdata(L, &b);
    lua_pushcclosure(L, &Entry<NewIndex>, 2);
    RawSet(L, mt, "__newindex");
    lua_pushcfunction(L, &Entry<HostToString>);
    RawSet(L, mt, "__tostring");
    // Lua marks an object for finalization only if __gc is in the metatable at the moment it is
    // set, so this has to be filled in before the first object is made.
    lua_pushcfunction(L, &HostGc);
    RawSet(L, mt, "__gc");
    lua_pushlstring(L, b.name.data(), b.name.size());
    RawSet(L, mt, "__name");
    // With this field set, getmetatable in a script returns the string instead of the table, and
    // setmetatable raises an error.
    lua_pushliteral(L, "host object");
    RawSet(L, mt, "__metatable");
    b.metatable = NewRef(L);
}

std::string Label(const ClassBinding& b, const std::string& member) {
    return b.name + "." + member;
}

// Compares the C function first, because only closures made for these two entry points carry a
// MethodBinding as upvalue 1. For anything else, such as nil or IsNullMember, the result is null
// and nothing is merged.
const MethodBinding* MethodOf(lua_State* L, int index) {
    if (lua_tocfunction(L, index) != &Entry<InstanceCall> && lua_tocfunction(L, index) != &Entry<StaticCall>)
        return nullptr;
    if (!lua_getupvalue(L, index, 1)) return nullptr;
    auto* m = static_cast<const MethodBinding*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return m;
}

// Adds methods of one name to the table at `table` (with the base's overloads of that name, if any).
void AddMethods(lua_State* L, ClassBinding& b, int table, const std::string& name,
                const std::vector<const MethodInfo*>& methods, bool extension, lua_CFunction call) {
    // The address of this element goes into the closure as light userdata, so the container must
    // not move its elements as it grows, and the binding must live as long as scripts can call the
    // method.
    MethodBinding& m = b.methods.emplace_back();
    m.label = Label(b, name);
    m.owner = &b;
    m.extension = extension;
    m.candidates = methods;
    lua_pushlstring(L, name.data(), name.size());
    lua_rawget(L, table);
    // BuildClass has already copied the base's entries into the table, so the old entry under this
    // name is the base's closure, whose candidates in turn include those of its own base. Adding
    // them after this class's own keeps the derived overloads first for ties in Pick.
    if (const MethodBinding* inherited = MethodOf(L, -1)) {
        for (const MethodInfo* c : inherited->candidates) m.candidates.push_back(c);
        m.extension = m.extension || inherited->extension;
    }
    lua_pop(L, 1);
    lua_pushlightuserdata(L, &m);
    lua_pushcclosure(L, call, 1);
    RawSet(L, table, name);
}

// The base must be fully built before this runs, since its three tables are read back from the
// registry; Bind sees to that.
void BuildClass(lua_State* L, Core& core, ClassBinding& b, const ClassBinding* base) {
    const int top = lua_gettop(L);
    const ClassDescription& d = *b.description;

    // Instance members: the base's first, then this class's own.
    lua_createtable(L, 0, 16);
    const int members = lua_gettop(L);
    lua_pushvalue(L, members);
    b.members = NewRef(L);
    if (base) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, base->members);
        // Inherited members are copied, not chained, so a lookup takes one raw access however deep
        // the class is. The price is that a later addition to the base does not reach classes
        // already built, which is why AddExtensionMethodsTo visits every binding.
        CopyEntries(L, lua_gettop(L), members);
        lua_pop(L, 1);
    } else {
        lua_pushcfunction(L, &IsNullMember);
        RawSet(L, members, "IsNull");
    }
    // A null `read` makes the member write-only and a null `write` makes it read-only. The
    // pointers lead into the class description, which must therefore outlive the binding. As this
    // runs after the base's entries were copied, a member of the same name replaces the inherited
    // one.
    auto addMember = [&](const std::string& name, const MemberReader* read, const MemberWriter* write, int table) {
        MemberBinding& m = b.memberBindings.emplace_back();
        m.label = Label(b, name);
        m.owner = &b;
        m.read = read;
        m.write = write;
        lua_pushlightuserdata(L, &m);
        RawSet(L, table, name);
    };
    for (const FieldInfo& f : d.fields)
        addMember(f.name, f.read ? &f.read : nullptr, f.write ? &f.write : nullptr, members);
    for (const PropertyInfo& p : d.properties)
        if (!p.isStatic) addMember(p.name, p.read ? &p.read : nullptr, p.write ? &p.write : nullptr, members);
    // All overloads of a name must reach AddMethods together, as they share one closure. The maps
    // sort by name, so the separate vectors keep the order of declaration.
    std::map<std::string, std::vector<const MethodInfo*>> instance, statics;
    std::vector<std::string> instanceOrder, staticOrder;
    for (const MethodInfo& m : d.methods) {
        auto& group = m.isStatic ? statics : instance;
        auto& order = m.isStatic ? staticOrder : instanceOrder;
        if (!group.contains(m.name)) order.push_back(m.name);
        group[m.name].push_back(&m);
    }
    for (const std::string& name : instanceOrder)
        AddMethods(L, b, members, name, instance[name], false, &Entry<InstanceCall>);
    // Derived classes are built later and copy these members, so adding them once, to the
    // component class itself, is enough.
    if (&d == &ClassOf<Component>()) AddComponentRoutines(L, core, b);
    MakeMetatable(L, b, members, true);

    // The class table: static operations and enumerations raw, static properties through its metatable.
    lua_createtable(L, 0, 8);
    const int table = lua_gettop(L);
    lua_createtable(L, 0, 4);
    const int staticMembers = lua_gettop(L);
    if (base) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, base->classTable);
        CopyEntries(L, lua_gettop(L), table);
        lua_pop(L, 1);
        lua_rawgeti(L, LUA_REGISTRYINDEX, base->staticMembers);
        CopyEntries(L, lua_gettop(L), staticMembers);
        lua_pop(L, 1);
    }
    for (const PropertyInfo& p : d.properties)
        if (p.isStatic) addMember(p.name, p.read ? &p.read : nullptr, p.write ? &p.write : nullptr, staticMembers);
    for (const std::string& name : staticOrder) AddMethods(L, b, table, name, statics[name], false, &Entry<StaticCall>);
    for (const EnumInfo& e : d.enums) {
        lua_createtable(L, 0, static_cast<int>(e.members.size()));
        for (auto& [memberName, value] : e.members) {
            lua_pushinteger(L, value);
            RawSet(L, lua_gettop(L) - 1, memberName);
        }
        RawSet(L, table, e.name);
    }
    lua_createtable(L, 0, 5);
    const int classMeta = lua_gettop(L);
    lua_pushvalue(L, staticMembers);
    lua_pushlightuserdata(L, &b);
    lua_pushcclosure(L, &Entry<StaticIndex>, 2);
    RawSet(L, classMeta, "__index");
    lua_pushvalue(L, staticMembers);
    lua_pushlightuserdata(L, &b);
    lua_pushcclosure(L, &Entry<StaticNewIndex>, 2);
    RawSet(L, classMeta, "__newindex");
    lua_pushlightuserdata(L, &b);
    lua_pushcclosure(L, &Entry<ClassToString>, 1);
    RawSet(L, classMeta, "__tostring");
    // A class with a static "New" is also called as a constructor: Engine.SceneObject("name") is
    // Engine.SceneObject.New("name"). The forwarder is a Lua function, so no C frame stands in between.
    if (lua_getfield(L, table, "New") == LUA_TFUNCTION) {
        // The outer chunk receives New as its argument and returns a function that remembers it.
        // Lua passes the called table first to __call, and the `_` parameter drops it:
        // Engine.SceneObject("a") arrives as (class table, "a") and goes on as new("a").
        static constexpr char kForwardToNew[] = "local new = ... return function(_, ...) return new(...) end";
        if (luaL_loadbufferx(L, kForwardToNew, sizeof(kForwardToNew) - 1, "=constructor", "t") != LUA_OK)
            lua_error(L);
        // Moves the compiled chunk beneath New, so that New becomes the argument of the call.
        lua_insert(L, -2);
        lua_call(L, 1, 1);
        RawSet(L, classMeta, "__call");
    } else {
        lua_pop(L, 1);
    }
    // Set only after the lookup of "New" above: with this metatable in place, that lookup would
    // reach StaticIndex for a class without one and raise an error instead of giving nil.
    lua_setmetatable(L, table);
    lua_pushvalue(L, staticMembers);
    b.staticMembers = NewRef(L);
    lua_pushvalue(L, table);
    b.classTable = NewRef(L);

    PushNamespace(L, d.nameSpace);
    lua_pushvalue(L, table);
    RawSet(L, lua_gettop(L) - 1, d.name);
    lua_settop(L, top);
}

}  // namespace

// Leaves exactly one table on the stack, the global table itself for an empty path. "Engine.UI"
// goes from the globals to Engine and then to UI, creating what is missing; a value there that is
// not a table is replaced by a new one.
void PushNamespace(lua_State* L, std::string_view path) {
    lua_pushglobaltable(L);
    while (!path.empty()) {
        const size_t dot = path.find('.');
        const std::string_view part = path.substr(0, dot);
        path = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
        lua_pushlstring(L, part.data(), part.size());
        if (lua_rawget(L, -2) != LUA_TTABLE) {
            lua_pop(L, 1);
            lua_newtable(L);
            lua_pushlstring(L, part.data(), part.size());
            lua_pushvalue(L, -2);
            lua_rawset(L, -4);
        }
        // Drops the parent, so that the table just found or made is at -1 for the next part of the
        // path.
        lua_remove(L, -2);
    }
}

// Returns the one binding a description has in this core, building it on first use. The recursion
// builds the whole base chain first, starting at the root.
const ClassBinding& Bind(Core& core, const ClassDescription& description) {
    if (auto it = core.bindings.find(&description); it != core.bindings.end()) return *it->second;
    const ClassBinding* base = description.base ? &Bind(core, *description.base) : nullptr;
    auto owned = std::make_unique<ClassBinding>();
    ClassBinding& b = *owned;
    // Registered before it is built, so a nested Bind of the same class finds this entry and does
    // not start over. The map owns the binding through a pointer, so `b` and the light userdata
    // made from its address stay valid when the map grows.
    core.bindings.emplace(&description, std::move(owned));
    b.description = &description;
    b.name = description.FullName();
    b.depth = base ? base->depth + 1 : 0;
    if (base) b.ancestors = base->ancestors;
    // Ancestors run from the root to the class itself, so ancestors[depth] is this class: a root
    // has depth 0 and one ancestor, its direct child depth 1 and two.
    b.ancestors.push_back(&b);
    BuildClass(core.current, core, b, base);
    return b;
}

namespace {

// Makes a binding without a class description: IsNull is its only member, there is no class table,
// and all its objects share one metatable that looks names up through Index. Reading another name
// raises the "has no member" error.
std::unique_ptr<ClassBinding> BareBinding(lua_State* L, std::string name) {
    auto b = std::make_unique<ClassBinding>();
    b->name = std::move(name);
    b->ancestors.push_back(b.get());
    lua_createtable(L, 0, 2);
    const int members = lua_gettop(L);
    lua_pushcfunction(L, &IsNullMember);
    RawSet(L, members, "IsNull");
    lua_pushvalue(L, members);
    b->members = NewRef(L);
    MakeMetatable(L, *b, members, false);
    lua_pop(L, 1);
    return b;
}

int FunctionBoxGc(lua_State* L) {
    if (BoxHeader* h = TestBox(L, CoreOf(L), 1); h && h->kind == BoxKind::Function)
        reinterpret_cast<FunctionBox*>(h)->function = nullptr;
    return 0;
}

}  // namespace

// Turns static functions into methods of `target` and of the bound classes derived from it.
// Classes bound later get them by copying their base's members in BuildClass.
void AddExtensionMethodsTo(Core& core, ClassBinding& target, const ClassDescription& from) {
    lua_State* L = core.current;
    std::map<std::string, std::vector<const MethodInfo*>> groups;
    std::vector<std::string> order;
    for (const MethodInfo& m : from.methods) {
        // The object before the ':' is passed as the first argument, so only static functions
        // whose first parameter is an object qualify.
        if (!m.isStatic || m.parameters.empty() || m.parameters[0].shape != ParamShape::Object) continue;
        if (!groups.contains(m.name)) order.push_back(m.name);
        groups[m.name].push_back(&m);
    }
    for (auto& [description, binding] : core.bindings) {
        if (!binding->IsA(target)) continue;
        lua_rawgeti(L, LUA_REGISTRYINDEX, binding->members);
        for (const std::string& name : order) {
            std::vector<const MethodInfo*> fitting = groups[name];
            // Each class gets a MethodBinding of its own, so that error messages name the class
            // the method was found on and not `target`.
            MethodBinding& mb = binding->methods.emplace_back();
            mb.label = Label(*binding, name);
            mb.owner = binding.get();
            mb.extension = true;
            mb.candidates = std::move(fitting);
            lua_pushlightuserdata(L, &mb);
            lua_pushcclosure(L, &Entry<StaticCall>, 1);
            RawSet(L, lua_gettop(L) - 1, name);
        }
        lua_pop(L, 1);
    }
}

void OpenBridge(lua_State* L, Core& core) {
    // The cache holds its values weakly, so it does not keep objects alive. The table is its own
    // metatable, which puts the "__mode" key among the cached entries.
    lua_newtable(L);
    lua_pushliteral(L, "v");
    lua_setfield(L, -2, "__mode");
    lua_pushvalue(L, -1);
    lua_setmetatable(L, -2);
    core.objectCache = NewRef(L);

    lua_createtable(L, 0, 2);
    lua_pushcfunction(L, &FunctionBoxGc);
    lua_setfield(L, -2, "__gc");
    lua_pushliteral(L, "host function");
    lua_setfield(L, -2, "__metatable");
    core.functionMetatable = NewRef(L);

    core.objectBinding = BareBinding(L, "Engine.Object");

    // Creates the Engine table if needed. Classes bound later find it through PushNamespace and
    // add themselves to the same table, next to IsNull.
    PushNamespace(L, "Engine");
    lua_pushcfunction(L, &IsNull);
    lua_setfield(L, -2, "IsNull");
    lua_pop(L, 1);
}

}  // namespace engine::script::detail
