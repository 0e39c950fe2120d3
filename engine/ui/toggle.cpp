/*
 * Implements an on/off control and the group that keeps at most one of its toggles on. Presses and
 * SetIsOn lead to Toggle::Set, which applies the group's rule, stores the state, has the group
 * switch the others off, updates the graphic and then calls the listeners. Toggles join their
 * group's list while enabled and leave it when disabled.
 */
#include "engine/ui/toggle.h"

#include <algorithm>

#include "engine/ui/graphic.h"

namespace engine::ui {

// The isOn and group properties write through their setters, so a change made by reflection
// follows the group's rules as well.
void Toggle::Describe(ClassBuilder<Toggle>& c) {
    c.Name("Toggle")
        .Namespace("Engine")
        .Base<Selectable>()
        .Field("graphic", &Toggle::graphic)
        .Property("isOn", &Toggle::IsOn, &Toggle::SetIsOn)
        .Property("group", &Toggle::Group, &Toggle::SetGroup)
        .Property("onValueChanged", [](const Toggle& t) { return const_cast<BoolEvent*>(&t.onValueChanged); })
        .RecordListOf<PersistentCall>(
            "onValueChangedListeners", [](Toggle & t) -> auto& { return t.onValueChanged.PersistentCalls(); })
        .Method("SetIsOnWithoutNotify", &Toggle::SetIsOnWithoutNotify)
        .Method("Press", &Toggle::Press);
}

void Toggle::SetIsOn(bool on) {
    Set(on, true);
}

void Toggle::SetIsOnWithoutNotify(bool on) {
    Set(on, false);
}

// Leaves the old group before joining the new one. A toggle that is already on wins over those in
// the new group; a disabled one only stores the group and registers in OnEnable.
void Toggle::SetGroup(ToggleGroup* group) {
    if (ToggleGroup* old = _group.Get()) old->UnregisterToggle(this);
    _group = group;
    if (group && IsActiveAndEnabled()) {
        group->RegisterToggle(this);
        if (_isOn) group->NotifyToggleOn(this);
    }
}

void Toggle::OnEnable() {
    if (ToggleGroup* group = _group.Get()) {
        group->RegisterToggle(this);
        if (_isOn) group->NotifyToggleOn(this);
    }
    ShowState();
}

void Toggle::OnDisable() {
    if (ToggleGroup* group = _group.Get()) group->UnregisterToggle(this);
}

// The event is marked used even if the toggle is not interactable, since Press tests that
// afterwards.
void Toggle::OnPointerClick(PointerEvent& event) {
    event.Use();
    Press();
}

void Toggle::Press() {
    if (!IsInteractable()) return;
    SetIsOn(!_isOn);
}

void Toggle::Set(bool on, bool notify) {
    if (on == _isOn) return;
    ToggleGroup* group = _group.Get();
    const bool inGroup = group && IsActiveAndEnabled();
    // The last one on in a group that does not allow switching off stays on.
    if (!on && inGroup && !group->allowSwitchOff && group->AnyTogglesOn() && group->ActiveToggles().size() == 1) return;
    // Stored before the group is told, so listeners of the others already see this toggle as on.
    // If A is on and B is pressed, A's listeners get false first, then B's get true.
    _isOn = on;
    if (on && inGroup) group->NotifyToggleOn(this, notify);
    ShowState();
    if (notify) onValueChanged.Invoke(_isOn);
}

void Toggle::ShowState() {
    if (Graphic* g = graphic.Get()) g->SetEnabled(_isOn);
}

void ToggleGroup::Describe(ClassBuilder<ToggleGroup>& c) {
    c.Name("ToggleGroup")
        .Namespace("Engine")
        .Base<Component>()
        .Field("allowSwitchOff", &ToggleGroup::allowSwitchOff)
        .Method("AnyTogglesOn", &ToggleGroup::AnyTogglesOn)
        .Method("ActiveToggles", &ToggleGroup::ActiveToggles)
        .Method("SetAllTogglesOff", &ToggleGroup::SetAllTogglesOff, Defaults(true))
        .Method("EnsureValidState", &ToggleGroup::EnsureValidState)
        .Method("RegisterToggle", &ToggleGroup::RegisterToggle)
        .Method("UnregisterToggle", &ToggleGroup::UnregisterToggle)
        .Method("NotifyToggleOn", &ToggleGroup::NotifyToggleOn, Defaults(true));
}

// Returns a fresh list, so listeners can register or unregister toggles while a caller loops over
// it.
std::vector<Toggle*> ToggleGroup::Toggles() const {
    std::vector<Toggle*> out;
    for (const auto& ref : _toggles)
        if (Toggle* t = ref.Get()) out.push_back(t);
    return out;
}

std::vector<Toggle*> ToggleGroup::ActiveToggles() const {
    std::vector<Toggle*> out;
    for (Toggle* t : Toggles())
        if (t->IsOn()) out.push_back(t);
    return out;
}

bool ToggleGroup::AnyTogglesOn() const {
    return !ActiveToggles().empty();
}

void ToggleGroup::SetAllTogglesOff(bool sendCallback) {
    const bool allow = allowSwitchOff;
    // Without this, Set would refuse to switch off the last toggle that is on.
    allowSwitchOff = true;
    for (Toggle* t : Toggles()) t->Set(false, sendCallback);
    allowSwitchOff = allow;
}

void ToggleGroup::NotifyToggleOn(Toggle* toggle, bool sendCallback) {
    for (Toggle* t : Toggles()) {
        if (t == toggle || !t->IsOn()) continue;
        // Written directly and not through Set, so the rule that keeps the last toggle on cannot
        // block it.
        t->_isOn = false;
        t->ShowState();
        if (sendCallback) t->onValueChanged.Invoke(false);
    }
}

// Switches on the toggle registered earliest, listeners included; an empty group is left as it is.
void ToggleGroup::EnsureValidState() {
    if (allowSwitchOff || AnyTogglesOn()) return;
    std::vector<Toggle*> members = Toggles();
    if (!members.empty()) members.front()->SetIsOn(true);
}

void ToggleGroup::RegisterToggle(Toggle* toggle) {
    if (!toggle) return;
    for (const auto& ref : _toggles)
        if (ref.Get() == toggle) return;
    // References to destroyed toggles are dropped here and in UnregisterToggle, so the list does
    // not grow with dead entries.
    std::erase_if(_toggles, [](const ObjectRef<Toggle>& r) { return !r.Get(); });
    _toggles.emplace_back(toggle);
}

void ToggleGroup::UnregisterToggle(Toggle* toggle) {
    std::erase_if(_toggles, [&](const ObjectRef<Toggle>& r) { return !r.Get() || r.Get() == toggle; });
}

}  // namespace engine::ui
