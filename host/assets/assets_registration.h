#pragma once
// The asset services as the composition root wires them in: their class descriptions (for templates and
// scripts) and their start and cleanup steps.
namespace host {

struct BootSteps;

void RegisterAssetClasses();
// resourcePreload / resourceCleanup and poolPreload / poolCleanup. The pool steps need a PoolManager on the
// persistent manager object, as every component singleton does.
void ProvideAssetSteps(BootSteps& steps);

}  // namespace host
