#pragma once
// How the app wires the asset services in: their class descriptions (for templates and scripts) and their
// steps in the start and cleanup routines.
struct BootServices;

namespace host {

void RegisterAssetClasses();
// Binds ResourceManager.Preload / Cleanup and PoolManager.Preload / Cleanup. The pool steps need a
// PoolManager on the persistent manager object, as every component singleton does.
void BindAssetServices(BootServices& services);

}  // namespace host
