/*
 * Connects engine messages to script callbacks. A message name is looked up in a fixed table to
 * find its listener kind, and the behaviour is appended to the listener of that kind on its scene
 * object. Messages then pass through one shared loop, which picks the behaviours allowed to hear
 * them and calls their script function. The kinds made for the frame phases forward nothing and
 * tell their behaviours to refresh their place in the batch. Pointer events are first copied into
 * a dictionary for the scripts.
 */
#include "host/script/lua_listeners.h"

#include <algorithm>
#include <memory>

#include "engine/core/scene_object.h"
#include "engine/script/host_dictionary.h"
#include "host/script/lua_behaviour.h"

void LuaBehaviourMessageListener::Describe(engine::ClassBuilder<LuaBehaviourMessageListener>& c) {
    c.Name("LuaBehaviourMessageListener").Namespace("LuaManager").Base<engine::Component>();
}

const std::vector<LuaBehaviourMessageListener::MappingEntry>& LuaBehaviourMessageListener::Mapping() {
    using engine::ClassOf;
    // Built once, on first use. The kinds are stored as functions, so a class description is
    // fetched when a name matches and not while the table is built.
    static const std::vector<MappingEntry> mapping = {
        {"OnApplicationFocus", &ClassOf<CommonListener>},
        {"OnApplicationPause", &ClassOf<CommonListener>},
        {"OnApplicationQuit", &ClassOf<CommonListener>},
        {"OnTriggerEnter", &ClassOf<OnContactListener>},
        {"OnTriggerExit", &ClassOf<OnContactListener>},
        {"OnMouseDown", &ClassOf<OnMouseListenerListener>},
        {"OnMouseUp", &ClassOf<OnMouseListenerListener>},
        {"OnMouseEnter", &ClassOf<OnMouseListenerListener>},
        {"OnMouseExit", &ClassOf<OnMouseListenerListener>},
        {"OnMouseDrag", &ClassOf<OnMouseListenerListener>},
        {"Update", &ClassOf<UpdateListener>},
        {"FixedUpdate", &ClassOf<FixedUpdateListener>},
        {"LateUpdate", &ClassOf<LateUpdateListener>},
        {"OnPointerClick", &ClassOf<OnPointerListener>},
        {"OnPointerDown", &ClassOf<OnPointerListener>},
        {"OnPointerUp", &ClassOf<OnPointerListener>},
        {"OnBeginDrag", &ClassOf<OnDragListener>},
        {"OnDrag", &ClassOf<OnDragListener>},
        {"OnEndDrag", &ClassOf<OnDragListener>},
        {"OnDrop", &ClassOf<OnDropListener>},
        {"OnScroll", &ClassOf<OnScrollListener>},
    };
    return mapping;
}

// Several names can share one listener. For one behaviour, "OnBeginDrag" attaches an
// OnDragListener and appends the behaviour, "OnDrag" then finds that listener and appends nothing,
// and "OnDrop" attaches a second listener of another kind.
LuaBehaviourMessageListener* LuaBehaviourMessageListener::CreateListener(LuaBehaviour& behaviour,
                                                                         std::string_view method) {
    const auto& mapping = Mapping();
    auto it = std::find_if(mapping.begin(), mapping.end(), [&](const MappingEntry& e) { return e.message == method; });
    if (it == mapping.end()) return nullptr;
    const engine::ClassDescription& kind = it->kind();
    engine::SceneObject& owner = behaviour.Owner();
    LuaBehaviourMessageListener* listener = nullptr;
    for (size_t i = 0; i < owner.ComponentCount() && !listener; ++i) {
        engine::Component* c = owner.ComponentAt(i);
        // The class must match exactly, and each kind in the table derives from this class, which
        // makes the cast valid. A listener already being destroyed is passed over, so that a new
        // one takes its place.
        if (&c->Class() == &kind && !c->IsBeingDestroyed()) listener = static_cast<LuaBehaviourMessageListener*>(c);
    }
    if (!listener) listener = static_cast<LuaBehaviourMessageListener*>(owner.AddComponent(kind));
    // The addresses are compared and never followed, since an entry may belong to a behaviour that
    // is gone.
    if (std::find(listener->_identities.begin(), listener->_identities.end(), &behaviour) !=
        listener->_identities.end())
        return listener;
    listener->_identities.push_back(&behaviour);
    listener->_behaviours.emplace_back(&behaviour);
    return listener;
}

// Passes on the message kind and not the listener's own state, so the same call serves enabling,
// starting, disabling and destruction. Listeners made without a frame message do nothing here.
void LuaBehaviourMessageListener::RefreshFrameMessage() {
    if (!_frameMessage) return;
    for (const auto& ref : _behaviours)
        if (LuaBehaviour* b = ref.Get()) b->RefreshFrameMessage(*_frameMessage);
}

template <class Call>
void LuaBehaviourMessageListener::Forward(bool needsStart, Call&& call) {
    // By index with the length read at every step: a callback may register another behaviour, which then
    // receives this same message if it qualifies.
    for (size_t i = 0; i < _behaviours.size(); ++i) {
        // The checks are made just before each call, so a behaviour that an earlier callback
        // disabled is skipped. The pointer is copied out of the list, so it stays usable if a
        // callback makes the list grow and move.
        LuaBehaviour* b = _behaviours[i].Get();
        if (!b || b->IsBeingDestroyed() || !b->Enabled()) continue;
        if (needsStart && !b->hasStarted) continue;
        call(*b);
    }
}

void LuaBehaviourMessageListener::CallLua(std::string_view m) {
    Forward(false, [&](LuaBehaviour& b) { b.CallMonoBindLuaFunction(m); });
}
// The same value goes to each behaviour in turn, so an event dictionary is built once per message
// and shared by those that hear it.
void LuaBehaviourMessageListener::CallLua(std::string_view m, const engine::Value& p1) {
    Forward(false, [&](LuaBehaviour& b) { b.CallMonoBindLuaFunction(m, p1); });
}
void LuaBehaviourMessageListener::WaitStartedCallLua(std::string_view m) {
    Forward(true, [&](LuaBehaviour& b) { b.CallMonoBindLuaFunction(m); });
}
void LuaBehaviourMessageListener::WaitStartedCallLua(std::string_view m, const engine::Value& p1) {
    Forward(true, [&](LuaBehaviour& b) { b.CallMonoBindLuaFunction(m, p1); });
}
void LuaBehaviourMessageListener::WaitStartedCallLua(std::string_view m, const engine::Value& p1,
                                                     const engine::Value& p2) {
    Forward(true, [&](LuaBehaviour& b) { b.CallMonoBindLuaFunction(m, p1, p2); });
}

engine::Value LuaBehaviourMessageListener::EventData(const engine::ui::PointerEvent& event) {
    using engine::script::ScriptValue;
    auto object = [](engine::SceneObject* o) { return ScriptValue(static_cast<engine::Object*>(o)); };
    auto data = std::make_shared<engine::script::HostDictionary>();
    data->Set("pointerId", ScriptValue(event.pointerId));
    data->Set("button", ScriptValue(static_cast<int32_t>(event.button)));
    data->Set("position", ScriptValue(event.position));
    data->Set("pressPosition", ScriptValue(event.pressPosition));
    data->Set("delta", ScriptValue(event.delta));
    data->Set("scrollDelta", ScriptValue(event.scrollDelta));
    data->Set("clickCount", ScriptValue(event.clickCount));
    data->Set("dragging", ScriptValue(event.dragging));
    data->Set("pressTarget", object(event.pressTarget.Get()));
    data->Set("clickTarget", object(event.clickTarget.Get()));
    data->Set("dragTarget", object(event.dragTarget.Get()));
    data->Set("enterTarget", object(event.enterTarget.Get()));
    data->Set("hitObject", object(event.currentHit.object));
    // Handed over under its base type; LuaHelper::GetBICommonData shows the way back, a dynamic
    // cast from the asset to the dictionary.
    return std::static_pointer_cast<engine::Asset>(data);
}
