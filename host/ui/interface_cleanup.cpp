/*
 * Detaches the click handling below one canvas and empties the tween engine, as two steps that
 * share no state and do not call each other. Buttons and toggles are collected separately, since
 * each kind has its own extension for releasing listeners.
 */
#include "host/ui/interface_cleanup.h"

#include "engine/core/scene_object.h"
#include "engine/tween/tweens.h"
#include "engine/ui/button.h"
#include "engine/ui/toggle.h"
#include "host/ui/ui_extensions.h"

namespace host::ui {

void RemoveInterfaceListeners(engine::SceneObject& canvas) {
    for (engine::ui::Button* b : canvas.GetComponentsInChildren<engine::ui::Button>(true))
        Common::ButtonExtension::RemoveAllListener(b);
    for (engine::ui::Toggle* t : canvas.GetComponentsInChildren<engine::ui::Toggle>(true))
        Common::ToggleExtension::RemoveAllListener(t);
}

void KillTweens() {
    engine::tween::Tweens::KillAll(false);
    engine::tween::Tweens::Clear(true);
    engine::tween::Tweens::ClearCachedTweens();
}

}  // namespace host::ui
