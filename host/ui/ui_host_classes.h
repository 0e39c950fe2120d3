#pragma once
// The interface subsystem's classes for scripts: descriptions, and the extension operations offered as
// methods of buttons, toggles, scene objects, transforms and rectangles.
namespace engine::script {
class ScriptRuntime;
}

namespace host::ui {

void RegisterUiHostClasses();
void AddUiExtensionMethods(engine::script::ScriptRuntime& runtime);

}  // namespace host::ui
