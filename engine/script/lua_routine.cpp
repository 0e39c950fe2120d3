// Script coroutines as engine routines: the waits scripts yield, routine handles, asynchronous operations,
// and the routine operations of every component (StartRoutine, StopRoutine, StopAllRoutines).
#include <new>

#include "engine/core/component.h"
#include "engine/script/lua_core.h"
#include "engine/script/script_routine.h"

namespace engine::script {

namespace detail {

namespace {

// Finalizers reset rather than destroy: a finalizer elsewhere may still resurrect the userdata.
void Reset(WaitBox&) {}
// Both fields are replaced by empty ones, which lets go of the routine while the box stays a
// constructed object.
void Reset(RoutineBox& box) {
    box.handle = RoutineHandle();
    box.pending = Routine();
}
// A box emptied here still answers: OperationIsDone and OperationProgress take a null operation as
// finished, with progress 1.0.
void Reset(OperationBox& box) { box.operation.reset(); }

// The cast relies on the header being the first part of the box and on OpenRoutines pairing each
// metatable with the finalizer of its own box type.
template <class Box>
int BoxGc(lua_State* L) {
    if (BoxHeader* h = TestBox(L, CoreOf(L), 1)) Reset(*reinterpret_cast<Box*>(h));
    return 0;
}

// One function serves all the wait constructors: OpenRoutines stores the kind as the closure's
// first upvalue.
int MakeWait(lua_State* L, Core& core, ErrorContext& ctx) {
    const auto kind = static_cast<WaitKind>(lua_tointeger(L, lua_upvalueindex(1)));
    ctx.label = "Engine wait";
    double seconds = 0;
    // Just the two timed kinds take an argument; the others ignore what they are given. A numeric
    // string is refused, since the type itself is tested.
    if (kind == WaitKind::ScaledSeconds || kind == WaitKind::RealSeconds) {
        if (lua_type(L, 1) != LUA_TNUMBER) throw ArgumentError(0, "number", TypeNameAt(L, core, 1));
        seconds = lua_tonumber(L, 1);
    }
    PushWait(L, core, kind, seconds);
    return 1;
}

RoutineBox& RoutineSelf(lua_State* L, Core& core) {
    BoxHeader* h = TestBox(L, core, 1);
    // All boxes start with the same header, so the kind has to be checked before the cast; a wait
    // passed as self must not be read as a routine.
    if (!h || h->kind != BoxKind::Routine)
        throw BridgeError("bad self (routine expected, got " + TypeNameAt(L, core, 1) + ")");
    return *reinterpret_cast<RoutineBox*>(h);
}

int RoutineIsDone(lua_State* L, Core& core, ErrorContext& ctx) {
    ctx.label = "routine.IsDone";
    RoutineBox& r = RoutineSelf(L, core);
    // A pending routine has not been started, so it is not done, whatever its empty handle would
    // say.
    lua_pushboolean(L, !r.pending.Valid() && r.handle.IsDone());
    return 1;
}

int RoutineStop(lua_State* L, Core& core, ErrorContext& ctx) {
    ctx.label = "routine.Stop";
    RoutineBox& r = RoutineSelf(L, core);
    // A box is created with either a handle or a pending routine, and both are dealt with here.
    // Once pending is emptied, StartRoutine refuses the box, so a routine stopped before its start
    // cannot be started later.
    r.handle.Stop();
    r.pending = Routine();
    return 0;
}

int OperationIsDone(lua_State* L, Core& core, ErrorContext& ctx) {
    ctx.label = "operation.IsDone";
    BoxHeader* h = TestBox(L, core, 1);
    if (!h || h->kind != BoxKind::Operation) throw BridgeError("bad self (asynchronous operation expected)");
    auto& op = reinterpret_cast<OperationBox*>(h)->operation;
    lua_pushboolean(L, !op || op->IsDone());
    return 1;
}

int OperationProgress(lua_State* L, Core& core, ErrorContext& ctx) {
    ctx.label = "operation.Progress";
    BoxHeader* h = TestBox(L, core, 1);
    if (!h || h->kind != BoxKind::Operation) throw BridgeError("bad self (asynchronous operation expected)");
    auto& op = reinterpret_cast<OperationBox*>(h)->operation;
    lua_pushnumber(L, op ? op->Progress() : 1.0);
    return 1;
}

// Builds a metatable and returns its registry reference, leaving the stack as it was, because
// luaL_ref pops the table.
int MakeMetatable(lua_State* L, lua_CFunction gc, const char* name,
                  std::initializer_list<std::pair<const char*, lua_CFunction>> methods) {
    lua_createtable(L, 0, 4);
    lua_pushcfunction(L, gc);
    lua_setfield(L, -2, "__gc");
    lua_pushstring(L, name);
    lua_setfield(L, -2, "__name");
    // With __metatable set, getmetatable gives scripts this string and setmetatable raises an
    // error, so they can neither reach nor replace the finalizer.
    lua_pushliteral(L, "value");
    lua_setfield(L, -2, "__metatable");
    // Without methods there is no __index, so indexing such a value, for instance a wait, is an
    // error in the script.
    if (methods.size()) {
        lua_createtable(L, 0, static_cast<int>(methods.size()));
        for (auto& [n, fn] : methods) {
            lua_pushcfunction(L, fn);
            lua_setfield(L, -2, n);
        }
        lua_setfield(L, -2, "__index");
    }
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

Component& ComponentSelf(lua_State* L, Core& core, std::string_view label) {
    HostBox* box = TestHostBox(L, core, 1);
    // Alive is asked before the object is touched, because a script may keep its box longer than
    // the object exists.
    auto* c = box && box->Alive() ? dynamic_cast<Component*>(box->object) : nullptr;
    if (!c)
        throw BridgeError("bad self to '" + std::string(label) + "' (Engine.Component expected, got " +
                          TypeNameAt(L, core, 1) + ")");
    return *c;
}

// component:StartRoutine(function or coroutine [, arguments...]) or component:StartRoutine(routine)
int StartRoutineMember(lua_State* L, Core& core, ErrorContext& ctx) {
    ctx.label = "Engine.Component.StartRoutine";
    ctx.kind = ErrorContext::Kind::Call;
    Component& c = ComponentSelf(L, core, ctx.label);
    Routine routine;
    // Slot 1 is the component, so the thing to start is in slot 2 and its arguments begin at slot
    // 3: c:StartRoutine(f, 10, 20) has 10 and 20 in slots 3 and 4 and ends up running f(10, 20).
    const int type = lua_type(L, 2);
    if (type == LUA_TFUNCTION || type == LUA_TTHREAD) {
        std::vector<ScriptValue> args;
        for (int i = 3; i <= lua_gettop(L); ++i) args.push_back(ToScriptValue(L, core, i));
        routine = RunCoroutine(ToScriptValue(L, core, 2), std::move(args));
    } else if (BoxHeader* h = TestBox(L, core, 2);
               h && h->kind == BoxKind::Routine && reinterpret_cast<RoutineBox*>(h)->pending.Valid()) {
        // Moving the routine out empties the box, so one pending routine can be started once;
        // passing the same box again ends in the error below.
        routine = std::move(reinterpret_cast<RoutineBox*>(h)->pending);
    } else {
        throw ArgumentError(0, "function, coroutine or routine", TypeNameAt(L, core, 2));
    }
    RoutineHandle handle = c.StartRoutine(std::move(routine));
    // The component may return an invalid handle, which the script sees as nil.
    if (handle.Valid())
        PushRoutineHandle(L, core, handle);
    else
        lua_pushnil(L);
    return 1;
}

int StopRoutineMember(lua_State* L, Core& core, ErrorContext& ctx) {
    ctx.label = "Engine.Component.StopRoutine";
    ctx.kind = ErrorContext::Kind::Call;
    Component& c = ComponentSelf(L, core, ctx.label);
    // The reader covers the single value after the self, so its index 0 is stack slot 2.
    StackReader reader(L, core, 2, 1);
    c.StopRoutine(reader.ReadRoutineHandle(0));
    return 0;
}

int StopAllRoutinesMember(lua_State* L, Core& core, ErrorContext& ctx) {
    ctx.label = "Engine.Component.StopAllRoutines";
    ComponentSelf(L, core, ctx.label).StopAllRoutines();
    return 0;
}

}  // namespace

void PushWait(lua_State* L, Core& core, WaitKind kind, double seconds) {
    void* memory = lua_newuserdatauv(L, sizeof(WaitBox), 0);
    // The box is built before the metatable is set. Lua runs __gc just for userdata that has the
    // metatable, so the finalizer cannot meet raw memory.
    new (memory) WaitBox{{core.magic, BoxKind::Wait}, kind, seconds};
    lua_rawgeti(L, LUA_REGISTRYINDEX, core.waitMetatable);
    lua_setmetatable(L, -2);
}

void PushRoutineHandle(lua_State* L, Core& core, const RoutineHandle& handle) {
    void* memory = lua_newuserdatauv(L, sizeof(RoutineBox), 0);
    new (memory) RoutineBox{{core.magic, BoxKind::Routine}, handle, Routine()};
    lua_rawgeti(L, LUA_REGISTRYINDEX, core.routineMetatable);
    lua_setmetatable(L, -2);
}

// Wraps a routine that nobody has started. It waits in pending until StartRoutine or a yield moves
// it out, and until then the handle is empty.
void PushPendingRoutine(lua_State* L, Core& core, Routine routine) {
    void* memory = lua_newuserdatauv(L, sizeof(RoutineBox), 0);
    new (memory) RoutineBox{{core.magic, BoxKind::Routine}, RoutineHandle(), std::move(routine)};
    lua_rawgeti(L, LUA_REGISTRYINDEX, core.routineMetatable);
    lua_setmetatable(L, -2);
}

void PushOperation(lua_State* L, Core& core, std::shared_ptr<AsyncOperation> operation) {
    // No operation becomes nil, so the script can test for it.
    if (!operation) return lua_pushnil(L);
    void* memory = lua_newuserdatauv(L, sizeof(OperationBox), 0);
    new (memory) OperationBox{{core.magic, BoxKind::Operation}, std::move(operation)};
    lua_rawgeti(L, LUA_REGISTRYINDEX, core.operationMetatable);
    lua_setmetatable(L, -2);
}

// Adds the routine methods to the members table that the component's binding keeps in the
// registry. lua_rawset bypasses any metamethods; the table is at -3, below the name and the
// function.
void AddComponentRoutines(lua_State* L, Core&, ClassBinding& component) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, component.members);
    const std::pair<const char*, lua_CFunction> members[] = {{"StartRoutine", &Entry<StartRoutineMember>},
                                                             {"StopRoutine", &Entry<StopRoutineMember>},
                                                             {"StopAllRoutines", &Entry<StopAllRoutinesMember>}};
    for (auto& [name, fn] : members) {
        lua_pushstring(L, name);
        lua_pushcfunction(L, fn);
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
}

// The metatables have to exist before a wait, routine or operation is pushed, because the Push
// functions fetch them through these registry references.
void OpenRoutines(lua_State* L, Core& core) {
    core.waitMetatable = MakeMetatable(L, &BoxGc<WaitBox>, "wait", {});
    core.routineMetatable = MakeMetatable(L, &BoxGc<RoutineBox>, "routine",
                                          {{"IsDone", &Entry<RoutineIsDone>}, {"Stop", &Entry<RoutineStop>}});
    core.operationMetatable =
        MakeMetatable(L, &BoxGc<OperationBox>, "asynchronous operation",
                      {{"IsDone", &Entry<OperationIsDone>}, {"Progress", &Entry<OperationProgress>}});
    PushNamespace(L, "Engine");
    const std::pair<const char*, WaitKind> waits[] = {{"WaitSeconds", WaitKind::ScaledSeconds},
                                                      {"WaitRealSeconds", WaitKind::RealSeconds},
                                                      {"WaitEndOfFrame", WaitKind::EndOfFrame},
                                                      {"WaitFixedStep", WaitKind::FixedStep},
                                                      {"WaitNextFrame", WaitKind::NextFrame}};
    for (auto& [name, kind] : waits) {
        // The kind becomes the upvalue that MakeWait reads; lua_pushcclosure takes it off the
        // stack again.
        lua_pushinteger(L, static_cast<lua_Integer>(kind));
        lua_pushcclosure(L, &Entry<MakeWait>, 1);
        lua_setfield(L, -2, name);
    }
    lua_pop(L, 1);
}

}  // namespace detail

// ---- routines ------------------------------------------------------------------------------------------

namespace {

using detail::BoxHeader;
using detail::BoxKind;
using detail::Core;

// What one value asks a routine to wait for.
struct WaitRequest {
    // The default makes any value that Classify does not recognize a wait for the next frame.
    WaitKind kind = WaitKind::NextFrame;
    double seconds = 0;
    // For the Routine kind either this or child is used: a handle means a routine already started
    // elsewhere, a child one that the waiting routine runs itself.
    RoutineHandle handle;
    std::shared_ptr<AsyncOperation> operation;
    Routine child;
};

// Classifies the value at `index` of `L`.
WaitRequest Classify(lua_State* L, Core& core, int index) {
    WaitRequest w;
    switch (lua_type(L, index)) {
        case LUA_TTHREAD:
        case LUA_TFUNCTION:
            w.kind = WaitKind::Routine;
            // A yielded function or coroutine becomes a child without arguments, and the yielding
            // script goes on when it has finished.
            w.child = RunCoroutine(detail::ToScriptValue(L, core, index));
            return w;
        case LUA_TUSERDATA:
            break;
        // A plain value carries no wait of its own: yielding 5 waits one frame, not five seconds.
        default:
            return w;
    }
    BoxHeader* h = detail::TestBox(L, core, index);
    if (!h) return w;
    switch (h->kind) {
        case BoxKind::Wait: {
            auto* box = reinterpret_cast<detail::WaitBox*>(h);
            w.kind = box->wait;
            w.seconds = box->seconds;
            break;
        }
        case BoxKind::Routine: {
            auto* box = reinterpret_cast<detail::RoutineBox*>(h);
            w.kind = WaitKind::Routine;
            // An unstarted routine is taken over as a child and leaves the box empty. One already
            // started is just waited for, as it has a runner of its own.
            if (box->pending.Valid())
                w.child = std::move(box->pending);
            else
                w.handle = box->handle;
            break;
        }
        case BoxKind::Operation:
            w.kind = WaitKind::Operation;
            w.operation = reinterpret_cast<detail::OperationBox*>(h)->operation;
            break;
        case BoxKind::Object: {
            auto* box = reinterpret_cast<detail::HostBox*>(h);
            if (auto* op = dynamic_cast<AsyncOperation*>(box->object); op && box->asset) {
                w.kind = WaitKind::Operation;
                // The pointer shares ownership with the asset but points to its AsyncOperation
                // part, so the object stays alive during the wait even if the script drops it.
                // That is why an object without an asset is not accepted.
                w.operation = std::shared_ptr<AsyncOperation>(box->asset, op);
            }
            break;
        }
        default:
            break;
    }
    return w;
}

// Waits as a request says, without a routine frame of its own for the plain waits.
struct RequestAwaiter {
    // A reference to a local of the awaiting coroutine, which lives in its frame and so outlasts
    // the suspension.
    WaitRequest& w;
    // True means going on without suspending. A child is never ready, because it still has to run;
    // a handle without state or with a finished routine is, and so is a missing or finished
    // operation.
    bool await_ready() const {
        switch (w.kind) {
            case WaitKind::Operation:
                return !w.operation || w.operation->IsDone();
            case WaitKind::Routine:
                return !w.child.Valid() && (!w.handle.State() || w.handle.IsDone());
            default:
                return false;
        }
    }
    // Registers h with the awaiter for the kind. These awaiters are temporaries, so they have to
    // pass h on before their await_suspend returns.
    std::coroutine_handle<> await_suspend(Routine::Handle h) {
        switch (w.kind) {
            case WaitKind::ScaledSeconds:
                WaitSeconds{w.seconds}.await_suspend(h);
                break;
            case WaitKind::RealSeconds:
                WaitRealSeconds{w.seconds}.await_suspend(h);
                break;
            case WaitKind::EndOfFrame:
                EndOfFrame{}.await_suspend(h);
                break;
            case WaitKind::FixedStep:
                NextFixedStep{}.await_suspend(h);
                break;
            case WaitKind::Operation:
                OperationAwaiter{w.operation}.await_suspend(h);
                break;
            case WaitKind::Routine:
                // The child's own awaiter chooses the coroutine to run next, and returning its
                // handle transfers control there directly.
                if (w.child.Valid()) return w.child.operator co_await().await_suspend(h);
                RoutineHandle::Awaiter{w.handle.State()}.await_suspend(h);
                break;
            default:
                NextFrame{}.await_suspend(h);
                break;
        }
        // Nothing to run right now, so control goes back to whoever resumed this routine.
        return std::noop_coroutine();
    }
    void await_resume() const {
        if (w.child.Valid()) w.child.operator co_await().await_resume();  // a child's error goes on up
    }
};

// Must be called before the failed coroutine's stack is cleared: the message is its top value, and
// the traceback needs its call frames. The trace text is built on the stack of from, copied and
// popped.
ScriptError CoroutineError(lua_State* from, lua_State* co) {
    std::string message = detail::Tostring(co, -1);
    luaL_traceback(from, co, nullptr, 0);
    std::string trace = lua_tostring(from, -1);
    lua_pop(from, 1);
    return ScriptError(std::move(message), std::move(trace));
}

}  // namespace

// The parameters are taken by value because this is a coroutine: they live in its frame, while
// references could dangle after a suspension.
Routine RunCoroutine(ScriptValue functionOrThread, std::vector<ScriptValue> args) {
    ScriptRef target = functionOrThread.AsRef();
    // The registry reference keeps the Lua thread from being collected while the routine waits.
    // The bare pointer co is good just as long as this reference is valid.
    ScriptRef thread;
    lua_State* co = nullptr;
    {
        Core& core = detail::LiveCore(target.Holder().get());
        lua_State* L = core.current;
        detail::PushRef(L, *target.Holder());
        if (lua_type(L, -1) == LUA_TTHREAD) {
            co = lua_tothread(L, -1);
            // An existing coroutine is continued as it is. If it is suspended in a yield, the
            // arguments become the results of that yield.
            thread = target;
            lua_pop(L, 1);
        } else if (lua_type(L, -1) == LUA_TFUNCTION) {
            // The stack now holds the function and the new thread. The function is copied, the
            // copy moves over to co, and popping two values restores the old height; co keeps the
            // function below its arguments.
            co = lua_newthread(L);
            thread = ScriptRef(detail::MakeRef(L, core, -1));
            lua_pushvalue(L, -2);
            lua_xmove(L, co, 1);
            lua_pop(L, 2);
        } else {
            lua_pop(L, 1);
            throw ScriptError("a coroutine needs a function or a coroutine", "");
        }
        if (!lua_checkstack(co, static_cast<int>(args.size()) + 4)) throw ScriptError("script stack overflow", "");
        for (const ScriptValue& a : args) detail::PushScriptValue(co, core, a);
    }
    int nargs = static_cast<int>(args.size());
    // The values are on the coroutine's stack by now, so the copies need not be held through all
    // the waits.
    args.clear();
    for (;;) {
        if (!thread.Valid()) co_return;  // the runtime went away while this routine waited
        Core& core = *thread.Holder()->core;
        // Read anew each time round, since after a wait the routine may be resumed while another
        // Lua thread is the current one.
        lua_State* from = core.current;
        int results = 0;
        const int status = lua_resume(co, from, nargs, &results);
        // Arguments go in with the first resume alone; later ones pass nothing, so a yield used as
        // a wait returns no values.
        nargs = 0;
        if (status == LUA_OK) {
            // What the script function returns is discarded.
            lua_pop(co, results);
            co_return;
        }
        if (status != LUA_YIELD) {
            // The error is built first, because clearing the stack on the next line removes the
            // message.
            ScriptError error = CoroutineError(from, co);
            lua_settop(co, 0);
            throw error;
        }
        // Just the first yielded value counts: with two results and a top of 5 it is in slot 5 - 2
        // + 1 = 4. A yield without values waits for the next frame.
        WaitRequest w = results > 0 ? Classify(co, core, lua_gettop(co) - results + 1) : WaitRequest{};
        // The yielded values have to be gone before the next resume. The request keeps what it
        // needs in fields of its own.
        lua_pop(co, results);
        co_await RequestAwaiter{w};
    }
}

// Lets host code wait on a script value much as a yield would. Values that match no branch, such
// as nil or a number, wait for the next frame.
Routine WaitOn(ScriptValue value) {
    WaitRequest w;
    if (const auto* f = value.TryGet<ScriptFunction>()) {
        w.kind = WaitKind::Routine;
        w.child = RunCoroutine(*f);
    } else if (const auto* r = value.TryGet<ScriptRef>(); r && r->Valid()) {
        Core& core = *r->Holder()->core;
        lua_State* L = core.current;
        detail::PushRef(L, *r->Holder());
        // Other references, such as a coroutine or a userdata, are put on the stack so that the
        // same classification applies as for a yield.
        w = Classify(L, core, lua_gettop(L));
        lua_pop(L, 1);
    } else if (const auto* a = value.TryGet<std::shared_ptr<Asset>>(); a && *a) {
        if (auto* op = dynamic_cast<AsyncOperation*>(a->get())) {
            w.kind = WaitKind::Operation;
            w.operation = std::shared_ptr<AsyncOperation>(*a, op);
        }
    }
    co_await RequestAwaiter{w};
}

}  // namespace engine::script
