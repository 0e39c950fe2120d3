/*
 * Keeps one PointerState per pointer id, made on first use and held until OnDisable, and turns
 * each input into handler calls. An input looks up its state, MoveTo refreshes position, hit and
 * hover, UpdateDrag starts or continues a drag, and then the press, release or scroll is
 * delivered. Handlers may call back in, so fields are set before delivery where a nested call
 * depends on them, and objects are held by reference and looked up again afterwards. Keyboard
 * input shares nothing with the pointers but the selection, which a press also changes.
 */
#include "engine/ui/event_system.h"

#include <algorithm>
#include <utility>

#include "engine/core/scene_object.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic_raycast.h"
#include "engine/ui/pointer_handlers.h"

namespace engine::ui {

namespace {
// Raw pointers in the order of enabling. Each entry stays valid because OnDisable takes it out
// again.
std::vector<EventSystem*>& EnabledSystems() {
    static std::vector<EventSystem*> systems;
    return systems;
}

// An object whose Destroy was called takes no more events, even before its teardown at the end of the frame.
SceneObject* Live(const ObjectRef<SceneObject>& ref) {
    SceneObject* o = ref.Get();
    return o && !o->IsBeingDestroyed() ? o : nullptr;
}

// Null at a root object, which ends the upward walk that builds a hover chain.
SceneObject* ParentOf(SceneObject& o) {
    Transform* parent = o.GetTransform().Parent();
    return parent ? &parent->Owner() : nullptr;
}

// Pass a non-null object: a reference whose object is gone gives null and would match a null `o`.
bool Contains(const std::vector<ObjectRef<SceneObject>>& chain, SceneObject* o) {
    return std::any_of(chain.begin(), chain.end(), [o](const ObjectRef<SceneObject>& r) { return r.Get() == o; });
}
}  // namespace

void EventSystem::Describe(ClassBuilder<EventSystem>& c) {
    c.Name("EventSystem")
        .Namespace("Engine")
        .Base<Component>()
        .Field("pixelDragThreshold", &EventSystem::pixelDragThreshold)
        .StaticField("multiTouchEnabled", &EventSystem::multiTouchEnabled)
        .StaticMethod("GetCurrent", &EventSystem::Current)
        .Method("PointerDown", &EventSystem::PointerDown, Defaults(int32_t{0}, int32_t{0}))
        .Method("PointerMove", &EventSystem::PointerMove, Defaults(int32_t{0}))
        .Method("PointerUp", &EventSystem::PointerUp, Defaults(int32_t{0}))
        .Method("Click", &EventSystem::Click, Defaults(int32_t{0}))
        .Method("Drag", &EventSystem::Drag, Defaults(int32_t{1}, int32_t{0}))
        .Method("Scroll", &EventSystem::Scroll, Defaults(int32_t{0}))
        .Method("IsPressed", &EventSystem::IsPressed, Defaults(int32_t{0}))
        .Method("IsDragging", &EventSystem::IsDragging, Defaults(int32_t{0}))
        .Method("GetDragTarget", &EventSystem::DragTarget, Defaults(int32_t{0}))
        .Method("GetHoverTarget", &EventSystem::HoverTarget, Defaults(int32_t{0}))
        .Property("currentSelectedGameObject", &EventSystem::CurrentSelected, &EventSystem::SetSelected)
        .Derived()  // what the player selected: a copy selects nothing (and tells nobody) until told
        .Method("SetSelectedGameObject", &EventSystem::SetSelected)
        .Method("SubmitText", &EventSystem::SubmitText)
        .Method("SubmitKey", &EventSystem::SubmitKey)
        .Property("onBack", [](const EventSystem& e) { return const_cast<ClickEvent*>(&e.onBack); })
        .Enum<KeyCode>("KeyCode", {{"None", KeyCode::None},
                                   {"Backspace", KeyCode::Backspace},
                                   {"Tab", KeyCode::Tab},
                                   {"Return", KeyCode::Return},
                                   {"Escape", KeyCode::Escape},
                                   {"Delete", KeyCode::Delete},
                                   {"Left", KeyCode::Left},
                                   {"Right", KeyCode::Right},
                                   {"Up", KeyCode::Up},
                                   {"Down", KeyCode::Down},
                                   {"Home", KeyCode::Home},
                                   {"End", KeyCode::End}});
}

EventSystem* EventSystem::Current() {
    // Disabling the newest system makes the one enabled before it current again.
    return EnabledSystems().empty() ? nullptr : EnabledSystems().back();
}

void EventSystem::OnEnable() {
    EnabledSystems().push_back(this);
}

// A press, drag, hover or selection in progress ends silently here: no release, end-drag, exit or
// deselect call is made. A delivery already under way keeps its own shared pointer to the state.
void EventSystem::OnDisable() {
    std::erase(EnabledSystems(), this);
    _pointers.clear();
    _selected.Reset();
}

std::vector<GraphicHit> EventSystem::RaycastAll(Vector2 screenPoint) const {
    // The qualifier is needed: the plain name would find this member and call itself forever.
    return ui::RaycastAll(screenPoint);
}

// Never creates a state, so asking about an unknown pointer does not make it count as seen.
EventSystem::StatePtr EventSystem::FindState(int32_t pointerId) const {
    auto it = _pointers.find(pointerId);
    return it == _pointers.end() ? nullptr : it->second;
}

EventSystem::StatePtr EventSystem::StateFor(int32_t pointerId) {
    // For a new id the map inserts a null pointer, which is filled in below.
    StatePtr& state = _pointers[pointerId];
    if (!state) {
        state = std::make_shared<PointerState>();
        state->event.pointerId = pointerId;
    }
    return state;
}

void EventSystem::MoveTo(PointerState& state, Vector2 screenPoint) {
    PointerEvent& event = state.event;
    // Must come before the position is overwritten: going from (10, 10) to (13, 14) gives a delta
    // of (3, 4).
    event.delta = screenPoint - event.position;
    event.position = screenPoint;
    std::vector<GraphicHit> hits = RaycastAll(screenPoint);
    event.currentHit = hits.empty() ? GraphicHit{} : hits.front();
    UpdateHover(state);
}

// Compares the old and new chains from the hit object up to the root. With old chain A, P, Root
// and new chain B, P, Root, A gets exit and B gets enter; P and Root hear nothing.
void EventSystem::UpdateHover(PointerState& state) {
    PointerEvent& event = state.event;
    SceneObject* target = event.currentHit.object;
    // A null target must not return here: if the entered object was destroyed, both sides would be
    // null and its surviving parents would never get their exit.
    if (target && target == event.enterTarget.Get()) return;

    std::vector<ObjectRef<SceneObject>> chain;
    for (SceneObject* o = target; o; o = ParentOf(*o)) chain.emplace_back(o);
    // Swapped in before delivery: a handler that moves this pointer again starts from the new chain.
    std::vector<ObjectRef<SceneObject>> old = std::exchange(state.hovered, chain);
    event.enterTarget = target;

    for (const ObjectRef<SceneObject>& ref : old) {
        SceneObject* o = ref.Get();
        if (!o) continue;
        if (Contains(chain, o)) break;  // the shared ancestors stay entered
        DeliverTo<PointerExitHandler>(o, [&](PointerExitHandler& h) { h.OnPointerExit(event); });
    }
    // Both loops walk local lists, so a nested move that replaces state.hovered does not disturb
    // them.
    for (const ObjectRef<SceneObject>& ref : chain) {
        SceneObject* o = ref.Get();
        if (!o) continue;
        if (Contains(old, o)) break;
        DeliverTo<PointerEnterHandler>(o, [&](PointerEnterHandler& h) { h.OnPointerEnter(event); });
    }
}

void EventSystem::UpdateDrag(PointerState& state) {
    PointerEvent& event = state.event;
    if (!state.pressed) return;
    if (!event.dragging) {
        if (!Live(event.dragTarget)) return;
        const float threshold = static_cast<float>(pixelDragThreshold);
        // Squared lengths spare a square root. With a threshold of 10, a move of (6, 8) gives 100
        // and begins the drag, while (6, 7) gives 85 and does not. With useDragThreshold off, any
        // update begins it.
        if (event.useDragThreshold && (event.position - event.pressPosition).sqrMagnitude() < threshold * threshold)
            return;
        // Set before delivery, so a begin-drag handler that moves the pointer again cannot begin
        // the drag twice.
        event.dragging = true;
        event.clickTarget.Reset();  // a drag is never also a click
        DeliverTo<BeginDragHandler>(Live(event.dragTarget), [&](BeginDragHandler& h) { h.OnBeginDrag(event); });
    }
    // Reached by a scroll at an unchanged point, for instance, which must not count as a drag
    // step.
    if (event.delta.sqrMagnitude() == 0.0f) return;
    // Looked up again because the begin-drag handler may have destroyed the target.
    if (SceneObject* dragged = Live(event.dragTarget))
        DeliverTo<DragHandler>(dragged, [&](DragHandler& h) { h.OnDrag(event); });
}

Vector2 EventSystem::PointerPosition(int32_t pointerId) const {
    StatePtr state = FindState(pointerId);
    return state ? state->event.position : Vector2{};
}

// Order matters: the pointer is moved and hover settled first, then the press data is reset, then
// targets are found and handlers told. An object that only handles clicks also counts as pressed
// for the result.
bool EventSystem::PointerDown(Vector2 screenPoint, int32_t pointerId, int32_t button) {
    if (!multiTouchEnabled && pointerId != 0) return false;
    StatePtr state = StateFor(pointerId);
    state->pressed = false;  // a second press without a release starts over
    MoveTo(*state, screenPoint);
    PointerEvent& event = state->event;
    event.button = static_cast<PointerButton>(button);
    event.pressPosition = screenPoint;
    // MoveTo stored the jump to the press point as a delta; a press handler should see no
    // movement.
    event.delta = {};
    event.pressHit = event.currentHit;
    event.clickCount = 0;
    event.dragging = false;
    event.useDragThreshold = true;
    event.used = false;
    // Raised only once the press data is fresh: a hover handler that moves the pointer during
    // MoveTo cannot start a drag from the previous press.
    state->pressed = true;

    SceneObject* hit = event.currentHit.object;
    // Found before the press is delivered, so changes a press handler makes to the hierarchy do
    // not alter which object may be clicked.
    SceneObject* clickTarget = FindHandlerObject<PointerClickHandler>(hit);
    event.clickTarget = clickTarget;
    event.dragTarget = FindHandlerObject<DragHandler>(hit);
    event.pressTarget = nullptr;
    SceneObject* pressTarget =
        DeliverUpHierarchy<PointerDownHandler>(hit, [&](PointerDownHandler& h) { h.OnPointerDown(event); });
    // With no press handler on the way up, the click handler's object stands in and will receive
    // the release.
    event.pressTarget = pressTarget ? pressTarget : clickTarget;
    // A press moves the keyboard selection to what it pressed (or clears it).
    SetSelected(FindHandlerObject<SelectHandler>(hit));
    // Checked afresh, since the press and selection handlers have run in between.
    if (SceneObject* dragTarget = Live(event.dragTarget))
        DeliverTo<InitializePotentialDragHandler>(
            dragTarget, [&](InitializePotentialDragHandler& h) { h.OnInitializePotentialDrag(event); });
    return event.pressTarget.Get() != nullptr;
}

void EventSystem::PointerMove(Vector2 screenPoint, int32_t pointerId) {
    if (!multiTouchEnabled && pointerId != 0) return;
    StatePtr state = StateFor(pointerId);
    MoveTo(*state, screenPoint);
    UpdateDrag(*state);
}

SceneObject* EventSystem::PointerUp(Vector2 screenPoint, int32_t pointerId) {
    StatePtr state = FindState(pointerId);
    if (!state || !state->pressed) return nullptr;
    // At an unchanged point no new ray is cast, so the release is judged by the hit of the last
    // move or press.
    if (screenPoint != state->event.position) {
        MoveTo(*state, screenPoint);
        UpdateDrag(*state);
        if (!state->pressed) return nullptr;  // a handler released it meanwhile
    }
    // Cleared before any delivery, so a handler that releases the same pointer again gets null at
    // the check above instead of a second release.
    state->pressed = false;
    PointerEvent& event = state->event;

    if (SceneObject* pressed = event.pressTarget.Get())
        DeliverTo<PointerUpHandler>(pressed, [&](PointerUpHandler& h) { h.OnPointerUp(event); });

    SceneObject* clicked = nullptr;
    SceneObject* clickTarget = event.clickTarget.Get();
    // Compares handler objects, not hits: pressing a button's label and releasing on its icon
    // still clicks the button. A drag has reset clickTarget, so it stops at the null test.
    if (clickTarget && FindHandlerObject<PointerClickHandler>(event.currentHit.object) == clickTarget) {
        event.clickCount = 1;
        if (DeliverTo<PointerClickHandler>(clickTarget, [&](PointerClickHandler& h) { h.OnPointerClick(event); }))
            clicked = clickTarget;
    }

    // Drop before end-drag, so the receiver sees the dragged object as it was when let go.
    if (event.dragging && Live(event.dragTarget)) {
        DeliverUpHierarchy<DropHandler>(event.currentHit.object, [&](DropHandler& h) { h.OnDrop(event); });
        if (SceneObject* dragged = Live(event.dragTarget))
            DeliverTo<EndDragHandler>(dragged, [&](EndDragHandler& h) { h.OnEndDrag(event); });
    }

    // Cleared last, because the release, click, drop and end-drag handlers all receive this event
    // with its targets.
    event.dragging = false;
    event.pressTarget.Reset();
    event.clickTarget.Reset();
    event.dragTarget.Reset();
    return clicked;
}

SceneObject* EventSystem::Click(Vector2 screenPoint, int32_t pointerId) {
    PointerDown(screenPoint, pointerId);
    return PointerUp(screenPoint, pointerId);
}

SceneObject* EventSystem::Drag(Vector2 from, Vector2 to, int32_t steps, int32_t pointerId) {
    PointerDown(from, pointerId);
    // Zero or negative counts become one step, which also keeps the division below from dividing
    // by zero.
    steps = std::max(steps, int32_t{1});
    // From (0, 0) to (30, 0) in 3 steps, the moves land at x = 10, 20 and 30.
    for (int32_t i = 1; i <= steps; ++i)
        PointerMove(Vector2::LerpUnclamped(from, to, static_cast<float>(i) / static_cast<float>(steps)), pointerId);
    // Must be read before PointerUp, which clears the drag target.
    SceneObject* dragged = IsDragging(pointerId) ? DragTarget(pointerId) : nullptr;
    PointerUp(to, pointerId);
    return dragged;
}

SceneObject* EventSystem::Scroll(Vector2 screenPoint, Vector2 scrollDelta, int32_t pointerId) {
    StatePtr state = StateFor(pointerId);
    MoveTo(*state, screenPoint);
    // A scroll may arrive at a new point while the pointer is pressed; that movement has to drag
    // too.
    UpdateDrag(*state);
    PointerEvent& event = state->event;
    event.scrollDelta = scrollDelta;
    SceneObject* target =
        DeliverUpHierarchy<ScrollHandler>(event.currentHit.object, [&](ScrollHandler& h) { h.OnScroll(event); });
    // The event object lives on between inputs, so the scroll amount is kept only for this
    // delivery.
    event.scrollDelta = {};
    return target;
}

bool EventSystem::IsPressed(int32_t pointerId) const {
    StatePtr state = FindState(pointerId);
    return state && state->pressed;
}

bool EventSystem::IsDragging(int32_t pointerId) const {
    StatePtr state = FindState(pointerId);
    return state && state->pressed && state->event.dragging;
}

SceneObject* EventSystem::DragTarget(int32_t pointerId) const {
    StatePtr state = FindState(pointerId);
    return state && state->pressed && state->event.dragging ? Live(state->event.dragTarget) : nullptr;
}

SceneObject* EventSystem::HoverTarget(int32_t pointerId) const {
    StatePtr state = FindState(pointerId);
    return state ? state->event.enterTarget.Get() : nullptr;
}

SceneObject* EventSystem::CurrentSelected() const {
    return Live(_selected);
}

void EventSystem::SetSelected(SceneObject* object) {
    SceneObject* previous = Live(_selected);
    if (previous == object) return;
    // Set before delivery: a handler that selects again wins.
    _selected = object;
    // If OnDeselect selects something else, `_selected` no longer matches `object`, and the check
    // below withholds its OnSelect.
    if (previous) DeliverTo<DeselectHandler>(previous, [](DeselectHandler& h) { h.OnDeselect(); });
    if (object && Live(_selected) == object) DeliverTo<SelectHandler>(object, [](SelectHandler& h) { h.OnSelect(); });
}

bool EventSystem::SubmitText(std::string_view utf8) {
    SceneObject* selected = Live(_selected);
    if (!selected || utf8.empty()) return false;
    return DeliverTo<TextInputHandler>(selected, [&](TextInputHandler& h) { h.OnTextInput(utf8); });
}

bool EventSystem::SubmitKey(KeyCode key) {
    bool used = false;
    // The call stands left of `||` so that a handler still gets the key after an earlier one used
    // it.
    if (SceneObject* selected = Live(_selected))
        DeliverTo<KeyHandler>(selected, [&](KeyHandler& h) { used = h.OnKey(key) || used; });
    if (used) return true;
    // Counts as used even when no object takes text and the selection stays put.
    if (key == KeyCode::Tab) {
        SelectNext();
        return true;
    }
    // The selection is read again after delivery: a handler that clears it and declines Escape
    // lets onBack fire, while an object still selected makes the result false.
    if (key == KeyCode::Escape && !Live(_selected)) {
        onBack.Invoke();
        return true;
    }
    return false;
}

namespace {
// Parents come before their children, and an inactive or dying object cuts off its whole subtree.
void CollectTextTakers(SceneObject& object, std::vector<SceneObject*>& out) {
    if (!object.ActiveInHierarchy() || object.IsBeingDestroyed()) return;
    if (HasHandler<TextInputHandler>(object) && HasHandler<SelectHandler>(object)) out.push_back(&object);
    for (Transform* child : object.GetTransform().Children()) CollectTextTakers(child->Owner(), out);
}
}  // namespace

// Gathers the candidates anew on each call and wraps around: among A, B, C, selecting from A gives
// B; from C, or from nothing in the list, gives A.
void EventSystem::SelectNext() {
    std::vector<SceneObject*> takers;
    for (Canvas* canvas : Canvas::RootCanvasesInDrawOrder()) CollectTextTakers(canvas->Owner(), takers);
    if (takers.empty()) return;
    auto it = std::find(takers.begin(), takers.end(), Live(_selected));
    SetSelected(it == takers.end() || std::next(it) == takers.end() ? takers.front() : *std::next(it));
}

}  // namespace engine::ui
