#include "host/assets/assets_registration.h"

#include "host/assets/pool_manager.h"
#include "host/assets/resource_manager.h"
#include "host/boot/boot_steps.h"

namespace host {

void RegisterAssetClasses() {
    engine::ClassOf<Managers::ResourceManager>();
    engine::ClassOf<Managers::PoolManager>();
}

void ProvideAssetSteps(BootSteps& steps) {
    steps.resourcePreload = [] { return Managers::ResourceManager::Instance().Preload(); };
    steps.resourceCleanup = [] { Managers::ResourceManager::Instance().Cleanup(); };
    steps.poolPreload = [] { return Managers::PoolManager::Instance()->Preload(); };
    steps.poolCleanup = [] {
        // Null only while the application quits, when there is nothing left to give back.
        if (Managers::PoolManager* pools = Managers::PoolManager::Instance()) pools->Cleanup();
    };
}

}  // namespace host
