#pragma once
// Facts about the device as scripts read them ("Engine.SystemInfo"), from Device.
namespace engine {
template <class T>
class ClassBuilder;
}

namespace engine::platform {

struct SystemInfo {
    static void Describe(ClassBuilder<SystemInfo>& c);
};

// Registers the descriptions of this folder's script classes.
void RegisterPlatformClasses();

}  // namespace engine::platform
