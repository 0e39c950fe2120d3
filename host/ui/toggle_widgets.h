#pragma once
// Components the screens put on toggles and buttons: the tab bar controller, followers that restyle a
// toggle's label or image by its state, a toggle raising separate on and off events, and release
// components that drop run-time listeners (script functions among them) when their control is destroyed.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/color.h"
#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/ui/click_event.h"
#include "engine/ui/persistent_call.h"

namespace engine::ui {
class Button;
class Image;
class Sprite;
class TextLabel;
class Toggle;
class ToggleGroup;
}  // namespace engine::ui

namespace UI::Components {

// One tab of a layout: the layout's list holds {name, value} records; the name is the layout's own label.
struct TabEntry {
    std::string name;
    engine::ObjectRef<engine::ui::Toggle> value;
};

// The tabs join the group when the controller wakes; GoToTab switches one on and the others off.
class TabController : public engine::Component {
public:
    static void Describe(engine::ClassBuilder<TabController>& c);
    const engine::ClassDescription& Class() const override { return engine::ClassOf<TabController>(); }

    engine::ObjectRef<engine::ui::ToggleGroup> toggleGroup;
    std::vector<TabEntry> tabs;

    std::vector<engine::ui::Toggle*> GetTabs() const;
    bool IsTabOn(int32_t tabIndex) const;
    void GoToTab(int32_t tabIndex);

protected:
    void OnCreate() override;
};

// Shared by the followers: finds the toggle on its object, follows its changes, applies the state when
// enabled.
class ToggleFollower : public engine::Component {
public:
    static void Describe(engine::ClassBuilder<ToggleFollower>& c);
    const engine::ClassDescription& Class() const override { return engine::ClassOf<ToggleFollower>(); }

protected:
    void OnCreate() override;
    void OnEnable() override;
    virtual void Apply(bool on) = 0;
    engine::ObjectRef<engine::ui::Toggle> toggle;
};

class TabTextColorHelper : public ToggleFollower {
public:
    static void Describe(engine::ClassBuilder<TabTextColorHelper>& c);
    const engine::ClassDescription& Class() const override { return engine::ClassOf<TabTextColorHelper>(); }

    engine::ObjectRef<engine::ui::TextLabel> text;
    engine::Color offColor = engine::Color::white;
    engine::Color onColor = engine::Color::white;

protected:
    void Apply(bool on) override;
};

class TabSpriteSwap : public ToggleFollower {
public:
    static void Describe(engine::ClassBuilder<TabSpriteSwap>& c);
    const engine::ClassDescription& Class() const override { return engine::ClassOf<TabSpriteSwap>(); }

    engine::ObjectRef<engine::ui::Image> targetImage;
    std::shared_ptr<engine::ui::Sprite> spriteOn;
    std::shared_ptr<engine::ui::Sprite> spriteOff;

protected:
    void Apply(bool on) override;
};

class ToggleTextColour : public ToggleFollower {
public:
    static void Describe(engine::ClassBuilder<ToggleTextColour>& c);
    const engine::ClassDescription& Class() const override { return engine::ClassOf<ToggleTextColour>(); }

    engine::ObjectRef<engine::ui::TextLabel> targetText;
    engine::Color enableColour = engine::Color::white;
    engine::Color disableColour = engine::Color::white;

protected:
    void Apply(bool on) override;
};

// Raises onToggleEnable or onToggleDisable for changes made while it is enabled.
class ToggleEvent : public engine::Component {
public:
    static void Describe(engine::ClassBuilder<ToggleEvent>& c);
    const engine::ClassDescription& Class() const override { return engine::ClassOf<ToggleEvent>(); }

    engine::ui::ClickEvent onToggleEnable;
    engine::ui::ClickEvent onToggleDisable;

protected:
    void OnCreate() override;
    void OnEnable() override;
    void OnDisable() override;

private:
    engine::ObjectRef<engine::ui::Toggle> _toggle;
    uint64_t _listener = 0;
};

// Drops the button's run-time click listeners and their cached calls when destroyed (the layout's stay).
class AutoReleaseButton : public engine::Component {
public:
    static void Describe(engine::ClassBuilder<AutoReleaseButton>& c);
    const engine::ClassDescription& Class() const override { return engine::ClassOf<AutoReleaseButton>(); }

protected:
    void OnCreate() override;
    void OnDestroy() override;

private:
    engine::ObjectRef<engine::ui::Button> _button;
};

// The same for a toggle's run-time value-change listeners.
class AutoReleaseToggle : public engine::Component {
public:
    static void Describe(engine::ClassBuilder<AutoReleaseToggle>& c);
    const engine::ClassDescription& Class() const override { return engine::ClassOf<AutoReleaseToggle>(); }

protected:
    void OnCreate() override;
    void OnDestroy() override;

private:
    engine::ObjectRef<engine::ui::Toggle> _toggle;
};

}  // namespace UI::Components
