#pragma once
// Turns pointer input at screen points into interface events. Every input ray-casts its point (topmost
// graphic first, see graphic_raycast.h).
//   Hover: when the topmost hit changes, exit goes to the objects of the old hovered chain (the hit object and
//     its parents) that the new one does not share, innermost first, then enter to the newly covered ones.
//     A pointer keeps hovering after its release, as a mouse does.
//   Press: to the press handler on the hit object or its nearest parent with one. The first object from the
//     hit up with a drag handler becomes the drag target (told through its potential-drag handler).
//   Move while pressed: once the pointer is `pixelDragThreshold` pixels or more from where it went down, the
//     drag target gets begin-drag and the press can no longer click; then drag on every move that changes
//     the position, the first one included.
//   Release: up to the object that took the press; a click when no drag began and the release lands on the
//     click handler object the press found; after a drag, drop to the drop handler under the pointer, then
//     end-drag to the drag target. A release at a new point moves the pointer there first.
//   Scroll: to the scroll handler under the pointer.
// A drag target destroyed mid-drag gets nothing more, and nothing is dropped for it. The event system in use
// is the one enabled last.
// Keyboard: one object is selected at a time (see SelectHandler). A press selects the object from the hit up
// with a select handler, or nothing; SubmitText and SubmitKey go to the selected object's text and key
// handlers. Escape that nothing selected uses (nothing selected, or its handler declined it) raises onBack;
// Tab that the selected object declines moves the selection to the next selectable object that takes text.
#include <map>
#include <memory>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/ui/click_event.h"
#include "engine/ui/key_code.h"
#include "engine/ui/pointer_event.h"

namespace engine {
class SceneObject;
}

namespace engine::ui {

class EventSystem : public Component {
public:
    static void Describe(ClassBuilder<EventSystem>& c);
    const ClassDescription& Class() const override { return ClassOf<EventSystem>(); }

    // Null when no event system is enabled.
    static EventSystem* Current();

    // Whether pointers other than the first (id 0) are taken; off, their input is ignored.
    static inline bool multiTouchEnabled = true;
    // Whether a pointer has been seen, and where it last was.
    bool HasPointer(int32_t pointerId = 0) const { return FindState(pointerId) != nullptr; }
    Vector2 PointerPosition(int32_t pointerId = 0) const;

    // Screen pixels a pressed pointer must move before a drag begins.
    int32_t pixelDragThreshold = 10;

    std::vector<GraphicHit> RaycastAll(Vector2 screenPoint) const;
    // Returns whether the press reached a handler.
    bool PointerDown(Vector2 screenPoint, int32_t pointerId = 0, int32_t button = 0);
    // Moves the pointer (pressed or not): hover changes, and drag while pressed.
    void PointerMove(Vector2 screenPoint, int32_t pointerId = 0);
    // Returns the object that received the click, or null.
    SceneObject* PointerUp(Vector2 screenPoint, int32_t pointerId = 0);
    // A press and a release at the same point.
    SceneObject* Click(Vector2 screenPoint, int32_t pointerId = 0);
    // A press at `from`, `steps` equal moves to `to` and the release there. Returns the object that was
    // dragged, or null when no drag began.
    SceneObject* Drag(Vector2 from, Vector2 to, int32_t steps = 1, int32_t pointerId = 0);
    // Moves the pointer to the point and scrolls by `scrollDelta`; returns the object that took the scroll.
    SceneObject* Scroll(Vector2 screenPoint, Vector2 scrollDelta, int32_t pointerId = 0);

    // Whether a pointer is down.
    bool IsPressed(int32_t pointerId = 0) const;
    // Whether a pointer's drag has begun and it is still down.
    bool IsDragging(int32_t pointerId = 0) const;
    // The object a pointer's drag moves while it lasts, or null.
    SceneObject* DragTarget(int32_t pointerId = 0) const;
    // The innermost object a pointer is over, or null.
    SceneObject* HoverTarget(int32_t pointerId = 0) const;

    // The object that takes keyboard input, or null. Selecting deselects the previous one first.
    SceneObject* CurrentSelected() const;
    void SetSelected(SceneObject* object);
    // Text typed on the keyboard (or an input method's committed text), as UTF-8. Returns whether a
    // selected object took it.
    bool SubmitText(std::string_view utf8);
    // A key that is not text. Returns whether anything used it (onBack counts).
    bool SubmitKey(KeyCode key);

    // The platform's "back": Escape with nothing selected to take it.
    ClickEvent onBack;

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    struct PointerState {
        PointerEvent event;
        bool pressed = false;
        std::vector<ObjectRef<SceneObject>> hovered;  // the hovered chain, innermost first
    };
    // Shared so that a handler that re-enters the event system or disables it cannot pull the state from
    // under the delivery that called it.
    using StatePtr = std::shared_ptr<PointerState>;

    StatePtr FindState(int32_t pointerId) const;
    StatePtr StateFor(int32_t pointerId);
    void MoveTo(PointerState& state, Vector2 screenPoint);
    void UpdateHover(PointerState& state);
    void UpdateDrag(PointerState& state);

    void SelectNext();

    std::map<int32_t, StatePtr> _pointers;  // pointers seen, down or hovering
    ObjectRef<SceneObject> _selected;
};

}  // namespace engine::ui
