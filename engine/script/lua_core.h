#pragma once
// The runtime's internals, shared by the bridge's translation units. Nothing outside engine/script
// includes this header: it is where the Lua headers come in.
//
// Rules every function here keeps, because Debian's Lua is built as C and a Lua error long-jumps:
//  - While C++ frames with live objects are on the stack, only Lua calls that cannot raise are used: raw
//    table access, pushes, conversions, pcall/resume. Allocation cannot fail (the allocator ends the process
//    instead), so pushes cannot raise either.
//  - Every C function Lua calls runs its C++ work inside Guard(), which turns an exception into an error
//    message on the stack; the Lua error is raised by Entry<> only after Guard has returned.
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <lua.hpp>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/core/reflection.h"
#include "engine/core/routine.h"
#include "engine/script/lua_guard.h"
#include "engine/script/lua_heap.h"
#include "engine/script/script_runtime.h"

namespace engine::script::detail {

struct ClassBinding;
class TableReader;
class EntryReader;

// Every userdata the bridge makes starts with this header; the magic is random per runtime, so a foreign
// userdata is never taken for one of ours.
enum class BoxKind : uint8_t {
    Object, Vector2, Vector3, Quaternion, Color, Wait, Routine, Operation, Function, Ray, Ray2D, Bounds
};

struct BoxHeader {
    uint64_t magic;
    BoxKind kind;
};

struct HostBox {
    BoxHeader header;
    Object* object;
    const ClassBinding* binding;
    uint64_t instanceId;
    Liveness alive;
    std::shared_ptr<Asset> asset;  // keeps content alive while a script holds it
    bool Alive() const { return alive.Alive(); }
};

struct ValueBox {
    BoxHeader header;
    float f[4];
};

// Rays and bounds: two vectors each (origin and direction; centre and extents).
struct GeometryBox {
    BoxHeader header;
    float f[6];
};

struct WaitBox {
    BoxHeader header;
    WaitKind wait;
    double seconds;
};

struct RoutineBox {
    BoxHeader header;
    RoutineHandle handle;  // a started routine
    Routine pending;       // or one the host made and nobody started yet
};

struct OperationBox {
    BoxHeader header;
    std::shared_ptr<AsyncOperation> operation;
};

struct FunctionBox {
    BoxHeader header;
    NativeFunction function;
};

// One operation name of a class: its overloads, most derived first.
struct MethodBinding {
    std::string label;  // "Managers.GameManager.OpenURL"
    const ClassBinding* owner = nullptr;
    std::vector<const MethodInfo*> candidates;
    bool extension = false;  // a static method whose first argument is the object
};

struct MemberBinding {
    std::string label;
    const ClassBinding* owner = nullptr;
    const MemberReader* read = nullptr;   // null when write-only
    const MemberWriter* write = nullptr;  // null when read-only
};

struct ClassBinding {
    const ClassDescription* description = nullptr;  // null for the bridge's own classes
    std::string name;                               // full name
    uint32_t depth = 0;
    std::vector<const ClassBinding*> ancestors;  // root first, this one last
    int metatable = LUA_NOREF;   // the objects' metatable, or the template of their own ones
    int objectMeta = LUA_NOREF;  // the metatable of an object's own metatable; LUA_NOREF when they share one
    int members = LUA_NOREF;     // name -> closure or member (light userdata)
    int classTable = LUA_NOREF;
    int staticMembers = LUA_NOREF;
    std::deque<MethodBinding> methods;
    std::deque<MemberBinding> memberBindings;

    bool IsA(const ClassBinding& other) const { return depth >= other.depth && ancestors[other.depth] == &other; }
};

struct Core {
    lua_State* L = nullptr;
    lua_State* current = nullptr;  // the thread now calling into the host (main or a coroutine)
    int depth = 0;                 // host entry points active (0: the host's top level)
    ScriptRuntime* owner = nullptr;
    uint64_t magic = 0;
    RefHolder* holders = nullptr;  // every live reference
    std::vector<int> released;     // references whose holders are gone, for the next Tick
    int objectCache = LUA_NOREF;   // weak: object pointer -> its userdata
    int valueMetatables[4] = {LUA_NOREF, LUA_NOREF, LUA_NOREF, LUA_NOREF};
    int geometryMetatables[3] = {LUA_NOREF, LUA_NOREF, LUA_NOREF};  // Ray, Ray2D, Bounds
    int waitMetatable = LUA_NOREF;
    int routineMetatable = LUA_NOREF;
    int operationMetatable = LUA_NOREF;
    int functionMetatable = LUA_NOREF;
    std::unordered_map<const ClassDescription*, std::unique_ptr<ClassBinding>> bindings;
    std::unique_ptr<ClassBinding> objectBinding;  // objects of classes nobody described
    std::unique_ptr<ClassBinding> dictionaryBinding;
    std::unique_ptr<ClassBinding> intListBinding;
    std::vector<std::unique_ptr<ScriptRuntime::Loader>> loaders;
    LuaHeap heap;  // the state's memory; outlives it
    std::string warning;  // a warning being assembled
    std::string failure;  // the error an entry point recorded, raised once its C++ frames are gone
    bool warningsOn = false;
};

inline Core& CoreOf(lua_State* L) {
    return **static_cast<Core**>(lua_getextraspace(L));
}
Core& LiveCore(const RefHolder* holder);  // throws ScriptError when empty, disposed or its runtime is gone

// ---- entry points
struct ErrorContext {
    enum class Kind : uint8_t { Plain, Call, Extension, PropertySet };
    std::string_view label;
    Kind kind = Kind::Plain;
    int top = 0;  // the stack top at entry: the arguments
};
using BridgeFunction = int (*)(lua_State*, Core&, ErrorContext&);
// Inside a catch block: records the error message of the current exception in core.failure and drops what
// the entry pushed; calls no Lua function that could raise.
void RecordFailure(lua_State* L, Core& core, const ErrorContext& ctx) noexcept;
// After the catch block: pushes core.failure and raises it.
[[noreturn]] void RaiseFailure(lua_State* L, Core& core);
#ifndef NDEBUG
void CheckBalance(lua_State* L, const ErrorContext& ctx, int results);  // aborts on an imbalance
#endif

// A C function Lua calls, through the one guard (lua_guard.h): F runs with the runtime's current state set,
// its C++ exceptions become the Lua error once its frames are gone. Inlined into each entry point, so the
// call of F is direct and costs nothing more when nothing throws.
template <BridgeFunction F>
int Entry(lua_State* L) {
    Core& core = CoreOf(L);
    lua_State* const previous = core.current;
    core.current = L;
    ++core.depth;
    ErrorContext ctx;
    ctx.top = lua_gettop(L);
    auto restore = [&] {
        core.current = previous;
        --core.depth;
    };
    auto body = [&] {
        const int results = F(L, core, ctx);
#ifndef NDEBUG
        CheckBalance(L, ctx, results);
#endif
        restore();
        return results;
    };
    auto record = [&] {
        restore();
        RecordFailure(L, core, ctx);
    };
    auto raise = [&]() -> int { RaiseFailure(L, core); };
    return GuardedEntry(body, record, raise);
}

// An error the bridge reports with its own words (position is added by Guard).
struct BridgeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// ---- calls from the host into scripts
int MessageHandler(lua_State* L);
// Calls the function below `nargs` arguments, with MessageHandler at `handler`; throws ScriptError.
void ProtectedCall(lua_State* L, int handler, int nargs, int nresults);
ScriptError ErrorAt(lua_State* L, int index);   // from the value MessageHandler produced
std::string Tostring(lua_State* L, int index);  // no metamethods, never raises

// ---- values
// Script names of the value box kinds Vector2 to Color, by kind - 1.
inline constexpr const char* kVectorNames[] = {"Engine.Vector2", "Engine.Vector3", "Engine.Quaternion", "Engine.Color"};
// The key under which an object's own metatable keeps its box: a short string, so reading it is as cheap as
// any field, and not a name (it starts with a control character).
inline void PushBoxKey(lua_State* L) { lua_pushliteral(L, "\x01box"); }
// Copies every raw entry of the table at `from` into the table at `to`.
inline void CopyEntries(lua_State* L, int from, int to) {
    lua_pushnil(L);
    while (lua_next(L, from)) {
        lua_pushvalue(L, -2);
        lua_insert(L, -2);
        lua_rawset(L, to);
    }
}
// Our boxes, recognised by the runtime's magic number and their size; inline: every read of an argument uses them.
inline BoxHeader* TestBox(lua_State* L, const Core& core, int index) {
    if (lua_type(L, index) != LUA_TUSERDATA || lua_rawlen(L, index) < sizeof(BoxHeader)) return nullptr;
    auto* header = static_cast<BoxHeader*>(lua_touserdata(L, index));
    return header->magic == core.magic ? header : nullptr;
}

// Two calls rather than three: only a full userdata of exactly this size has both this raw length and a
// userdata pointer (a string or a table of that length has none, a light userdata has length 0).
inline HostBox* TestHostBox(lua_State* L, const Core& core, int index) {
    if (lua_rawlen(L, index) != sizeof(HostBox)) return nullptr;
    auto* box = static_cast<HostBox*>(lua_touserdata(L, index));
    return box && box->header.magic == core.magic && box->header.kind == BoxKind::Object ? box : nullptr;
}

inline ValueBox* TestValueBox(lua_State* L, const Core& core, int index, BoxKind kind) {
    BoxHeader* h = TestBox(L, core, index);
    return h && h->kind == kind ? reinterpret_cast<ValueBox*>(h) : nullptr;
}
std::string TypeNameAt(lua_State* L, const Core& core, int index);

void PushObject(lua_State* L, Core& core, Object* object);
void PushAsset(lua_State* L, Core& core, std::shared_ptr<Asset> asset);
void PushEngineValue(lua_State* L, Core& core, const Value& value);
void PushScriptValue(lua_State* L, Core& core, const ScriptValue& value);
ScriptValue ToScriptValue(lua_State* L, Core& core, int index);
void PushVector(lua_State* L, Core& core, BoxKind kind, const float* f);
const char* GeometryName(BoxKind kind);  // "Engine.Ray", "Engine.Ray2D", "Engine.Bounds"
// Rays and bounds as the host's readers and writers carry them: the box kind of a value kind (Object for
// none of them), and pushing one from its floats (4 for Ray2D, 6 otherwise).
BoxKind GeometryKind(ValueKind kind);
int GeometryFloats(BoxKind kind);
void PushGeometry(lua_State* L, Core& core, BoxKind kind, const float* f);
void PushNativeFunction(lua_State* L, Core& core, NativeFunction function);
void PushRoutineHandle(lua_State* L, Core& core, const RoutineHandle& handle);
void PushPendingRoutine(lua_State* L, Core& core, Routine routine);
void PushOperation(lua_State* L, Core& core, std::shared_ptr<AsyncOperation> operation);
void PushWait(lua_State* L, Core& core, WaitKind kind, double seconds);

std::shared_ptr<RefHolder> MakeRef(lua_State* L, Core& core, int index);
void PushRef(lua_State* L, const RefHolder& holder);

const ClassBinding& Bind(Core& core, const ClassDescription& description);
void AddExtensionMethodsTo(Core& core, ClassBinding& target, const ClassDescription& from);
int HostGc(lua_State* L);  // __gc of host boxes

// ---- readers and writers over the Lua stack
// The reader a list or map argument opened, over its table pushed on the stack; one at a time per reader.
class NestedReaders {
public:
    ~NestedReaders() {
        if (_list || _map) Drop();  // the common case, no list or map, costs a call nothing
    }
    // The table is on top of the stack; `outer` is the argument errors name, `path` where the table is in it.
    // Opening while another is open closes that one first.
    ArgumentReader& OpenList(lua_State* L, Core& core, size_t outer, std::string path);
    MapReader& OpenMap(lua_State* L, Core& core, size_t outer, std::string path);
    void Close(lua_State* L);  // drops the reader and pops its table

private:
    void Drop();
    TableReader* _list = nullptr;
    EntryReader* _map = nullptr;
    int _table = 0;  // the open one's table
};

class StackReader final : public ArgumentReader {
public:
    StackReader(lua_State* L, Core& core, int first, int count) : _L(L), _core(core), _first(first), _count(count) {}

    size_t Count() const override { return static_cast<size_t>(_count); }
    bool IsNil(size_t i) const override;
    bool ReadBool(size_t i) override;
    int64_t ReadInt(size_t i) override;
    double ReadFloat(size_t i) override;
    std::string_view ReadString(size_t i) override;
    Object* ReadObject(size_t i) override;
    std::shared_ptr<Asset> ReadAsset(size_t i) override;
    Value ReadValue(size_t i, ValueKind kind) override;
    void ReadFloats(size_t i, ValueKind kind, std::span<float> out) override;
    std::shared_ptr<ForeignFunction> ReadFunction(size_t i) override;
    std::shared_ptr<AsyncOperation> ReadOperation(size_t i) override;
    RoutineHandle ReadRoutineHandle(size_t i) override;
    ArgumentReader& OpenSequence(size_t i) override;
    void CloseSequence() override;
    MapReader& OpenMap(size_t i) override;
    void CloseMap() override;
    std::string DescribeAt(size_t i) const override;
    void ReadScript(size_t i, ParamShape shape, ScriptValue& out) override;

    int Slot(size_t i) const { return _first + static_cast<int>(i); }
    bool Present(size_t i) const { return i < static_cast<size_t>(_count); }

private:
    [[noreturn]] void Fail(size_t i, std::string expected) const;
    void PushTable(size_t i, const char* expected);  // a copy of argument i, which must be a table

    lua_State* _L;
    Core& _core;
    int _first;
    int _count;
    NestedReaders _nested;  // an open list or map argument
};

class StackWriter final : public ResultWriter {
public:
    // `free`: stack slots known to be free above the top (a C function starts with LUA_MINSTACK less what
    // it pushed); the writer checks the stack only once they run low.
    StackWriter(lua_State* L, Core& core, int free = 0) : _L(L), _core(core), _free(free) {}
    int Count() const { return _count; }

    void WriteNil() override;
    void WriteBool(bool v) override;
    void WriteInt(int64_t v) override;
    void WriteFloat(double v) override;
    void WriteString(std::string_view v) override;
    void WriteObject(Object* v) override;
    void WriteAsset(std::shared_ptr<Asset> v) override;
    void WriteValue(const Value& v) override;
    void WriteFloats(ValueKind kind, std::span<const float> v) override;
    void WriteFunction(NativeFunction f) override;
    void WriteForeignFunction(std::shared_ptr<ForeignFunction> f) override;
    void WriteOperation(std::shared_ptr<AsyncOperation> op) override;
    void WriteRoutine(Routine routine) override;
    void WriteRoutineHandle(const RoutineHandle& handle) override;
    void BeginSequence(size_t count) override;
    void EndSequence() override;
    void BeginMap(size_t count) override;
    void WriteKey(std::string_view key) override;
    void EndMap() override;
    void WriteScript(const ScriptValue& v) override;

private:
    static constexpr int kRoom = 4;  // a value and the temporaries of pushing it
    void Room() {
        if (_free < kRoom) Grow();
    }
    void Grow();
    void Commit() {
        if (_depth > 0) return CommitInto(_sequences[_depth - 1]);
        ++_count;
        --_free;
    }
    struct Sequence {
        int table;
        lua_Integer next;  // a list: the last index set; a map: 1 while a key waits for its value
        bool map;
    };
    void CommitInto(Sequence& s);
    void Open(size_t count, bool map);
    void Close(bool map);

    lua_State* _L;
    Core& _core;
    int _free;
    int _count = 0;
    Sequence _sequences[8];  // only the first _depth are in use
    int _depth = 0;
};

// A script function handed to the host as a callback.
class LuaFunction final : public ForeignFunction {
public:
    explicit LuaFunction(std::shared_ptr<RefHolder> ref) : _ref(std::move(ref)) {}
    void Call(void (*writeArgs)(ResultWriter&, const void*), const void* args, size_t results,
              void (*readResults)(ArgumentReader&, void*), void* out) override;
    const std::shared_ptr<RefHolder>& Ref() const { return _ref; }

private:
    std::shared_ptr<RefHolder> _ref;
};

// ---- set-up of the parts (each in its own file)
void OpenBridge(lua_State* L, Core& core);      // the Engine table, boxes, the object cache
void OpenValueTypes(lua_State* L, Core& core);  // Vector2, Vector3, Quaternion, Color
void OpenGeometry(lua_State* L, Core& core);    // Ray, Ray2D, Bounds
void OpenDictionary(lua_State* L, Core& core);  // Engine.Dictionary
void OpenIntList(lua_State* L, Core& core);     // Engine.IntList
// The binding of a host collection type named `name` ("Engine.Dictionary"): `operations` as its members, a
// metatable whose __index is `index` (with the members as upvalue) plus `metamethods`, and `constructor`
// as Engine.<constructorName>.
using NamedFunction = std::pair<const char*, lua_CFunction>;
std::unique_ptr<ClassBinding> MakeCollectionBinding(lua_State* L, const char* name,
                                                    std::initializer_list<NamedFunction> operations,
                                                    lua_CFunction index,
                                                    std::initializer_list<NamedFunction> metamethods,
                                                    const char* constructorName, lua_CFunction constructor);
void OpenLayerMask(lua_State* L, Core& core);   // Engine.LayerMask
void OpenRoutines(lua_State* L, Core& core);    // waits, routine handles, operations
void AddComponentRoutines(lua_State* L, Core& core, ClassBinding& component);  // StartRoutine and friends
// The global table at a dotted path, made on the way; pushes it.
void PushNamespace(lua_State* L, std::string_view path);

}  // namespace engine::script::detail
