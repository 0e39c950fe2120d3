#pragma once
// The boot subsystem as the composition root wires it in: its classes made known by name (templates and
// scripts), and the start and cleanup steps it provides.
namespace host {

struct BootSteps;

void RegisterBootClasses();
// randomTip and setProgress (on the registered splash screen), clearCache (the content catalogue's cache).
void ProvideBootSteps(BootSteps& steps);

}  // namespace host
