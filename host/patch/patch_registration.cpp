/*
 * Connects the content update to the rest of the host: it describes both managers to scripts,
 * registers them with reflection, and fills the boot steps with calls into them. The boot sequence
 * can thus run the update through BootSteps without including the managers' headers.
 */
#include "host/patch/patch_registration.h"

#include "host/boot/boot_steps.h"
#include "host/patch/downloadable_manager.h"
#include "host/patch/patch_manager.h"

namespace Managers {

void PatchManager::Describe(engine::ClassBuilder<PatchManager>& c) {
    // Reading or writing `bundle` from a script goes through BuildConfiguration, so a written
    // value is what the next SetBundleLoadPath uses.
    c.Name("PatchManager").Namespace("Managers")
        .StaticProperty("Instance", [] { return &PatchManager::Instance(); })
        .Method("StartPatch", &PatchManager::StartPatch)
        .Method("CheckServerMaintenance", &PatchManager::CheckServerMaintenance)
        .Property("ApkSetting", [](const PatchManager& p) { return p.ApkSetting(); })
        .Property("bundle", &PatchManager::Bundle, &PatchManager::SetBundle)
        .Derived();  // the build configuration's
}

void DownloadableManager::Describe(engine::ClassBuilder<DownloadableManager>& c) {
    c.Name("DownloadableManager")
        .Namespace("Managers")
        .StaticProperty("Instance", [] { return &DownloadableManager::Instance(); })
        .StaticMethod("MakeSearchKey", &DownloadableManager::MakeSearchKey)
        .Method("GetDlcLocations", &DownloadableManager::GetDlcLocations)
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

// The lambdas capture nothing and look the singleton up when a step runs, not when it is wired.
// startPatch and rollBackContent return routines whose end the caller has to wait for; the other
// two return directly.
void ProvidePatchSteps(BootSteps& steps) {
    steps.startPatch = [] { return Managers::PatchManager::Instance().StartPatch(); };
    steps.downloadableCleanup = [] { Managers::DownloadableManager::Instance().Cleanup(); };
    steps.markContentGood = [] { Managers::PatchManager::Instance().MarkContentGood(); };
    steps.rollBackContent = [](std::shared_ptr<bool> restored) {
        return Managers::PatchManager::Instance().RollBackContent(std::move(restored));
    };
}

}  // namespace host
