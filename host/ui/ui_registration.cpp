/*
 * Connects the interface subsystem to the rest of the host at three points: class registration,
 * extension methods for scripts, and the callbacks held in BootSteps. The three functions share no
 * state of their own; registration and extension go through ClassOf, while the steps are
 * captureless lambdas stored in the caller's object. Those lambdas look up the input manager at
 * the moment they run, so filling in the steps does not touch it.
 */
#include "host/ui/ui_registration.h"

#include "engine/core/scene_object.h"
#include "engine/core/transform.h"
#include "engine/script/script_runtime.h"
#include "engine/tween/tween_classes.h"
#include "engine/ui/button.h"
#include "engine/ui/image.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/toggle.h"
#include "engine/ui/ui_classes.h"
#include "host/boot/boot_steps.h"
#include "host/ui/column_scroller.h"
#include "host/ui/drag_widgets.h"
#include "host/ui/gui_anim_event.h"
#include "host/ui/input_manager.h"
#include "host/ui/interface_cleanup.h"
#include "host/ui/progress_bar.h"
#include "host/ui/raycast_helper.h"
#include "host/ui/raycast_util.h"
#include "host/ui/rect_watchers.h"
#include "host/ui/screen_transitions.h"
#include "host/ui/scroll_view_delay.h"
#include "host/ui/search_bar.h"
#include "host/ui/spinner.h"
#include "host/ui/step_controls.h"
#include "host/ui/toggle_widgets.h"
#include "host/ui/ui_extensions.h"

namespace host {

void RegisterUiClasses() {
    // The engine:: qualification is needed: a bare RegisterUiClasses() inside namespace host would
    // find this very function and recurse without end.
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
    // The widgets' own event types, so that scripts holding one reach its listeners.
    engine::ClassOf<UI::Components::PointerActionEvent>();
    engine::ClassOf<UI::Components::OnChangeEventInt>();
    engine::ClassOf<UI::Components::SubmitEventInt>();
    engine::ClassOf<UI::Components::UIScrollerEvent>();
    engine::ClassOf<UI::Components::ButtonAdvanced>();
    engine::ClassOf<UI::Components::Spinner>();
    engine::ClassOf<UI::Components::UIScroller>();
    engine::ClassOf<UI::Components::SearchBar>();
    engine::ClassOf<UI::Components::ScrollViewDelay>();
    engine::ClassOf<UI::Components::UIDrag>();
    engine::ClassOf<UI::Components::UIDragAndResize>();
    engine::ClassOf<UI::Components::InScreenRect>();
    engine::ClassOf<UI::Components::UIRectViewPort>();
    engine::ClassOf<UI::Components::VisibleInRectangle>();
    engine::ClassOf<UI::Components::FillAmountFollow>();
    engine::ClassOf<UI::Components::UIProgressBarC>();
    engine::ClassOf<UI::Components::UISlider>();
    engine::ClassOf<UI::Components::UIScrollbar>();
    engine::ClassOf<UI::Components::TabController>();
    engine::ClassOf<UI::Components::TabTextColorHelper>();
    engine::ClassOf<UI::Components::TabSpriteSwap>();
    engine::ClassOf<UI::Components::ToggleTextColour>();
    engine::ClassOf<UI::Components::ToggleEvent>();
    engine::ClassOf<UI::Components::AutoReleaseButton>();
    engine::ClassOf<UI::Components::AutoReleaseToggle>();
    engine::ClassOf<UI::Components::AnimationScreenTransition>();
    engine::ClassOf<UI::Components::ScaleScreenTransition>();
    engine::ClassOf<UI::Components::SlideScreenTransition>();
    engine::ClassOf<UI::Components::SimpleFadeTransition>();
}

void AddUiExtensionMethods(engine::script::ScriptRuntime& runtime) {
    using engine::ClassOf;
    runtime.AddExtensionMethods(ClassOf<engine::ui::Button>(), ClassOf<Common::ButtonExtension>());
    runtime.AddExtensionMethods(ClassOf<engine::ui::Toggle>(), ClassOf<Common::ToggleExtension>());
    runtime.AddExtensionMethods(ClassOf<engine::SceneObject>(), ClassOf<Common::SceneObjectExtensions>());
    // A transform gets the same extension class as a scene object, so scripts can call those
    // operations on either one without fetching the other first.
    runtime.AddExtensionMethods(ClassOf<engine::Transform>(), ClassOf<Common::SceneObjectExtensions>());
    runtime.AddExtensionMethods(ClassOf<engine::ui::RectTransform>(), ClassOf<Common::MLFExtension>());
    runtime.AddExtensionMethods(ClassOf<engine::ui::Image>(), ClassOf<Common::MLFExtension>());
}

// Writes these four callbacks and touches nothing else in steps; a second call just stores the
// same four again.
void ProvideUiSteps(BootSteps& steps) {
    steps.inputInit = [] { Managers::InputManager::Instance()->Init(); };
    steps.inputCleanup = [] {
        // IsRegistered is asked before Instance(), so that cleaning up with no input manager
        // registered does nothing at all, as after a start that stopped before there was one.
        if (Managers::InputManager::IsRegistered()) Managers::InputManager::Instance()->Cleanup();
    };
    // The canvas is handed in by whoever runs the step. Here ui:: means host::ui, since the lookup
    // starts in namespace host.
    steps.removeInterfaceListeners = [](engine::SceneObject& canvas) { ui::RemoveInterfaceListeners(canvas); };
    steps.killTweens = [] { ui::KillTweens(); };
}

}  // namespace host
