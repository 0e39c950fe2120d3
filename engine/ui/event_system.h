#pragma once
// Turns pointer input at screen points into interface events. A press ray-casts the point (topmost graphic
// first, see graphic_raycast.h) and goes to the press handler on the hit object or its nearest parent
// with one; the release goes back to the object that took the press, and a click follows when the release
// lands on the same click handler object the press found. The event system in use is the one enabled last.
#include <map>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/ui/pointer_event.h"

namespace engine {
class SceneObject;
}

namespace engine::ui {

class EventSystem : public Component {
public:
    static void Describe(ClassBuilder<EventSystem>& c);
    const ClassDescription& Class() const override { return ClassOf<EventSystem>(); }

    // Null when no event system is enabled.
    static EventSystem* Current();

    std::vector<GraphicHit> RaycastAll(Vector2 screenPoint) const;
    // Returns whether the press reached a handler.
    bool PointerDown(Vector2 screenPoint, int32_t pointerId = 0);
    // Returns the object that received the click, or null.
    SceneObject* PointerUp(Vector2 screenPoint, int32_t pointerId = 0);
    // A press and a release at the same point.
    SceneObject* Click(Vector2 screenPoint, int32_t pointerId = 0);
    // Whether a pointer is down.
    bool IsPressed(int32_t pointerId = 0) const { return _pointers.count(pointerId) != 0; }

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    std::map<int32_t, PointerEvent> _pointers;  // pointers that are down
};

}  // namespace engine::ui
