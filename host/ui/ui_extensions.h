#pragma once
// Small static utilities the widgets, the game cleanup and the scripts share (namespace Common). Scripts
// reach most of them as methods of the extended objects (button:AddOnClickListener(f), rect:SetLeft(10)).
//   Listener utilities: run-time listeners are added and removed by the id AddOn…Listener returns.
//   RemoveAllListener releases every listener of a button's click or a toggle's change: run-time ones are
//   dropped, those bound in the layout switched off for the rest of the control's life, the cached call list
//   rebuilt, and the event raised once (a toggle's with false) with nothing left to run.
//   Scene-object utilities take a scene object or a transform standing for it; children leave through the
//   resource service's ReleaseInstance, detached from their parent first.
//   Rectangle setters take distances measured inwards from the anchor edges.
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/reflection.h"
#include "engine/ui/event.h"

namespace engine {
class SceneObject;
}
namespace engine::ui {
class Button;
class ClickEvent;
class Image;
class RectTransform;
class Toggle;
}  // namespace engine::ui

namespace Common {

class ButtonExtension {
public:
    static void Describe(engine::ClassBuilder<ButtonExtension>& c);
    static engine::ui::ListenerId AddOnClickListener(engine::ui::Button* button, std::function<void()> callback);
    static bool RemoveOnClickListener(engine::ui::Button* button, engine::ui::ListenerId id);
    static void RemoveAllListener(engine::ui::Button* button);
};

class ToggleExtension {
public:
    static void Describe(engine::ClassBuilder<ToggleExtension>& c);
    static engine::ui::ListenerId AddOnValueChangedListener(engine::ui::Toggle* toggle,
                                                            std::function<void(bool)> callback);
    static bool RemoveOnValueChangedListener(engine::ui::Toggle* toggle, engine::ui::ListenerId id);
    static void RemoveAllListener(engine::ui::Toggle* toggle);
};

// Works on any control event (ClickEvent, BoolEvent, FloatEvent, IntEvent, StringEvent, Vector2Event).
class EventExtension {
public:
    static void Describe(engine::ClassBuilder<EventExtension>& c);
    static void ReleasePersistentListeners(engine::Object* event);
    static void ReleaseUnusedListeners(engine::Object* event);
};

class SceneObjectExtensions {
public:
    static void Describe(engine::ClassBuilder<SceneObjectExtensions>& c);
    static bool IsNull(engine::Object* object);
    static void RemoveAllChildren(engine::Object* parent);
    // The first child that is this object (or this transform's object).
    static void RemoveChild(engine::Object* parent, engine::Object* child);
    static void RemoveChildByName(engine::Object* parent, std::string_view name);
};

class MLFExtension {
public:
    static void Describe(engine::ClassBuilder<MLFExtension>& c);
    static void SetLeft(engine::ui::RectTransform* rect, float left);
    static void SetRight(engine::ui::RectTransform* rect, float right);
    static void SetTop(engine::ui::RectTransform* rect, float top);
    static void SetBottom(engine::ui::RectTransform* rect, float bottom);
    static void SetAlpha(engine::ui::Image* image, float alpha);
    // "" for an absent object; a scene object or component gives its object's name, an asset its name.
    static std::vector<std::string> ConvertObjectsToStrings(const std::vector<engine::Object*>& objects);
    static float DecimalToFloat(double value);
};

}  // namespace Common
