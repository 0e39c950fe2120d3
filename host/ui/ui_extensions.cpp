/*
 * Implements static helpers that scripts and host code call on buttons, toggles, events, scene
 * objects and rectangles. The helpers keep no state of their own; each checks its argument and
 * then works on the object passed in. Controls and rectangles go through Require, which throws on
 * null, while the scene-object helpers quietly do nothing when there is no live object. Both
 * RemoveAllListener methods build on EventExtension, which finds the concrete event type at run
 * time. Every child removal ends in Release, which detaches the child before giving it back to the
 * resource service.
 */
#include "host/ui/ui_extensions.h"

#include "engine/core/component.h"
#include "engine/core/scene_object.h"
#include "engine/ui/button.h"
#include "engine/ui/click_event.h"
#include "engine/ui/image.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/toggle.h"
#include "host/assets/resource_manager.h"

namespace Common {

namespace {
// Turns a null argument into an error that names the call, such as "SetLeft needs an object, got
// nil", and otherwise gives a reference, so callers need no check of their own.
template <class T>
T& Require(T* p, const char* operation) {
    if (!p) throw engine::ValueError(std::string(operation) + " needs an object, got nil");
    return *p;
}

// Gives a scene object as itself and a component as its owner. Null, dead objects and other kinds,
// such as assets, give null, which callers take as nothing to do.
engine::SceneObject* SceneObjectOf(engine::Object* o) {
    if (!o || !o->IsAlive()) return nullptr;
    if (auto* so = dynamic_cast<engine::SceneObject*>(o)) return so;
    if (auto* c = dynamic_cast<engine::Component*>(o)) return &c->Owner();
    return nullptr;
}

void Release(engine::SceneObject& child) {
    // Detaching comes first so that the child leaves the parent's list at once. RemoveAllChildren
    // relies on this to make progress.
    child.GetTransform().SetParent(nullptr, false);
    Managers::ResourceManager::Instance().ReleaseInstance(&child);
}

// Applies `f` to the event object whatever its argument types.
template <class F>
bool WithEvent(engine::Object* event, F&& f) {
    using namespace engine::ui;
    // The comma runs f and then returns true, whatever f returns. Each branch is compiled for its
    // own event type, so f has to accept all six, and a new event type needs a branch here. A null
    // event fails every cast and ends in false.
    if (auto* e = dynamic_cast<ClickEvent*>(event)) return f(*e), true;
    if (auto* e = dynamic_cast<BoolEvent*>(event)) return f(*e), true;
    if (auto* e = dynamic_cast<FloatEvent*>(event)) return f(*e), true;
    if (auto* e = dynamic_cast<IntEvent*>(event)) return f(*e), true;
    if (auto* e = dynamic_cast<StringEvent*>(event)) return f(*e), true;
    if (auto* e = dynamic_cast<Vector2Event*>(event)) return f(*e), true;
    return false;
}

// Null and objects that are not one of the known events both end in the same ValueError, which
// carries the operation's name.
void RequireEvent(engine::Object* event, const char* operation, auto&& f) {
    if (!WithEvent(event, f)) throw engine::ValueError(std::string(operation) + " needs a control event");
}
}  // namespace

// ---- buttons and toggles ----

void ButtonExtension::Describe(engine::ClassBuilder<ButtonExtension>& c) {
    c.Name("ButtonExtension")
        .Namespace("Common")
        .StaticMethod("AddOnClickListener", &ButtonExtension::AddOnClickListener)
        .StaticMethod("RemoveOnClickListener", &ButtonExtension::RemoveOnClickListener)
        .StaticMethod("RemoveAllListener", &ButtonExtension::RemoveAllListener);
}

engine::ui::ListenerId ButtonExtension::AddOnClickListener(engine::ui::Button* button, std::function<void()> callback) {
    return Require(button, "AddOnClickListener").onClick.AddListener(std::move(callback));
}

bool ButtonExtension::RemoveOnClickListener(engine::ui::Button* button, engine::ui::ListenerId id) {
    return Require(button, "RemoveOnClickListener").onClick.RemoveListener(id);
}

void ButtonExtension::RemoveAllListener(engine::ui::Button* button) {
    auto& event = Require(button, "RemoveAllListener").onClick;
    event.RemoveAllListeners();
    EventExtension::ReleasePersistentListeners(&event);
    // Rebuilds the cached list only after both kinds of listener have been dealt with, so that
    // neither is left in the cache.
    EventExtension::ReleaseUnusedListeners(&event);
    // Raised last on purpose: any earlier, it would run the very callbacks being released.
    event.Invoke();
}

void ToggleExtension::Describe(engine::ClassBuilder<ToggleExtension>& c) {
    c.Name("ToggleExtension")
        .Namespace("Common")
        .StaticMethod("AddOnValueChangedListener", &ToggleExtension::AddOnValueChangedListener)
        .StaticMethod("RemoveOnValueChangedListener", &ToggleExtension::RemoveOnValueChangedListener)
        .StaticMethod("RemoveAllListener", &ToggleExtension::RemoveAllListener);
}

engine::ui::ListenerId ToggleExtension::AddOnValueChangedListener(engine::ui::Toggle* toggle,
                                                                  std::function<void(bool)> callback) {
    return Require(toggle, "AddOnValueChangedListener").onValueChanged.AddListener(std::move(callback));
}

bool ToggleExtension::RemoveOnValueChangedListener(engine::ui::Toggle* toggle, engine::ui::ListenerId id) {
    return Require(toggle, "RemoveOnValueChangedListener").onValueChanged.RemoveListener(id);
}

// Follows the same order as the button version. The closing false goes straight to the event,
// whatever state the toggle is in, and does not switch the toggle.
void ToggleExtension::RemoveAllListener(engine::ui::Toggle* toggle) {
    auto& event = Require(toggle, "RemoveAllListener").onValueChanged;
    event.RemoveAllListeners();
    EventExtension::ReleasePersistentListeners(&event);
    EventExtension::ReleaseUnusedListeners(&event);
    event.Invoke(false);
}

void EventExtension::Describe(engine::ClassBuilder<EventExtension>& c) {
    c.Name("EventExtension")
        .Namespace("Common")
        .StaticMethod("ReleasePersistentListeners", &EventExtension::ReleasePersistentListeners)
        .StaticMethod("ReleaseUnusedListeners", &EventExtension::ReleaseUnusedListeners);
}

// The generic lambda lets one body serve every event type that WithEvent knows.
void EventExtension::ReleasePersistentListeners(engine::Object* event) {
    RequireEvent(event, "ReleasePersistentListeners", [](auto& e) { e.ReleasePersistentListeners(); });
}

// Removes nothing by itself. It only has the event rebuild its cached calls, so it belongs after
// the calls that drop listeners.
void EventExtension::ReleaseUnusedListeners(engine::Object* event) {
    RequireEvent(event, "ReleaseUnusedListeners", [](auto& e) { e.PrepareInvoke(); });
}

// ---- scene objects ----

void SceneObjectExtensions::Describe(engine::ClassBuilder<SceneObjectExtensions>& c) {
    c.Name("SceneObjectExtensions")
        .Namespace("Common")
        .StaticMethod("IsNull", &SceneObjectExtensions::IsNull)
        .StaticMethod("RemoveAllChildren", &SceneObjectExtensions::RemoveAllChildren)
        .StaticMethod("RemoveChild", &SceneObjectExtensions::RemoveChild)
        .StaticMethod("RemoveChildByName", &SceneObjectExtensions::RemoveChildByName);
}

// Stricter than a null test: an object whose destruction has begun already counts as null,
// although it is still alive. Live objects that are neither scene objects nor components, such as
// assets, are not null.
bool SceneObjectExtensions::IsNull(engine::Object* object) {
    if (!object || !object->IsAlive()) return true;
    if (auto* so = dynamic_cast<engine::SceneObject*>(object)) return so->IsBeingDestroyed();
    if (auto* c = dynamic_cast<engine::Component*>(object)) return c->IsBeingDestroyed();
    return false;
}

// Takes the first child again and again instead of walking the list, because each Release shortens
// it. Three children give counts of 3, 2, 1 and 0, and the loop would not end if Release left the
// child attached.
void SceneObjectExtensions::RemoveAllChildren(engine::Object* parent) {
    engine::SceneObject* p = SceneObjectOf(parent);
    if (!p) return;
    while (p->GetTransform().ChildCount() > 0) Release(p->GetTransform().GetChild(0)->Owner());
}

// Looks at direct children only, so a deeper descendant or an object under another parent is left
// alone.
void SceneObjectExtensions::RemoveChild(engine::Object* parent, engine::Object* child) {
    engine::SceneObject* p = SceneObjectOf(parent);
    engine::SceneObject* c = SceneObjectOf(child);
    if (!p || !c) return;
    for (engine::Transform* t : p->GetTransform().Children())
        if (&t->Owner() == c) {
            // Release changes the list this loop is walking, so the method has to return right
            // after it.
            Release(*c);
            return;
        }
}

void SceneObjectExtensions::RemoveChildByName(engine::Object* parent, std::string_view name) {
    engine::SceneObject* p = SceneObjectOf(parent);
    if (!p) return;
    // Matches are collected first and released afterwards, because releasing inside the loop would
    // change the list being walked. Children "Item", "Icon", "Item" with the name "Item" lose both
    // the first and the last.
    std::vector<engine::SceneObject*> matches;
    for (engine::Transform* t : p->GetTransform().Children())
        if (t->Owner().Name() == name) matches.push_back(&t->Owner());
    for (engine::SceneObject* m : matches) Release(*m);
}

// ---- rectangles and values ----

void MLFExtension::Describe(engine::ClassBuilder<MLFExtension>& c) {
    c.Name("MLFExtension")
        .Namespace("Common")
        .StaticMethod("SetLeft", &MLFExtension::SetLeft)
        .StaticMethod("SetRight", &MLFExtension::SetRight)
        .StaticMethod("SetTop", &MLFExtension::SetTop)
        .StaticMethod("SetBottom", &MLFExtension::SetBottom)
        .StaticMethod("SetAlpha", &MLFExtension::SetAlpha)
        .StaticMethod("ConvertObjectsToStrings", &MLFExtension::ConvertObjectsToStrings)
        .StaticMethod("DecimalToFloat", &MLFExtension::DecimalToFloat);
}

void MLFExtension::SetLeft(engine::ui::RectTransform* rect, float left) {
    auto& r = Require(rect, "SetLeft");
    // Writes only x and passes the current y back, so the bottom distance set by SetBottom
    // survives.
    r.SetOffsetMin({left, r.OffsetMin().y});
}

void MLFExtension::SetRight(engine::ui::RectTransform* rect, float right) {
    auto& r = Require(rect, "SetRight");
    // The maximum offset grows to the right, so an inward distance is negated: a right of 10
    // stores -10. The top distance in y is kept.
    r.SetOffsetMax({-right, r.OffsetMax().y});
}

void MLFExtension::SetTop(engine::ui::RectTransform* rect, float top) {
    auto& r = Require(rect, "SetTop");
    // Negated for the same reason, as the offset grows upwards: a top of 20 stores -20 in y.
    r.SetOffsetMax({r.OffsetMax().x, -top});
}

void MLFExtension::SetBottom(engine::ui::RectTransform* rect, float bottom) {
    auto& r = Require(rect, "SetBottom");
    // The minimum offset already grows inwards from the bottom edge, so the distance is stored
    // with its sign unchanged.
    r.SetOffsetMin({r.OffsetMin().x, bottom});
}

// Changes only the alpha and keeps the red, green and blue. The value is stored as given, without
// a clamp to 0 … 1.
void MLFExtension::SetAlpha(engine::ui::Image* image, float alpha) {
    Require(image, "SetAlpha").color.a = alpha;
}

// Gives exactly one string per input, in the same order, so out[i] belongs to objects[i].
std::vector<std::string> MLFExtension::ConvertObjectsToStrings(const std::vector<engine::Object*>& objects) {
    std::vector<std::string> out;
    out.reserve(objects.size());
    for (engine::Object* o : objects) {
        if (!o || !o->IsAlive()) {
            // An empty string holds the place of an absent object. Skipping it would shift every
            // later name: a scene object "A", null and a scene object "B" give "A", "" and "B".
            out.emplace_back();
        } else if (auto* so = dynamic_cast<engine::SceneObject*>(o)) {
            out.push_back(so->Name());
        } else if (auto* c = dynamic_cast<engine::Component*>(o)) {
            out.push_back(c->Owner().Name());
        } else if (auto* a = dynamic_cast<engine::Asset*>(o)) {
            out.push_back(a->Name());
        } else {
            // A live object of any other kind also gets an empty string, not an error.
            out.emplace_back();
        }
    }
    return out;
}

// Narrowing rounds to what a float can hold, about seven significant digits: 16777217 becomes
// 16777216.
float MLFExtension::DecimalToFloat(double value) {
    return static_cast<float>(value);
}

}  // namespace Common
