#include "host/assets/asset_services.h"

#include "host/assets/pool_manager.h"
#include "host/assets/resource_manager.h"
#include "host/boot/boot_services.h"

namespace host {

void RegisterAssetClasses() {
    engine::ClassOf<Managers::ResourceManager>();
    engine::ClassOf<Managers::PoolManager>();
}

void BindAssetServices(BootServices& services) {
    services.resourcePreload = [] { return Managers::ResourceManager::Instance().Preload(); };
    services.resourceCleanup = [] { Managers::ResourceManager::Instance().Cleanup(); };
    services.poolPreload = [] { return Managers::PoolManager::Instance()->Preload(); };
    services.poolCleanup = [] {
        // Null only while the application quits, when there is nothing left to give back.
        if (Managers::PoolManager* pools = Managers::PoolManager::Instance()) pools->Cleanup();
    };
}

}  // namespace host
