/*
 * Gives the event its class name and the shared operations.
 */
#include "engine/ui/click_event.h"

namespace engine::ui {

void ClickEvent::Describe(ClassBuilder<ClickEvent>& c) {
    c.Name("ClickEvent");
    DescribeCommon(c);
}

}  // namespace engine::ui
