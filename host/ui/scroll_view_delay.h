#pragma once
// Starts the scroll view on its object one frame late, so that content built in the same frame is laid out
// before the view scrolls: the view is disabled when this component wakes and enabled again at the end of
// its first frame, put at its start position when hasDefaultPos. The start follows each scrollbar's
// direction (right-to-left starts at the right, bottom-to-top at the top); an axis without a scrollbar
// starts at the left or the top. Disabled before its first frame ends, it enables the view anyway, so a
// view is never left switched off.
#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/core/routine.h"

namespace engine::ui {
class ScrollView;
}

namespace UI::Components {

class ScrollViewDelay : public engine::Component {
public:
    static void Describe(engine::ClassBuilder<ScrollViewDelay>& c);
    const engine::ClassDescription& Class() const override { return engine::ClassOf<ScrollViewDelay>(); }

    bool hasDefaultPos = true;

    engine::ui::ScrollView* ScrollView() const { return _scrollView.Get(); }

protected:
    void OnCreate() override;
    void OnStart() override;
    void OnDisable() override;

private:
    engine::Routine InternalStart();
    void Release(bool position);

    engine::ObjectRef<engine::ui::ScrollView> _scrollView;
    bool _pending = false;  // the view is held disabled
};

}  // namespace UI::Components
