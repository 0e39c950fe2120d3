#pragma once
// The interface's part of the game cleanup: the listeners of every button, then every toggle, under the
// interface root released (ButtonExtension / ToggleExtension RemoveAllListener), and every tween killed
// without completing, all tweens cleared with the pooled ones, and the cached tweens cleared.
namespace engine {
class SceneObject;
}

namespace host::ui {

void RemoveInterfaceListeners(engine::SceneObject& canvas);
void KillTweens();

}  // namespace host::ui
