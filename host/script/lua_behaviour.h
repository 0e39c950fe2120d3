#pragma once
// The component that binds one script table to a scene object. On its creation step it asks LuaManager for
// a fresh instance of the module named by moduleName, sets itself under "com", injects its binding lists,
// calls the instance's "Init", and from then on forwards its lifecycle steps (and, through the message
// listeners, the engine messages the instance registered for) to the callbacks registered by name.
//
// A table made before the creation step (a lookup, an adapter, AddLuaComponent on an inactive object) is
// pending: LuaManager releases it if the component is destroyed without ever being created.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/reflection.h"
#include "engine/script/script_ref.h"
#include "engine/script/script_value.h"
#include "host/script/frame_messages.h"
#include "host/script/generic_field.h"
#include "host/script/value_argument.h"

class LuaBehaviour : public engine::Component {
public:
    using Action0 = std::function<void()>;
    using Action1 = std::function<void(engine::Value)>;
    using Action2 = std::function<void(engine::Value, engine::Value)>;
    // A callback keeps the form it was registered in; a call of another form finds nothing.
    using Action = std::variant<std::monostate, Action0, Action1, Action2>;
    using ActionMap = std::map<std::string, Action, std::less<>>;

    LuaBehaviour();
    ~LuaBehaviour() override;

    static void Describe(engine::ClassBuilder<LuaBehaviour>& c);
    const engine::ClassDescription& Class() const override { return engine::ClassOf<LuaBehaviour>(); }

    std::string moduleName;

    std::vector<LuaSceneObject> luaSceneObjects;
    std::vector<LuaSceneObjectArray> luaObjectArrays;
    std::vector<LuaSprite> luaSprites;
    std::vector<LuaSpriteArray> luaSpriteArrays;
    std::vector<LuaBoolean> luaBooleans;
    std::vector<LuaNumber> luaNumbers;
    std::vector<LuaString> luaStrings;
    std::vector<LuaColor> luaColors;
    std::vector<LuaText> luaTexts;
    std::vector<LuaImage> luaImages;
    std::vector<LuaButton> luaButton;
    std::vector<LuaToggle> luaToggles;
    std::vector<LuaTextInput> luaTextInputs;
    std::vector<LuaUIRect> luaUIRects;
    std::vector<LuaScrollView> luaScrollViews;
    std::vector<LuaLocalizedText> luaLocalizedText;
    std::vector<LuaGridLayout> luaGridLayouts;
    std::vector<LuaVerticalLayout> luaVerticalLayouts;
    std::vector<LuaPageSnap> luaPageSnaps;
    std::vector<LuaBehaviourAdapter> luaBehaviourAdapters;
    std::vector<LuaContentReference> luaContentReferences;
    std::vector<LuaObject> luaObjects;
    std::vector<LuaTimelineDirector> luaTimelineDirectors;
    std::vector<LuaAnimator> luaAnimators;

    bool hasStarted = false;
    bool hasAwaked = false;
    engine::script::ScriptTable LuaSelfTable;
    bool LuaSelfTableInitialized = false;
    engine::script::ScriptTable GetLuaSelfTable() const { return LuaSelfTable; }

    const ActionMap& LuaActions() const { return *_luaActions; }
    // Shared with LuaManager's pending record, which may outlive this component.
    const std::shared_ptr<ActionMap>& SharedActions() const { return _luaActions; }
    // The key of the pending-collection record.
    int64_t HashCode() const { return static_cast<int64_t>(InstanceId()); }

    void CreateSelfTable();
    void SetDataToSelfTable();

    void RegisterAction(std::string method, Action0 action);
    void RegisterActionWithOneArg(std::string method, Action1 action);
    void RegisterActionWithTwoArg(std::string method, Action2 action);
    void CallMonoBindLuaFunction(std::string_view msg);
    void CallMonoBindLuaFunction(std::string_view msg, const engine::Value& param1);
    void CallMonoBindLuaFunction(std::string_view msg, const engine::Value& param1, const engine::Value& param2);

    // Empties the action map, and with it this component's frame messages.
    void ClearLuaActions();
    const host::FrameSubscription& FrameSubscriptionOf(host::FrameMessage m) const {
        return _frameMessages[static_cast<size_t>(m)];
    }
    // Pause or resume this component's frame messages from its state and its listeners' (their steps call it).
    void RefreshFrameMessages();
    void RefreshFrameMessage(host::FrameMessage m) { _frameMessages[static_cast<size_t>(m)].Refresh(*this); }

    void SendLuaMessage(std::string_view message);
    void ProxyCallLua(std::string_view functionSyntax);
    void SetValue(std::string_view name, const engine::script::ScriptValue& value);
    void CopyLuaBindingText() {}

    // The lifecycle steps by their message names; the engine's steps call them, and AddLuaComponent calls
    // the first three at once on an active object.
    void Awake();
    void Enable();
    void Start();
    void Disable() { OnDisable(); }
    void Destroyed() { OnDestroy(); }
    // Drawn only by an editor; the message is forwarded when a script sends it.
    void DrawGizmos() { CallMonoBindLuaFunction("OnDrawGizmos"); }

protected:
    void OnCreate() override { Awake(); }
    void OnEnable() override { Enable(); }
    // AddLuaComponent on an active object has started the behaviour already: "Start" runs once.
    void OnStart() override {
        if (!hasStarted) Start();
    }
    void OnDisable() override;
    void OnDestroy() override;
    void OnDestroyRequested() override { RefreshFrameMessages(); }

private:
    void Store(std::string method, Action action);
    // The script form of CallMonoBindLuaFunction: the form follows the arguments given.
    void CallFromScript(std::string msg, host::OptionalValue p1, host::OptionalValue p2);

    std::shared_ptr<ActionMap> _luaActions = std::make_shared<ActionMap>();
    host::FrameSubscription _frameMessages[host::kFrameMessageCount];
};

namespace engine {
// A registered callback goes back to scripts as the function it was registered with (a map of them as a
// table by message name); the bridge never reads one back.
template <>
struct ArgTraits<LuaBehaviour::Action> {
    static constexpr ParamShape shape = ParamShape::Function;
    static std::string Label() { return "function"; }
    static void Write(ResultWriter& w, const LuaBehaviour::Action& action) {
        std::visit(
            [&w](const auto& f) {
                using F = std::decay_t<decltype(f)>;
                if constexpr (std::is_same_v<F, std::monostate>)
                    w.WriteNil();
                else
                    ArgTraits<F>::Write(w, f);
            },
            action);
    }
};
}  // namespace engine

namespace host {
// An engine value as a script value (objects by reference, assets held).
engine::script::ScriptValue ToScriptValue(const engine::Value& value);
}  // namespace host
