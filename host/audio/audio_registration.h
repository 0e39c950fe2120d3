#pragma once
// How the sound service joins the game: its classes (for templates and scripts) and its start and cleanup
// steps. The steps need a SoundManager on the persistent manager object, as every component singleton does.
namespace host {

struct BootSteps;

void RegisterAudioClasses();
// SoundManager.Preload and SoundManager.Cleanup.
void ProvideAudioSteps(BootSteps& steps);

}  // namespace host
