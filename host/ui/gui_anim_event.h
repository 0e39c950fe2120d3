#pragma once
// Relays an animation clip's named events to interface events. OnFinished closes the screen: it raises
// OnFinishedClose when a listener is bound to it in the layout, and otherwise deactivates its own object
// (listeners added at run time alone do not count).
#include "engine/core/component.h"
#include "engine/ui/click_event.h"

class GUIAnimEvent : public engine::Component {
public:
    static void Describe(engine::ClassBuilder<GUIAnimEvent>& c);
    const engine::ClassDescription& Class() const override { return engine::ClassOf<GUIAnimEvent>(); }

    engine::ui::ClickEvent OnFinishedClose;
    engine::ui::ClickEvent onAnimEvent1;
    engine::ui::ClickEvent onAnimEvent2;
    engine::ui::ClickEvent onAnimEvent3;

    void OnFinished();
    void OnAnimEvent1() { onAnimEvent1.Invoke(); }
    void OnAnimEvent2() { onAnimEvent2.Invoke(); }
    void OnAnimEvent3() { onAnimEvent3.Invoke(); }
};
