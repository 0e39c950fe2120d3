#pragma once
// The content update as the composition root wires it in: its classes as scripts see them, and its start
// and cleanup steps.
namespace host {

struct BootSteps;

void RegisterPatchClasses();
// startPatch (PatchManager.StartPatch) and downloadableCleanup (DownloadableManager.Cleanup).
void ProvidePatchSteps(BootSteps& steps);

}  // namespace host
