/*
 * Connects toggles and buttons to the components placed around them. OnCreate looks up the control
 * on the component's own object, except in TabController, whose toggles come from its list. A
 * follower then passes each toggle change to its virtual Apply, and OnEnable calls the same Apply
 * with the current state. ToggleEvent instead subscribes only between OnEnable and OnDisable and
 * forwards each change to one of two events. The release components act at destruction, emptying
 * the control's run-time listener list.
 */
#include "host/ui/toggle_widgets.h"

#include "engine/core/scene_object.h"
#include "engine/ui/button.h"
#include "engine/ui/image.h"
#include "engine/ui/sprite.h"
#include "engine/ui/text_label.h"
#include "engine/ui/toggle.h"

namespace UI::Components {

using engine::ui::PersistentCall;
using engine::ui::Toggle;

void TabController::Describe(engine::ClassBuilder<TabController>& c) {
    c.Name("TabController")
        .Namespace("UI.Components")
        .Base<engine::Component>()
        .Field("toggleGroup", &TabController::toggleGroup)
        .RecordListOf<TabEntry>(
            "tabs", [](TabController & t) -> auto& { return t.tabs; })
        .Method("GetTabs", &TabController::GetTabs)
        .Method("IsTabOn", &TabController::IsTabOn)
        .Method("GoToTab", &TabController::GoToTab);
}

// Without a group the toggles keep whatever group they had, and entries without a toggle are
// passed over.
void TabController::OnCreate() {
    if (auto* group = toggleGroup.Get())
        for (auto& tab : tabs)
            if (Toggle* t = tab.value.Get()) t->SetGroup(group);
}

// Entries without a toggle stay in the result as null, so a position here is the same tabIndex
// that IsTabOn and GoToTab take.
std::vector<Toggle*> TabController::GetTabs() const {
    std::vector<Toggle*> out;
    out.reserve(tabs.size());
    for (const auto& tab : tabs) out.push_back(tab.value.Get());
    return out;
}

// An index outside the list and an entry without a toggle both read as off.
bool TabController::IsTabOn(int32_t tabIndex) const {
    if (tabIndex < 0 || static_cast<size_t>(tabIndex) >= tabs.size()) return false;
    const Toggle* t = tabs[static_cast<size_t>(tabIndex)].value.Get();
    return t && t->IsOn();
}

void TabController::GoToTab(int32_t tabIndex) {
    // An index outside the list changes nothing, so the current tab stays on.
    if (tabIndex < 0 || static_cast<size_t>(tabIndex) >= tabs.size()) return;
    // The chosen tab goes on before the others go off, so the bar need not pass through a state
    // with no tab on. With three tabs and index 1, tab 1 is switched on, then tabs 0 and 2 are
    // switched off.
    if (Toggle* t = tabs[static_cast<size_t>(tabIndex)].value.Get()) t->SetIsOn(true);
    // Switching the others off explicitly keeps a single tab on even when no toggleGroup is set.
    for (size_t i = 0; i < tabs.size(); ++i)
        if (Toggle* t = tabs[i].value.Get(); t && i != static_cast<size_t>(tabIndex)) t->SetIsOn(false);
}

void ToggleFollower::Describe(engine::ClassBuilder<ToggleFollower>& c) {
    c.Name("ToggleFollower").Namespace("UI.Components").Base<engine::Component>();
}

// Subscribes once for the component's whole life, not per enabling as ToggleEvent does, so Apply
// also runs for changes made while the follower is disabled.
void ToggleFollower::OnCreate() {
    toggle = Owner().GetComponent<Toggle>();
    engine::ObjectRef<ToggleFollower> self(this);
    if (Toggle* t = toggle.Get())
        t->onValueChanged.AddListener([self](bool on) {
            if (auto* f = self.Get()) f->Apply(on);
        });
}

// A toggle nobody has touched raises no change, so without this call the label or image would keep
// its layout look until the first switch.
void ToggleFollower::OnEnable() {
    if (Toggle* t = toggle.Get()) Apply(t->IsOn());
}

void TabTextColorHelper::Describe(engine::ClassBuilder<TabTextColorHelper>& c) {
    c.Name("TabTextColorHelper")
        .Namespace("UI.Components")
        .Base<ToggleFollower>()
        .Field("text", &TabTextColorHelper::text)
        .Field("offColor", &TabTextColorHelper::offColor)
        .Field("onColor", &TabTextColorHelper::onColor);
}

// Both colours start as white, so a layout that sets neither gets a white label in both states.
void TabTextColorHelper::Apply(bool on) {
    if (auto* label = text.Get()) label->color = on ? onColor : offColor;
}

void TabSpriteSwap::Describe(engine::ClassBuilder<TabSpriteSwap>& c) {
    c.Name("TabSpriteSwap")
        .Base<ToggleFollower>()
        .Field("targetImage", &TabSpriteSwap::targetImage)
        .Field("spriteOn", &TabSpriteSwap::spriteOn)
        .Field("spriteOff", &TabSpriteSwap::spriteOff);
}

// A sprite left unset is an empty pointer and is assigned like any other, so the image has no
// sprite in that state.
void TabSpriteSwap::Apply(bool on) {
    if (auto* image = targetImage.Get()) image->sprite = on ? spriteOn : spriteOff;
}

void ToggleTextColour::Describe(engine::ClassBuilder<ToggleTextColour>& c) {
    c.Name("ToggleTextColour")
        .Base<ToggleFollower>()
        .Field("targetText", &ToggleTextColour::targetText)
        .Field("enableColour", &ToggleTextColour::enableColour)
        .Field("disableColour", &ToggleTextColour::disableColour);
}

// Works as TabTextColorHelper::Apply does, with enableColour for on and disableColour for off.
void ToggleTextColour::Apply(bool on) {
    if (auto* label = targetText.Get()) label->color = on ? enableColour : disableColour;
}

// The getters receive a const component, but their callers need an event they can add listeners
// to, hence the const_cast. The pointers lead into the component itself and are valid only while
// it exists.
void ToggleEvent::Describe(engine::ClassBuilder<ToggleEvent>& c) {
    c.Name("ToggleEvent")
        .Base<engine::Component>()
        .Property("onToggleEnable",
                  [](const ToggleEvent& t) { return const_cast<engine::ui::ClickEvent*>(&t.onToggleEnable); })
        .Property("onToggleDisable",
                  [](const ToggleEvent& t) { return const_cast<engine::ui::ClickEvent*>(&t.onToggleDisable); })
        .RecordListOf<PersistentCall>(
            "onToggleEnableListeners", [](ToggleEvent & t) -> auto& { return t.onToggleEnable.PersistentCalls(); })
        .RecordListOf<PersistentCall>(
            "onToggleDisableListeners", [](ToggleEvent & t) -> auto& { return t.onToggleDisable.PersistentCalls(); });
}

void ToggleEvent::OnCreate() {
    _toggle = Owner().GetComponent<Toggle>();
}

void ToggleEvent::OnEnable() {
    Toggle* t = _toggle.Get();
    // A non-zero _listener means the subscription is already in place. A second one would raise
    // each event twice per change.
    if (!t || _listener) return;
    engine::ObjectRef<ToggleEvent> self(this);
    _listener = t->onValueChanged.AddListener([self](bool on) {
        if (auto* e = self.Get()) (on ? e->onToggleEnable : e->onToggleDisable).Invoke();
    });
}

// Changes made while disabled are not made up for at the next OnEnable, which only subscribes
// again.
void ToggleEvent::OnDisable() {
    if (Toggle* t = _toggle.Get(); t && _listener) t->onValueChanged.RemoveListener(_listener);
    // Cleared even when the toggle is gone, since a stale id would make OnEnable return early.
    _listener = 0;
}

void AutoReleaseButton::Describe(engine::ClassBuilder<AutoReleaseButton>& c) {
    c.Name("AutoReleaseButton").Base<engine::Component>();
}

void AutoReleaseButton::OnCreate() {
    _button = Owner().GetComponent<engine::ui::Button>();
}

void AutoReleaseButton::OnDestroy() {
    if (auto* b = _button.Get()) {
        b->onClick.RemoveAllListeners();
        // Rebuilds the cached call list after the removal. In the reverse order the cache would
        // still hold the callbacks just dropped.
        b->onClick.PrepareInvoke();
    }
}

void AutoReleaseToggle::Describe(engine::ClassBuilder<AutoReleaseToggle>& c) {
    c.Name("AutoReleaseToggle").Base<engine::Component>();
}

void AutoReleaseToggle::OnCreate() {
    _toggle = Owner().GetComponent<Toggle>();
}

// Empties the toggle's whole run-time list, so the subscriptions of ToggleFollower and ToggleEvent
// on the same toggle go along with those of scripts.
void AutoReleaseToggle::OnDestroy() {
    if (Toggle* t = _toggle.Get()) {
        t->onValueChanged.RemoveAllListeners();
        t->onValueChanged.PrepareInvoke();
    }
}

}  // namespace UI::Components
