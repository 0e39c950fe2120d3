/*
 * Builds the script table of a component, fills it with the configured values and keeps the
 * callbacks registered on it by message name. Creation runs table, values, then the module's Init,
 * so Init can read its fields and register callbacks before the first lifecycle message.
 * Registrations end in one action map, which the CallMonoBindLuaFunction overloads search; the
 * frame messages are also entered in their batches. hasAwaked and LuaSelfTableInitialized together
 * decide who releases the table: OnDestroy once the component has been created, or LuaManager
 * while the table is pending.
 */
#include "host/script/lua_behaviour.h"

#include <optional>
#include <stdexcept>

#include "engine/script/script_callback_target.h"
#include "engine/script/script_callbacks.h"
#include "host/localization/localized_text.h"
#include "host/script/lua_listeners.h"
#include "host/script/lua_manager.h"

using engine::script::ScriptTable;
using engine::script::ScriptValue;
using Managers::LuaManager;

namespace host {

ScriptValue ToScriptValue(const engine::Value& value) {
    return std::visit(
        [](const auto& v) -> ScriptValue {
            using T = std::decay_t<decltype(v)>;
            // The empty alternative has no value to wrap, so it becomes a default ScriptValue; the
            // branch is chosen at compile time for each alternative.
            if constexpr (std::is_same_v<T, std::monostate>)
                return {};
            else
                return ScriptValue(v);
        },
        value);
}

}  // namespace host

namespace {

// Gives null instead of calling Instance() when no manager is registered, so callers that may run
// at such a time, such as OnDestroy, can test for it.
LuaManager* Manager() {
    return LuaManager::IsRegistered() ? LuaManager::Instance() : nullptr;
}

template <class T>
ScriptValue ObjectValue(const engine::ObjectRef<T>& ref) {
    // The upcast sends every component and scene object type through the same ScriptValue
    // constructor for engine objects.
    return ScriptValue(static_cast<engine::Object*>(ref.Get()));
}

// Arrays reach the script as 1-based tables of host values.
template <class T, class F>
ScriptValue ArrayValue(const std::vector<T>& items, F&& convert) {
    LuaManager* manager = Manager();
    // Without a runtime no table can be made, so the field gets an empty value instead of an empty
    // table.
    if (!manager || !manager->ScriptRuntime()) return {};
    ScriptTable t = manager->ScriptRuntime()->NewTable();
    int64_t i = 1;
    // The index advances for null items too, so positions match the configured list: with three
    // items and the second one null, the third still goes to index 3.
    for (const T& item : items) t.Set(i++, convert(item));
    return ScriptValue(t);
}

// Writes each record under its own name. Records without a name are skipped, and of two records
// with the same name the later one stays in the table.
template <class List, class F>
void Inject(const ScriptTable& table, const List& list, F&& value) {
    for (const auto& entry : list) {
        if (entry.name.empty()) continue;
        table.Set(entry.name, value(entry));
    }
}

}  // namespace

LuaBehaviour::LuaBehaviour() = default;
LuaBehaviour::~LuaBehaviour() = default;

void LuaBehaviour::Describe(engine::ClassBuilder<LuaBehaviour>& c) {
    // Scripts see the lifecycle steps under their message names, though some are bound to
    // differently named methods, as OnEnable is to Enable. CallMonoBindLuaFunction is bound to
    // CallFromScript, because one script name has to cover all three C++ overloads; its two
    // defaults let a script leave out either trailing argument.
    c.Name("LuaBehaviour")
        .Namespace("LuaManager")
        .Base<engine::Component>()
        .Field("moduleName", &LuaBehaviour::moduleName)
        .RecordList("luaSceneObjects", &LuaBehaviour::luaSceneObjects)
        .RecordList("luaObjectArrays", &LuaBehaviour::luaObjectArrays)
        .RecordList("luaSprites", &LuaBehaviour::luaSprites)
        .RecordList("luaSpriteArrays", &LuaBehaviour::luaSpriteArrays)
        .RecordList("luaBooleans", &LuaBehaviour::luaBooleans)
        .RecordList("luaNumbers", &LuaBehaviour::luaNumbers)
        .RecordList("luaStrings", &LuaBehaviour::luaStrings)
        .RecordList("luaColors", &LuaBehaviour::luaColors)
        .RecordList("luaTexts", &LuaBehaviour::luaTexts)
        .RecordList("luaImages", &LuaBehaviour::luaImages)
        .RecordList("luaButton", &LuaBehaviour::luaButton)
        .RecordList("luaToggles", &LuaBehaviour::luaToggles)
        .RecordList("luaTextInputs", &LuaBehaviour::luaTextInputs)
        .RecordList("luaUIRects", &LuaBehaviour::luaUIRects)
        .RecordList("luaScrollViews", &LuaBehaviour::luaScrollViews)
        .RecordList("luaLocalizedText", &LuaBehaviour::luaLocalizedText)
        .RecordList("luaGridLayouts", &LuaBehaviour::luaGridLayouts)
        .RecordList("luaVerticalLayouts", &LuaBehaviour::luaVerticalLayouts)
        .RecordList("luaPageSnaps", &LuaBehaviour::luaPageSnaps)
        .RecordList("luaBehaviourAdapters", &LuaBehaviour::luaBehaviourAdapters)
        .RecordList("luaContentReferences", &LuaBehaviour::luaContentReferences)
        .RecordList("luaObjects", &LuaBehaviour::luaObjects)
        .RecordList("luaTimelineDirectors", &LuaBehaviour::luaTimelineDirectors)
        .RecordList("luaAnimators", &LuaBehaviour::luaAnimators)
        .Field("hasStarted", &LuaBehaviour::hasStarted)
        .Field("hasAwaked", &LuaBehaviour::hasAwaked)
        .Field("LuaSelfTableInitialized", &LuaBehaviour::LuaSelfTableInitialized)
        .Property("LuaActions", &LuaBehaviour::LuaActions)
        .Method("CreateSelfTable", &LuaBehaviour::CreateSelfTable)
        .Method("SetDataToSelfTable", &LuaBehaviour::SetDataToSelfTable)
        .Method("RegisterAction", &LuaBehaviour::RegisterAction)
        .Method("RegisterActionWithOneArg", &LuaBehaviour::RegisterActionWithOneArg)
        .Method("RegisterActionWithTwoArg", &LuaBehaviour::RegisterActionWithTwoArg)
        .Method("CallMonoBindLuaFunction", &LuaBehaviour::CallFromScript,
                engine::Defaults(host::OptionalValue{}, host::OptionalValue{}))
        .Method("SendLuaMessage", &LuaBehaviour::SendLuaMessage)
        .Method("ProxyCallLua", &LuaBehaviour::ProxyCallLua)
        .Method("SetValue", &LuaBehaviour::SetValue)
        .Method("CopyLuaBindingText", &LuaBehaviour::CopyLuaBindingText)
        .Method("Awake", &LuaBehaviour::Awake)
        .Method("OnEnable", &LuaBehaviour::Enable)
        .Method("Start", &LuaBehaviour::Start)
        .Method("OnDisable", &LuaBehaviour::Disable)
        .Method("OnDestroy", &LuaBehaviour::Destroyed)
        .Method("OnDrawGizmos", &LuaBehaviour::DrawGizmos)
        .Field("LuaSelfTable", &LuaBehaviour::LuaSelfTable)
        .Method("GetLuaSelfTable", &LuaBehaviour::GetLuaSelfTable);
}

// Creates the table at most once; repeated calls return at once, which lets lookups, adapters and
// Awake all call it without knowing who came first.
void LuaBehaviour::CreateSelfTable() {
    if (LuaSelfTableInitialized) return;
    LuaManager* manager = LuaManager::Instance();
    LuaSelfTable = manager->CreateScriptEnvironment(moduleName);
    // The flag is still false here, so a failed creation can be tried again by a later call.
    if (!LuaSelfTable) return;
    // Must be set before the values are injected. If A and B name each other as adapters, creating
    // A creates B, and B then asks for A again; the flag ends that recursion and B receives A's
    // table while it is still being filled.
    LuaSelfTableInitialized = true;
    // Set before the configured values, so a record named "com" would replace it.
    LuaSelfTable.Set("com", ScriptValue(static_cast<engine::Object*>(this)));
    SetDataToSelfTable();
    if (auto init = LuaSelfTable.GetFunction("Init")) init.Call(LuaSelfTable);
    // Awake sets hasAwaked before it calls here, so only a table made ahead of the creation step
    // is recorded as pending.
    if (!hasAwaked) manager->AddPendingGCTable(*this);
}

// The lists are written in the numbered order into one table, so a name used in two lists keeps
// the value of the later one: a number and a string both named "title" leave the string.
// Reordering the calls changes which one wins.
void LuaBehaviour::SetDataToSelfTable() {
    const ScriptTable& t = LuaSelfTable;
    if (!t) return;
    auto object = [](const auto& e) { return ObjectValue(e.value); };
    auto plain = [](const auto& e) { return ScriptValue(e.value); };
    Inject(t, luaSceneObjects, object);      // 1
    for (const LuaObject& e : luaObjects) {  // 2
        if (e.name.empty()) continue;
        // A record holding both an asset and an object passes on the asset.
        t.Set(e.name, e.asset ? ScriptValue(e.asset) : ScriptValue(e.object.Get()));
    }
    Inject(t, luaObjectArrays, [](const LuaSceneObjectArray& e) {  // 3
        return ArrayValue(e.value, [](const SceneObjectRef& o) { return ObjectValue(o); });
    });
    Inject(t, luaSprites, [](const LuaSprite& e) { return e.value ? ScriptValue(e.value) : ScriptValue(); });  // 4
    Inject(t, luaSpriteArrays, [](const LuaSpriteArray& e) {                                                   // 5
        return ArrayValue(e.value, [](const SpritePtr& s) { return s ? ScriptValue(s) : ScriptValue(); });
    });
    Inject(t, luaBooleans, plain);                               // 6
    Inject(t, luaNumbers, plain);                                // 7
    Inject(t, luaStrings, plain);                                // 8
    Inject(t, luaColors, plain);                                 // 9
    Inject(t, luaTexts, object);                                 // 10
    Inject(t, luaImages, object);                                // 11
    Inject(t, luaButton, object);                                // 12
    Inject(t, luaToggles, object);                               // 13
    Inject(t, luaTextInputs, object);                            // 14
    Inject(t, luaUIRects, object);                               // 15
    Inject(t, luaScrollViews, object);                           // 16
    Inject(t, luaLocalizedText, object);                         // 17
    Inject(t, luaPageSnaps, object);                             // 18
    Inject(t, luaContentReferences, plain);                      // 19
    Inject(t, luaTimelineDirectors, object);                     // 20
    Inject(t, luaGridLayouts, object);                           // 21
    Inject(t, luaVerticalLayouts, object);                       // 22
    Inject(t, luaAnimators, object);                             // 23
    for (const LuaBehaviourAdapter& e : luaBehaviourAdapters) {  // 24
        // An adapter hands over the other behaviour's script table, not the component. The table
        // is created on demand, as the other behaviour may not have had its creation step yet. An
        // unnamed record or a missing target writes nothing, while a target whose table could not
        // be created writes an empty value.
        LuaBehaviour* other = e.value.Get();
        if (e.name.empty() || !other) continue;
        other->CreateSelfTable();
        t.Set(e.name, other->LuaSelfTable ? ScriptValue(other->LuaSelfTable) : ScriptValue());
    }
}

// Common end of the three Register methods. Registering a name again replaces the earlier
// callback, even one of another form, since the map holds one action per name.
void LuaBehaviour::Store(std::string method, Action action) {
    (*_luaActions)[method] = std::move(action);
    LuaBehaviourMessageListener* listener = LuaBehaviourMessageListener::CreateListener(*this, method);
    const std::optional<host::FrameMessage> frame = host::FindFrameMessage(method);
    if (!frame) return;
    // Frame messages go through their batch: only the zero-argument form is ever called there.
    host::FrameSubscription& subscription = _frameMessages[static_cast<size_t>(*frame)];
    subscription.SetListener(listener);
    // The action was moved into the map, so it is read back from there.
    const Action& stored = _luaActions->find(method)->second;
    const Action0* call = std::get_if<Action0>(&stored);
    engine::script::ScriptFunction script;
    if (call && *call)
        if (const auto* target = engine::script::ScriptTargetOf(*call))
            script = engine::script::ScriptFunctionOf(**target);
    // Exactly one route is picked. A zero-argument script function is passed as script, and a
    // zero-argument host callback sets the last argument. "Update" registered with one argument
    // gives neither, which makes the behaviour leave a batch it had joined under that name.
    subscription.Set(*this, *frame, script, call && *call && !script);
}

// The map is emptied in place, not replaced, because LuaManager's pending record may share it. The
// subscriptions have to leave separately, since their batches are not reached through the map.
void LuaBehaviour::ClearLuaActions() {
    _luaActions->clear();
    for (host::FrameSubscription& s : _frameMessages) s.Leave();
}

void LuaBehaviour::RefreshFrameMessages() {
    for (host::FrameSubscription& s : _frameMessages) s.Refresh(*this);
}

void LuaBehaviour::RegisterAction(std::string method, Action0 action) {
    Store(std::move(method), std::move(action));
}
void LuaBehaviour::RegisterActionWithOneArg(std::string method, Action1 action) {
    Store(std::move(method), std::move(action));
}
void LuaBehaviour::RegisterActionWithTwoArg(std::string method, Action2 action) {
    Store(std::move(method), std::move(action));
}

namespace {
// Calls a stored callback that may replace or drop itself while it runs. A script callback is kept alive by
// its target alone (a reference count, no allocation); a host one by a copy. A script callback whose runtime
// is gone (the scripts were disposed before this object, as at the application's quit) has nobody left to
// tell: it is skipped.
template <class R, class... P, class... A>
void CallStored(const std::function<R(P...)>& f, const A&... args) {
    if (const auto* target = engine::script::ScriptTargetOf(f)) {
        const engine::ForeignCall<R, P...> keep{*target};
        try {
            // The arguments go to the kept target, not to f, because f may be destroyed by the
            // call.
            return keep(args...);
        } catch (const std::exception&) {
            // The failure is swallowed only if the script function can no longer be obtained from
            // its target. An error raised by a live script still reaches the caller.
            if (keep.target && !engine::script::ScriptFunctionOf(*keep.target)) return;
            throw;
        }
    }
    const std::function<R(P...)> copy = f;
    copy(args...);
}
}  // namespace

// Unknown names, empty callbacks and callbacks of another form are silently ignored, so lifecycle
// steps can send every message without asking whether the script wants it. The iterator must not
// be used after the call, as the callback may have changed the map.
void LuaBehaviour::CallMonoBindLuaFunction(std::string_view msg) {
    auto it = _luaActions->find(msg);
    if (it == _luaActions->end()) return;
    if (auto* f = std::get_if<Action0>(&it->second); f && *f) CallStored(*f);
}

void LuaBehaviour::CallMonoBindLuaFunction(std::string_view msg, const engine::Value& param1) {
    auto it = _luaActions->find(msg);
    if (it == _luaActions->end()) return;
    if (auto* f = std::get_if<Action1>(&it->second); f && *f) CallStored(*f, param1);
}

void LuaBehaviour::CallMonoBindLuaFunction(std::string_view msg, const engine::Value& param1,
                                           const engine::Value& param2) {
    auto it = _luaActions->find(msg);
    if (it == _luaActions->end()) return;
    if (auto* f = std::get_if<Action2>(&it->second); f && *f) CallStored(*f, param1, param2);
}

// The second argument is tested first, because its presence alone selects the two-argument form. A
// call with "Hit" and one value therefore reaches only a callback registered with one argument,
// never one registered with none or two.
void LuaBehaviour::CallFromScript(std::string msg, host::OptionalValue p1, host::OptionalValue p2) {
    if (p2.present) return CallMonoBindLuaFunction(msg, p1.value, p2.value);
    if (p1.present) return CallMonoBindLuaFunction(msg, p1.value);
    CallMonoBindLuaFunction(msg);
}

// Hands the message to the table's own Invoke function, bypassing the action map. Unlike the
// callback calls, it throws when the table or the function is missing.
void LuaBehaviour::SendLuaMessage(std::string_view message) {
    if (!LuaSelfTable) throw std::logic_error("SendLuaMessage on a LuaBehaviour without a script table");
    engine::script::ScriptFunction invoke = LuaSelfTable.GetFunction("Invoke");
    if (!invoke) throw std::logic_error("the script table of '" + moduleName + "' has no function Invoke");
    invoke.Call(LuaSelfTable, message);
}

void LuaBehaviour::ProxyCallLua(std::string_view functionSyntax) {
    if (!LuaSelfTable) return;
    // The text is run as script code behind "self:", so "Open(3)" becomes the chunk
    // "self:Open(3)". Without a table the call does nothing.
    LuaManager::Instance()->ScriptRuntime()->DoString("self:" + std::string(functionSyntax),
                                                      "LuaBehaviour.ProxyCallLua", LuaSelfTable);
}

void LuaBehaviour::SetValue(std::string_view name, const ScriptValue& value) {
    if (!LuaSelfTable) throw std::logic_error("SetValue on a LuaBehaviour without a script table");
    LuaSelfTable.Set(name, value);
}

void LuaBehaviour::Awake() {
    // Returns before hasAwaked is set, so a component that is still unnamed can be given its
    // module name and have Awake called again.
    if (moduleName.empty()) return;
    if (LuaSelfTableInitialized) {
        // The table was made early and is pending; from here on the component releases it itself,
        // so the manager's record has to go.
        if (LuaManager* manager = Manager()) manager->RemovePendingGCTable(*this);
    }
    hasAwaked = true;
    CreateSelfTable();
    // Sent after CreateSelfTable, because the module's Init may be what registers this callback.
    CallMonoBindLuaFunction("Awake");
}

// The frame messages are brought up to date before the script callback runs, so a failing callback
// cannot leave them in the old state. Start and OnDisable keep the same order.
void LuaBehaviour::Enable() {
    RefreshFrameMessages();
    CallMonoBindLuaFunction("OnEnable");
}

void LuaBehaviour::Start() {
    // Set before the callback, so OnStart does not run "Start" a second time after AddLuaBehaviour
    // has called it directly.
    hasStarted = true;
    RefreshFrameMessages();
    CallMonoBindLuaFunction("Start");
}

void LuaBehaviour::OnDisable() {
    RefreshFrameMessages();
    CallMonoBindLuaFunction("OnDisable");
}

void LuaBehaviour::OnDestroy() {
    // A component that was never created leaves its table to LuaManager's pending record.
    if (!Created()) return;
    // Must come before the actions are cleared, or the script's callback would no longer be found.
    CallMonoBindLuaFunction("OnDestroy");
    ClearLuaActions();
    if (LuaSelfTable) {
        if (LuaManager* manager = Manager()) {
            // After the runtime is gone the reference is already dead: it is only dropped.
            if (manager->ScriptRuntime()) LuaSelfTable.Dispose();
            // LuaSelfTableInitialized stays true, so a later CreateSelfTable does not build a new
            // table for the destroyed component.
            LuaSelfTable = {};
        }
    }
}
