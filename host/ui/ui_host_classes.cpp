/*
 * Makes the interface classes known to the engine's class system and hangs the extension classes'
 * operations on the engine types scripts handle. The first function works through ClassOf calls
 * whose results it drops; the second passes pairs to the script runtime, the extended class first
 * and the class holding the operations second.
 */
#include "host/ui/ui_host_classes.h"

#include "engine/core/scene_object.h"
#include "engine/core/transform.h"
#include "engine/script/script_runtime.h"
#include "engine/tween/tween_classes.h"
#include "engine/ui/button.h"
#include "engine/ui/image.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/toggle.h"
#include "engine/ui/ui_classes.h"
#include "host/ui/gui_anim_event.h"
#include "host/ui/input_manager.h"
#include "host/ui/raycast_helper.h"
#include "host/ui/raycast_util.h"
#include "host/ui/ui_extensions.h"

namespace host::ui {

void RegisterUiHostClasses() {
    engine::ui::RegisterUiClasses();
    engine::tween::RegisterTweenClasses();
    engine::ClassOf<Managers::InputManager>();
    engine::ClassOf<Common::ButtonExtension>();
    engine::ClassOf<Common::ToggleExtension>();
    engine::ClassOf<Common::EventExtension>();
    engine::ClassOf<Common::SceneObjectExtensions>();
    engine::ClassOf<Common::MLFExtension>();
    engine::ClassOf<Common::RaycastUtil>();
    engine::ClassOf<RaycastHelper>();
    engine::ClassOf<GUIAnimEvent>();
}

void AddUiExtensionMethods(engine::script::ScriptRuntime& runtime) {
    using engine::ClassOf;
    runtime.AddExtensionMethods(ClassOf<engine::ui::Button>(), ClassOf<Common::ButtonExtension>());
    runtime.AddExtensionMethods(ClassOf<engine::ui::Toggle>(), ClassOf<Common::ToggleExtension>());
    // Scene objects and transforms share one extension class, so an operation added to
    // SceneObjectExtensions is offered on both; MLFExtension is likewise paired with rectangles
    // and with images below.
    runtime.AddExtensionMethods(ClassOf<engine::SceneObject>(), ClassOf<Common::SceneObjectExtensions>());
    runtime.AddExtensionMethods(ClassOf<engine::Transform>(), ClassOf<Common::SceneObjectExtensions>());
    runtime.AddExtensionMethods(ClassOf<engine::ui::RectTransform>(), ClassOf<Common::MLFExtension>());
    runtime.AddExtensionMethods(ClassOf<engine::ui::Image>(), ClassOf<Common::MLFExtension>());
}

}  // namespace host::ui
