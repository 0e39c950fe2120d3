#pragma once
// An invisible hit target: a graphic with no geometry of its own (the presenter draws nothing for it) that
// takes part in pointer hit tests like any graphic, so a transparent area can take clicks and drags.
#include "engine/ui/graphic.h"

class RaycastHelper : public engine::ui::Graphic {
public:
    static void Describe(engine::ClassBuilder<RaycastHelper>& c) {
        c.Name("RaycastHelper").Base<engine::ui::Graphic>();
    }
    const engine::ClassDescription& Class() const override { return engine::ClassOf<RaycastHelper>(); }
};
