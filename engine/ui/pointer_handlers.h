#pragma once
// Interfaces a component implements to receive pointer events, and their delivery. Delivery goes to the
// first object, from the target up through its parents, that has an active and enabled component with the
// handler; every such component on that object receives it. An exception from a handler is logged with
// severity Exception and ends only that handler's call.
#include <exception>
#include <string>
#include <string_view>

#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/ui/pointer_event.h"

namespace engine::ui {

class PointerClickHandler {
public:
    virtual ~PointerClickHandler() = default;
    virtual void OnPointerClick(PointerEvent& event) = 0;
};

class PointerDownHandler {
public:
    virtual ~PointerDownHandler() = default;
    virtual void OnPointerDown(PointerEvent& event) = 0;
};

class PointerUpHandler {
public:
    virtual ~PointerUpHandler() = default;
    virtual void OnPointerUp(PointerEvent& event) = 0;
};

// Enter and exit go to every object of the hovered chain (the hit object and its parents) that the pointer
// newly covers or leaves, not only to the first one with a handler: a panel knows the pointer is over it
// while the pointer is over one of its children.
class PointerEnterHandler {
public:
    virtual ~PointerEnterHandler() = default;
    virtual void OnPointerEnter(PointerEvent& event) = 0;
};

class PointerExitHandler {
public:
    virtual ~PointerExitHandler() = default;
    virtual void OnPointerExit(PointerEvent& event) = 0;
};

// Told at the press, before any movement, that a drag may follow on its object.
class InitializePotentialDragHandler {
public:
    virtual ~InitializePotentialDragHandler() = default;
    virtual void OnInitializePotentialDrag(PointerEvent& event) = 0;
};

class BeginDragHandler {
public:
    virtual ~BeginDragHandler() = default;
    virtual void OnBeginDrag(PointerEvent& event) = 0;
};

// What makes an object draggable: the drag target is the first object from the pressed hit up with one.
class DragHandler {
public:
    virtual ~DragHandler() = default;
    virtual void OnDrag(PointerEvent& event) = 0;
};

class EndDragHandler {
public:
    virtual ~EndDragHandler() = default;
    virtual void OnEndDrag(PointerEvent& event) = 0;
};

class DropHandler {
public:
    virtual ~DropHandler() = default;
    virtual void OnDrop(PointerEvent& event) = 0;
};

class ScrollHandler {
public:
    virtual ~ScrollHandler() = default;
    virtual void OnScroll(PointerEvent& event) = 0;
};

template <class Handler>
bool HasHandler(const SceneObject& object) {
    for (size_t i = 0; i < object.ComponentCount(); ++i) {
        Component* c = object.ComponentAt(i);
        if (c->IsActiveAndEnabled() && dynamic_cast<Handler*>(c)) return true;
    }
    return false;
}

// The first object from `start` up that has the handler, or null.
template <class Handler>
SceneObject* FindHandlerObject(SceneObject* start) {
    for (SceneObject* o = start; o; o = o->GetTransform().Parent() ? &o->GetTransform().Parent()->Owner() : nullptr)
        if (HasHandler<Handler>(*o)) return o;
    return nullptr;
}

// Calls call(handler) on each active and enabled handler component of `target`; returns whether any ran.
template <class Handler, class F>
bool DeliverTo(SceneObject* target, F&& call) {
    if (!target || !target->IsAlive()) return false;
    bool delivered = false;
    // Index loop: a handler may add components.
    for (size_t i = 0; i < target->ComponentCount(); ++i) {
        Component* c = target->ComponentAt(i);
        auto* handler = dynamic_cast<Handler*>(c);
        if (!handler || !c->IsActiveAndEnabled()) continue;
        delivered = true;
        try {
            call(*handler);
        } catch (const std::exception& e) {
            Log::Exception(e.what(), c->Class().FullName() + " pointer handler (object '" + target->Name() + "')\n" +
                                         CurrentStackTrace(2));
        }
    }
    return delivered;
}

// Delivers to the first object from `start` up that has the handler; returns that object, or null.
template <class Handler, class F>
SceneObject* DeliverUpHierarchy(SceneObject* start, F&& call) {
    SceneObject* target = FindHandlerObject<Handler>(start);
    if (target) DeliverTo<Handler>(target, call);
    return target;
}

}  // namespace engine::ui

namespace engine::ui {

enum class KeyCode : int32_t;

// Selection: the event system keeps one selected object, the one that takes keyboard input. It changes on
// a press (to the object from the hit up that has a select handler, or to nothing) or on request.
class SelectHandler {
public:
    virtual ~SelectHandler() = default;
    virtual void OnSelect() = 0;
};

class DeselectHandler {
public:
    virtual ~DeselectHandler() = default;
    virtual void OnDeselect() = 0;
};

// Typed text and keys go to the selected object.
class TextInputHandler {
public:
    virtual ~TextInputHandler() = default;
    virtual void OnTextInput(std::string_view utf8) = 0;
};

class KeyHandler {
public:
    virtual ~KeyHandler() = default;
    // Returns whether the key was used; an unused Escape goes on to the event system's back event.
    virtual bool OnKey(KeyCode key) = 0;
};

}  // namespace engine::ui
