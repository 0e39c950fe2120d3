#pragma once
// Registers the descriptions of the core classes scripts reach (scene objects, components, transforms,
// time, application, debug log) before any of them has been used from C++.
namespace engine {

void RegisterCoreClasses();

}  // namespace engine
