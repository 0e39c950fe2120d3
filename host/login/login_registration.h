#pragma once
// Login as the composition root wires it in: its classes and its part of the game cleanup.
namespace host {

struct BootSteps;

void RegisterLoginClasses();
// loginCleanup (LoginManager.Cleanup).
void ProvideLoginSteps(BootSteps& steps);

}  // namespace host
