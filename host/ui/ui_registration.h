#pragma once
// The interface subsystem's registration: its classes (with the engine's interface toolkit and tween
// library), the extension operations scripts call as methods of buttons, toggles, scene objects,
// transforms, rectangles and images, and its start and cleanup steps (the input manager's Init and
// Cleanup, the listener release of every button and toggle under the interface root, the tween kill).
namespace engine::script {
class ScriptRuntime;
}

namespace host {

struct BootSteps;

void RegisterUiClasses();
void AddUiExtensionMethods(engine::script::ScriptRuntime& runtime);
void ProvideUiSteps(BootSteps& steps);

}  // namespace host
