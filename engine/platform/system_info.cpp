#include "engine/platform/system_info.h"

#include "engine/core/reflection.h"
#include "engine/platform/device.h"

namespace engine::platform {

void SystemInfo::Describe(ClassBuilder<SystemInfo>& c) {
    c.Name("SystemInfo")
        .Namespace("Engine")
        .StaticProperty("deviceUniqueIdentifier", [] { return Device::Facts().uniqueIdentifier; })
        .StaticProperty("deviceModel", [] { return Device::Facts().model; })
        .StaticProperty("systemMemorySize", [] { return Device::Facts().systemMemoryMegabytes; })
        .StaticProperty("operatingSystem", [] { return Device::Facts().operatingSystem; })
        .StaticProperty("graphicsDeviceVersion", [] { return Device::Facts().graphicsVersion; })
        .StaticProperty("systemLanguage", [] { return Device::Facts().systemLanguage; })
        .StaticProperty("internetReachability", [] { return Device::Facts().reachability; });
}

void RegisterPlatformClasses() {
    ClassOf<SystemInfo>();
}

}  // namespace engine::platform
