#pragma once
// Counting the use of marked buttons and toggles: each click (BIBtnClick) or each switch to on (BIToggleOn)
// sends one analytics event "ui_interact" with the scripts' common analytics data, the build's operator
// and server type and the control's uniqueName. Players the common data marks as "admin" are not tracked.
// The event is built on a copy of the scripts' dictionary, so the scripts' own one keeps its "admin" entry.
// A failure to build the event is logged and never keeps the control's other listeners from running.
#include <string>

#include "engine/core/component.h"
#include "engine/core/object.h"

namespace engine::ui {
class Button;
class Toggle;
}  // namespace engine::ui

namespace UI::BI {

class BIUIInteractionBase : public engine::Component {
public:
    static void Describe(engine::ClassBuilder<BIUIInteractionBase>& c);
    const engine::ClassDescription& Class() const override { return engine::ClassOf<BIUIInteractionBase>(); }

    static constexpr const char* kEventName = "ui_interact";

    std::string uniqueName;

    // Sends the event once (nothing for an administrator, or without common data).
    void SendEvent();
};

class BIBtnClick : public BIUIInteractionBase {
public:
    static void Describe(engine::ClassBuilder<BIBtnClick>& c);
    const engine::ClassDescription& Class() const override { return engine::ClassOf<BIBtnClick>(); }

protected:
    void OnCreate() override;

private:
    engine::ObjectRef<engine::ui::Button> _button;
};

class BIToggleOn : public BIUIInteractionBase {
public:
    static void Describe(engine::ClassBuilder<BIToggleOn>& c);
    const engine::ClassDescription& Class() const override { return engine::ClassOf<BIToggleOn>(); }

protected:
    void OnCreate() override;

private:
    engine::ObjectRef<engine::ui::Toggle> _toggle;
};

}  // namespace UI::BI
