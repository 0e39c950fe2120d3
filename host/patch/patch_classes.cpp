/*
 * Exposes the two content-update managers to scripts: each Describe lists the members a script may
 * reach, and RegisterPatchClasses names both classes to the engine's reflection. Scripts get the
 * same singleton objects the host uses, so a call from a script acts on the state the start-up
 * update works with.
 */
#include "host/patch/patch_classes.h"

#include "host/patch/downloadable_manager.h"
#include "host/patch/patch_manager.h"

namespace Managers {

void PatchManager::Describe(engine::ClassBuilder<PatchManager>& c) {
    c.Name("PatchManager").Namespace("Managers")
        .StaticProperty("Instance", [] { return &PatchManager::Instance(); })
        .Method("StartPatch", &PatchManager::StartPatch)
        .Method("CheckServerMaintenance", &PatchManager::CheckServerMaintenance)
        .Property("ApkSetting", [](const PatchManager& p) { return p.ApkSetting; })
        .Field("bundle", &PatchManager::bundle);
}

// Members are bound by name string, so renaming a C++ method leaves the script name as it is until
// the string changes too.
void DownloadableManager::Describe(engine::ClassBuilder<DownloadableManager>& c) {
    // Location lists stay on the host side: scripts measure and download pieces by type and name.
    c.Name("DownloadableManager").Namespace("Managers")
        .StaticProperty("Instance", [] { return &DownloadableManager::Instance(); })
        .StaticMethod("MakeSearchKey", &DownloadableManager::MakeSearchKey)
        .Method("GetDlcDownloadSize", &DownloadableManager::GetDlcDownloadSize)
        .Method("DownloadDlcContent", &DownloadableManager::DownloadDlcContent)
        .Method("Cleanup", &DownloadableManager::Cleanup);
}

}  // namespace Managers

namespace host {

void RegisterPatchClasses() {
    engine::ClassOf<Managers::PatchManager>();
    engine::ClassOf<Managers::DownloadableManager>();
}

}  // namespace host
