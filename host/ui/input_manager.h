#pragma once
// The host's input service: the multi-touch switch, clicks simulated at a screen point (through the ray
// caster of the "Canvas" canvas only, topmost first, clicking through `penetrateCount` elements more), and
// whether the pointer is over any interface element.
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "host/boot/singleton.h"

namespace engine::ui {
class Canvas;
class EventSystem;
}  // namespace engine::ui

namespace Managers {

class InputManager : public ComponentSingletonBase<InputManager> {
public:
    static void Describe(engine::ClassBuilder<InputManager>& c);
    const engine::ClassDescription& Class() const override { return engine::ClassOf<InputManager>(); }

    // Takes the current event system and the canvas of the scene object tagged "Canvas" (null when absent).
    void Init();
    void Cleanup() {}
    void EnableMultiTouch(bool enable);
    // Returns how many elements took the click.
    int32_t SimulateClick(engine::Vector2 clickPos, int32_t penetrateCount = 0);
    bool IsPointerOverUI() const;

    engine::ui::EventSystem* EventSystemInUse() const { return _eventSystem.Get(); }
    engine::ui::Canvas* RayCaster() const { return _rayCaster.Get(); }

private:
    engine::ObjectRef<engine::ui::EventSystem> _eventSystem;
    engine::ObjectRef<engine::ui::Canvas> _rayCaster;
};

}  // namespace Managers
