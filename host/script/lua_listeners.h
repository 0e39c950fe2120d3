#pragma once
// Components that receive one family of engine messages and forward each to the LuaBehaviours of their scene
// object that registered a callback under that message name. One listener of a kind per scene object, made
// the first time a LuaBehaviour there registers one of its names; entries are only ever appended.
//
// Rule "enabled": forwarded to a LuaBehaviour that is enabled. Rule "started": also only once it has had
// its start step (frame, late and fixed ticks, drag movement, scroll).
//
// The frame, late and fixed ticks ("Update", "LateUpdate", "FixedUpdate") are not ticks of the listeners:
// their callbacks run in one batch per phase (frame_messages.h). Those listeners only tell the behaviours
// of their list when they become active or inactive, so that the batch skips whom the rule now excludes.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/core/reflection.h"
#include "engine/physics/collider.h"
#include "engine/physics/trigger_handler.h"
#include "engine/render/world/world_pointer.h"
#include "engine/ui/pointer_event.h"
#include "engine/ui/pointer_handlers.h"
#include "host/script/frame_messages.h"

class LuaBehaviour;

class LuaBehaviourMessageListener : public engine::Component {
public:
    static void Describe(engine::ClassBuilder<LuaBehaviourMessageListener>& c);
    const engine::ClassDescription& Class() const override { return engine::ClassOf<LuaBehaviourMessageListener>(); }

    // The 21 message names and the listener kind of each, in table order.
    struct MappingEntry {
        const char* message;
        const engine::ClassDescription& (*kind)();
    };
    static const std::vector<MappingEntry>& Mapping();
    // Attaches (or reuses) the listener for `method` on the behaviour's object and returns it; other names
    // attach nothing (null).
    static LuaBehaviourMessageListener* CreateListener(LuaBehaviour& behaviour, std::string_view method);

    const std::vector<engine::ObjectRef<LuaBehaviour>>& Behaviours() const { return _behaviours; }

    void CallLua(std::string_view messageName);
    void CallLua(std::string_view messageName, const engine::Value& p1);
    void WaitStartedCallLua(std::string_view messageName);
    void WaitStartedCallLua(std::string_view messageName, const engine::Value& p1);
    void WaitStartedCallLua(std::string_view messageName, const engine::Value& p1, const engine::Value& p2);

    // A pointer event as scripts receive it: a host dictionary holding a copy of its fields at the time of
    // the call (a script may keep it). Objects arrive as themselves or nil; `button` is 0 left, 1 right,
    // 2 middle; `hitObject` is the object under the pointer.
    static engine::Value EventData(const engine::ui::PointerEvent& event);

    explicit LuaBehaviourMessageListener(std::optional<host::FrameMessage> frameMessage = std::nullopt)
        : _frameMessage(frameMessage) {}

protected:
    void OnEnable() override { RefreshFrameMessage(); }
    void OnStart() override { RefreshFrameMessage(); }
    void OnDisable() override { RefreshFrameMessage(); }
    void OnDestroyRequested() override { RefreshFrameMessage(); }

private:
    template <class Call>
    void Forward(bool needsStart, Call&& call);
    void RefreshFrameMessage();

    std::optional<host::FrameMessage> _frameMessage;  // set for the frame, late and fixed tick kinds

    std::vector<engine::ObjectRef<LuaBehaviour>> _behaviours;
    std::vector<const LuaBehaviour*> _identities;  // raw identities, so a destroyed entry is never added twice
};

#define GH_LISTENER_KIND(Kind)                                                     \
    static void Describe(engine::ClassBuilder<Kind>& c) {                          \
        c.Name(#Kind).Namespace("LuaManager").Base<LuaBehaviourMessageListener>(); \
    }                                                                              \
    const engine::ClassDescription& Class() const override {                       \
        return engine::ClassOf<Kind>();                                            \
    }

// Application focus and pause (with a bool) and quit.
class CommonListener : public LuaBehaviourMessageListener {
public:
    GH_LISTENER_KIND(CommonListener)
protected:
    void OnApplicationFocus(bool focused) override { CallLua("OnApplicationFocus", focused); }
    void OnApplicationPause(bool paused) override { CallLua("OnApplicationPause", paused); }
    void OnApplicationQuit() override { CallLua("OnApplicationQuit"); }
};

// Trigger contacts; the other collider arrives as the argument.
class OnContactListener : public LuaBehaviourMessageListener, public engine::physics::TriggerHandler {
public:
    GH_LISTENER_KIND(OnContactListener)
    void OnTriggerEnter(engine::physics::Collider* other) override {
        CallLua("OnTriggerEnter", static_cast<engine::Object*>(other));
    }
    void OnTriggerExit(engine::physics::Collider* other) override {
        CallLua("OnTriggerExit", static_cast<engine::Object*>(other));
    }
};

class OnMouseListenerListener : public LuaBehaviourMessageListener, public engine::render::MouseHandler {
public:
    GH_LISTENER_KIND(OnMouseListenerListener)
    void OnMouseDown() override { CallLua("OnMouseDown"); }
    void OnMouseUp() override { CallLua("OnMouseUp"); }
    void OnMouseEnter() override { CallLua("OnMouseEnter"); }
    void OnMouseExit() override { CallLua("OnMouseExit"); }
    void OnMouseDrag() override { CallLua("OnMouseDrag"); }
};

class UpdateListener : public LuaBehaviourMessageListener {
public:
    GH_LISTENER_KIND(UpdateListener)
    UpdateListener() : LuaBehaviourMessageListener(host::FrameMessage::Update) {}
};

class LateUpdateListener : public LuaBehaviourMessageListener {
public:
    GH_LISTENER_KIND(LateUpdateListener)
    LateUpdateListener() : LuaBehaviourMessageListener(host::FrameMessage::LateUpdate) {}
};

class FixedUpdateListener : public LuaBehaviourMessageListener {
public:
    GH_LISTENER_KIND(FixedUpdateListener)
    FixedUpdateListener() : LuaBehaviourMessageListener(host::FrameMessage::FixedUpdate) {}
};

class OnPointerListener : public LuaBehaviourMessageListener,
                          public engine::ui::PointerClickHandler,
                          public engine::ui::PointerUpHandler,
                          public engine::ui::PointerDownHandler {
public:
    GH_LISTENER_KIND(OnPointerListener)
    void OnPointerClick(engine::ui::PointerEvent& e) override { CallLua("OnPointerClick", EventData(e)); }
    void OnPointerUp(engine::ui::PointerEvent& e) override { CallLua("OnPointerUp", EventData(e)); }
    void OnPointerDown(engine::ui::PointerEvent& e) override { CallLua("OnPointerDown", EventData(e)); }
};

// "OnBeginDrag" and "OnEndDrag" follow the rule "enabled", "OnDrag" the rule "started". Having this listener
// makes its object a drag target.
class OnDragListener : public LuaBehaviourMessageListener,
                       public engine::ui::BeginDragHandler,
                       public engine::ui::DragHandler,
                       public engine::ui::EndDragHandler {
public:
    GH_LISTENER_KIND(OnDragListener)
    void OnBeginDrag(engine::ui::PointerEvent& e) override { CallLua("OnBeginDrag", EventData(e)); }
    void OnDrag(engine::ui::PointerEvent& e) override { WaitStartedCallLua("OnDrag", EventData(e)); }
    void OnEndDrag(engine::ui::PointerEvent& e) override { CallLua("OnEndDrag", EventData(e)); }
};

class OnDropListener : public LuaBehaviourMessageListener, public engine::ui::DropHandler {
public:
    GH_LISTENER_KIND(OnDropListener)
    void OnDrop(engine::ui::PointerEvent& e) override { CallLua("OnDrop", EventData(e)); }
};

class OnScrollListener : public LuaBehaviourMessageListener, public engine::ui::ScrollHandler {
public:
    GH_LISTENER_KIND(OnScrollListener)
    void OnScroll(engine::ui::PointerEvent& e) override { WaitStartedCallLua("OnScroll", EventData(e)); }
};

#undef GH_LISTENER_KIND
