/*
 * Holds a scroll view disabled from creation until the end of a frame. The end-of-frame routine
 * and OnDisable both finish in Release, where _pending lets the first one act and makes a later
 * one do nothing.
 */
#include "host/ui/scroll_view_delay.h"

#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/ui/scroll_view.h"
#include "engine/ui/slider.h"

namespace UI::Components {

void ScrollViewDelay::Describe(engine::ClassBuilder<ScrollViewDelay>& c) {
    c.Name("ScrollViewDelay")
        .Namespace("UI.Components")
        .Base<engine::Component>()
        .Field("hasDefaultPos", &ScrollViewDelay::hasDefaultPos);
}

void ScrollViewDelay::OnCreate() {
    _scrollView = Owner().GetComponent<engine::ui::ScrollView>();
    if (!_scrollView) {
        engine::Log::Warning("ScrollViewDelay on '" + Owner().Name() + "': no scroll view on the same object");
        return;
    }
    _scrollView->SetEnabled(false);
    _pending = true;
}

void ScrollViewDelay::OnStart() {
    if (_pending) StartRoutine(InternalStart());
}

engine::Routine ScrollViewDelay::InternalStart() {
    co_await engine::EndOfFrame{};
    Release(hasDefaultPos);
}

// Clearing _pending here also keeps a later OnStart from starting the routine.
void ScrollViewDelay::OnDisable() {
    Release(false);
}

void ScrollViewDelay::Release(bool position) {
    if (!_pending) return;
    _pending = false;
    auto* view = _scrollView.Get();
    if (!view) return;
    view->SetEnabled(true);
    if (!position) return;
    using Direction = engine::ui::SliderDirection;
    if (view->horizontal) {
        auto* bar = view->HorizontalScrollbar();
        // 1 is the right end, so a left-to-right bar or no bar gives 0.
        view->SetHorizontalNormalizedPosition(bar && bar->GetDirection() == Direction::RightToLeft ? 1.0f : 0.0f);
    }
    if (view->vertical) {
        auto* bar = view->VerticalScrollbar();
        // A missing bar counts the other way here: 1 is the top, so no bar also gives 1.
        view->SetVerticalNormalizedPosition(!bar || bar->GetDirection() == Direction::BottomToTop ? 1.0f : 0.0f);
    }
}

}  // namespace UI::Components
