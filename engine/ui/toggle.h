#pragma once
// An on/off control. A click (or Press) flips it while interactable and raises onValueChanged with the new
// state; its `graphic` (the check mark) is enabled exactly while it is on. In a group, turning one on turns
// the others off, and the one that is on cannot be turned off by a click unless the group allows switching
// off. SetIsOnWithoutNotify changes the state without raising the event (as loading a screen's state does).
#include "engine/ui/click_event.h"
#include "engine/ui/pointer_handlers.h"
#include "engine/ui/selectable.h"

namespace engine::ui {

class Graphic;
class ToggleGroup;

class Toggle : public Selectable, public PointerClickHandler {
public:
    static void Describe(ClassBuilder<Toggle>& c);
    const ClassDescription& Class() const override { return ClassOf<Toggle>(); }

    BoolEvent onValueChanged;
    ObjectRef<Graphic> graphic;

    bool IsOn() const { return _isOn; }
    void SetIsOn(bool on);
    void SetIsOnWithoutNotify(bool on);
    ToggleGroup* Group() const { return _group.Get(); }
    void SetGroup(ToggleGroup* group);

    void OnPointerClick(PointerEvent& event) override;
    // Flips the toggle without a pointer: same rules as a click.
    void Press();

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    friend class ToggleGroup;
    void Set(bool on, bool notify);
    void ShowState();

    bool _isOn = false;
    ObjectRef<ToggleGroup> _group;
};

class ToggleGroup : public Component {
public:
    static void Describe(ClassBuilder<ToggleGroup>& c);
    const ClassDescription& Class() const override { return ClassOf<ToggleGroup>(); }

    bool allowSwitchOff = false;

    // Active members in the order they joined.
    std::vector<Toggle*> Toggles() const;
    std::vector<Toggle*> ActiveToggles() const;
    bool AnyTogglesOn() const;
    // Turns every member off; with allowSwitchOff false the group may then have none on until one is clicked.
    void SetAllTogglesOff(bool sendCallback = true);
    // Turns the others off because `toggle` came on.
    void NotifyToggleOn(Toggle* toggle, bool sendCallback = true);
    // With switching off not allowed and none on, turns the first active member on.
    void EnsureValidState();

    void RegisterToggle(Toggle* toggle);
    void UnregisterToggle(Toggle* toggle);

private:
    std::vector<ObjectRef<Toggle>> _toggles;
};

}  // namespace engine::ui
