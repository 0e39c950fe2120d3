#pragma once
// Brings the installed game up to date before anything else starts: the maintenance gate, the version gate
// (which learns the content bundle number and may redirect a live build to staging), then the catalogue
// update and the download of the content the start needs, with confirmation over mobile data and retry.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/content/content_location.h"
#include "engine/core/object.h"
#include "engine/core/reflection.h"
#include "engine/core/routine.h"
#include "host/boot/apk_setting.h"
#include "host/boot/build_configuration.h"
#include "host/boot/singleton.h"
#include "host/boot/text_source.h"

namespace Managers {

class PatchManager : public SingletonBase<PatchManager>, public engine::Object {
public:
    static void Describe(engine::ClassBuilder<PatchManager>& c);
    using MaintenanceCallback = std::function<void(bool)>;
    using ErrorCallback = std::function<void(std::string_view)>;

    // Ends when the content is up to date (waits forever when the build configuration is missing or the build
    // is not accepted).
    engine::Routine StartPatch();
    // For scripts: the maintenance flag of this build's server type, without dialogs or retry.
    engine::Routine CheckServerMaintenance(MaintenanceCallback successCB, ErrorCallback errorCB);

    engine::Routine CheckServerMaintenanceAtStartUp();
    engine::Routine CheckApkVersion();
    engine::Routine Patch();

    // The last good content: marked when the start reaches the game; restored when the scripts of newer
    // content fail to start, which holds the update back for the rest of the run. Sets `*restored` when it
    // went back to other content.
    void MarkContentGood();
    engine::Routine RollBackContent(std::shared_ptr<bool> restored);
    bool UpdateHeldBack() const { return _updateHeldBack; }

    // The build configuration the start loaded and the bundle number the version check accepted, both held
    // by BuildConfiguration; the configuration is null before the first start.
    std::shared_ptr<APKSetting> ApkSetting() const { return host::BuildConfiguration::Instance().apkSetting; }
    int32_t Bundle() const { return host::BuildConfiguration::Instance().bundle; }
    void SetBundle(int32_t value) { host::BuildConfiguration::Instance().bundle = value; }

    // The texts of the progress lines and notices; without them, host::NoTexts().
    void UseTexts(std::shared_ptr<const host::TextSource> texts);
    const host::TextSource& Texts() const;

    bool IsValidApkVersion() const { return _isValidApkVersion; }
    const std::vector<engine::content::ContentLocation>& PatchList() const { return _patchList; }

    // "{S3Address}/maintenance/{server type name}/maintenance.json"
    std::string MaintenanceAddress() const;
    // The threshold above which a download over mobile data asks first.
    static constexpr double kMobileDataConfirmMegabytes = 5.0;

private:
    friend class SingletonBase<PatchManager>;
    PatchManager() = default;

    engine::Routine SetBundleLoadPath();
    engine::Routine UpdateCatalog();
    engine::Routine UpdatePatchList();
    engine::Routine ConfirmBeforeProceedToDownload(double downloadSizeInMb);
    engine::Routine DownloadAsset(std::vector<engine::content::ContentLocation> locations, double downloadSizeInMb,
                                  std::shared_ptr<bool> downloaded);

    std::shared_ptr<const host::TextSource> _texts;
    bool _isValidApkVersion = false;
    bool _updateHeldBack = false;
    std::vector<engine::content::ContentLocation> _patchList;
};

}  // namespace Managers
