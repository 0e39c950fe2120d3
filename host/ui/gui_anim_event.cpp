/*
 * Passes animation callbacks on to bindable events. The three numbered callbacks simply invoke
 * their event, while the finishing one chooses between its event and switching the object off.
 */
#include "host/ui/gui_anim_event.h"

#include "engine/core/scene_object.h"

// Each event is exposed twice: as a mutable pointer, hence the const_cast on a const component,
// and as its list of persistent calls, returned by reference so that changes reach the event
// itself.
void GUIAnimEvent::Describe(engine::ClassBuilder<GUIAnimEvent>& c) {
    using engine::ui::ClickEvent;
    using engine::ui::PersistentCall;
    c.Name("GUIAnimEvent")
        .Base<engine::Component>()
        .Property("OnFinishedClose", [](const GUIAnimEvent& g) { return const_cast<ClickEvent*>(&g.OnFinishedClose); })
        .Property("onAnimEvent1", [](const GUIAnimEvent& g) { return const_cast<ClickEvent*>(&g.onAnimEvent1); })
        .Property("onAnimEvent2", [](const GUIAnimEvent& g) { return const_cast<ClickEvent*>(&g.onAnimEvent2); })
        .Property("onAnimEvent3", [](const GUIAnimEvent& g) { return const_cast<ClickEvent*>(&g.onAnimEvent3); })
        .RecordListOf<PersistentCall>(
            "OnFinishedCloseListeners", [](GUIAnimEvent & g) -> auto& { return g.OnFinishedClose.PersistentCalls(); })
        .RecordListOf<PersistentCall>(
            "onAnimEvent1Listeners", [](GUIAnimEvent & g) -> auto& { return g.onAnimEvent1.PersistentCalls(); })
        .RecordListOf<PersistentCall>(
            "onAnimEvent2Listeners", [](GUIAnimEvent & g) -> auto& { return g.onAnimEvent2.PersistentCalls(); })
        .RecordListOf<PersistentCall>(
            "onAnimEvent3Listeners", [](GUIAnimEvent & g) -> auto& { return g.onAnimEvent3.PersistentCalls(); })
        .Method("OnFinished", &GUIAnimEvent::OnFinished)
        .Method("OnAnimEvent1", &GUIAnimEvent::OnAnimEvent1)
        .Method("OnAnimEvent2", &GUIAnimEvent::OnAnimEvent2)
        .Method("OnAnimEvent3", &GUIAnimEvent::OnAnimEvent3);
}

// With a persistent listener bound, this method leaves the object active, so closing it is up to
// the listeners.
void GUIAnimEvent::OnFinished() {
    if (OnFinishedClose.PersistentCount() > 0)
        OnFinishedClose.Invoke();
    else
        Owner().SetActive(false);
}
