/*
 * Runs the start-up update as a chain of coroutines: StartPatch loads the build configuration,
 * then Patch loops over the maintenance gate, the version gate, the content path, the catalogue
 * update, the patch list and the download. The steps pass results on through shared state (the
 * bundle number, Settings::RemoteLoadPath, _isValidApkVersion, _patchList), so their order
 * matters. Player decisions are polled: a dialog callback changes a shared flag that the waiting
 * routine reads once a frame. Retries are loops that start a step or the whole pass again. Content
 * operations are released after their results have been read.
 */
#include "host/patch/patch_manager.h"

#include "engine/content/content_catalog.h"
#include "engine/core/builtin_resources.h"
#include "engine/core/log.h"
#include "engine/platform/device.h"
#include "host/boot/content_access.h"
#include "host/boot/game_manager.h"
#include "host/boot/game_utils.h"
#include "host/boot/log_util.h"
#include "host/boot/settings.h"
#include "host/boot/splash_screen.h"
#include "host/boot/text_format.h"
#include "host/network/network_handler.h"
#include "host/network/response_records.h"
#include "host/network/signed_request_client.h"
#include "host/patch/downloadable_manager.h"

namespace Managers {

using engine::Routine;
namespace content = engine::content;

namespace {

std::string Text(std::string_view key) { return PatchManager::Instance().Texts().GetLocalizedText(key); }

SplashScreen* Splash() { return SplashScreen::Instance(); }

void Progress(std::string_view key, float fill) {
    if (SplashScreen* s = Splash()) s->SetProgress(Text(key), fill);
}

// The answer of a notice, shared with the dialog's callbacks: they may outlive the waiting routine.
struct Answer {
    bool waiting = false;
    bool retry = false;
};

// "network_error" with "quit" and "retry": the notice of a check that could not be made.
void ShowRetryNotice(const std::shared_ptr<Answer>& answer, std::string_view messageKey) {
    answer->waiting = true;
    // A maintenance notice is an expected stop, so it is not noted as a start failure; a check
    // that could not be made is.
    if (messageKey == "network_error" && GameManager::IsRegistered())
        GameManager::Instance()->NoteStartFailure("a server check failed; the player was offered a retry");
    if (SplashScreen* s = Splash()) {
        // Quit leaves `waiting` set, so the routine stays parked while the game closes; retry is
        // the answer that lets it go on.
        s->Notify(Text(messageKey), true, Text("quit"), Text("retry"),
                  [] { GameManager::Instance()->QuitGame(); },
                  [answer] {
                      answer->waiting = false;
                      answer->retry = true;
                  });
    }
}

// Takes the pointer by value so the coroutine frame keeps the Answer alive. When no notice was
// raised `waiting` is still false, and it ends without giving up a frame.
Routine WaitWhileWaiting(std::shared_ptr<Answer> answer) {
    while (answer->waiting) co_await engine::NextFrame{};
}

}  // namespace

// Falls back to DEVELOPMENT before a configuration is loaded, so it can be called ahead of
// StartPatch. It reads the serverType field, as the start-up gate does, so the gate and the
// address go by the same type.
std::string PatchManager::MaintenanceAddress() const {
    const std::shared_ptr<APKSetting> apk = ApkSetting();
    const ServerType type = apk ? apk->serverType : ServerType::DEVELOPMENT;
    return Settings::S3Address + "/maintenance/" + std::string(EnumName(type)) + "/maintenance.json";
}

void PatchManager::UseTexts(std::shared_ptr<const host::TextSource> texts) { _texts = std::move(texts); }

const host::TextSource& PatchManager::Texts() const { return _texts ? *_texts : host::NoTexts(); }

Routine PatchManager::StartPatch() {
    Progress("check_apk_version", 1.0f);                                                    // 1
    // Must come before every later step: they reach the configuration through ApkSetting() and use
    // it without a null check.
    host::BuildConfiguration::Instance().apkSetting = engine::BuiltinResources::Load<APKSetting>("APKSetting");  // 2
    // Parks here for good instead of returning, because whoever awaits StartPatch would take its
    // end as permission to go on.
    if (!ApkSetting()) {                                                                     // 3
        Progress("apk_corrupted", 1.0f);
        for (;;) co_await engine::NextFrame{};
    }
    if (SplashScreen* s = Splash()) s->SetVersion(static_cast<uint8_t>(ApkSetting()->GetServerType()));  // 4
    // Starts every run of the update on the build's own server; CheckApkVersion sets the redirect
    // again if the server asks for it.
    ApkSetting()->SetRedirectToStaging(false);                                                 // 5
    co_await Patch();                                                                        // 6
    Progress("patch_complete", 1.0f);                                                        // 7
}

// Reports through the callbacks alone. An unreadable body goes to errorCB and not to
// successCB(false), so a caller can tell "no maintenance" from "unknown". Either callback may be
// empty.
Routine PatchManager::CheckServerMaintenance(MaintenanceCallback successCB, ErrorCallback errorCB) {
    auto success = [successCB, errorCB](std::string_view body) {
        std::string error;
        auto record = Network::JsonResponseMaintenance::FromJson(body, &error);
        if (!record) {
            // Not the maintenance record: the check could not be made, which is the error callback's case.
            LogUtil::Warning("The maintenance file is not the maintenance record: " + error);
            if (errorCB) errorCB("maintenance file: " + error);
            return;
        }
        if (successCB) successCB(record->maintenance);
    };
    auto failure = [errorCB](std::string_view text) {
        if (errorCB) errorCB(text);
    };
    co_await Network::NetworkHandler::Instance().GetWebRequest(MaintenanceAddress(), success, failure);
}

Routine PatchManager::CheckServerMaintenanceAtStartUp() {
    for (;;) {
        const ServerType type = ApkSetting()->serverType;                                      // 1
        // Other server types have no maintenance gate and pass without a request.
        if (type != ServerType::LIVE && type != ServerType::STAGING) co_return;
        // A new Answer for each pass: a kept one would still hold retry = true from the last round
        // and the loop would not end.
        auto answer = std::make_shared<Answer>();                                            // 2
        auto onBody = [answer](std::string_view body) {                                      // 3
            auto record = Network::JsonResponseMaintenance::FromJson(body);
            if (!record) {
                // Not the maintenance record: the check could not be made; offer a retry.
                LogUtil::Warning("The maintenance file is not valid JSON");
                ShowRetryNotice(answer, "network_error");
                return;
            }
            // No maintenance leaves the answer untouched, so the wait below ends at once and the
            // unset `retry` lets the start go on.
            if (!record->maintenance) return;
            ShowRetryNotice(answer, "maintenance_msg");
        };
        auto onError = [answer](std::string_view) { ShowRetryNotice(answer, "network_error"); };
        co_await Network::NetworkHandler::Instance().GetWebRequest(MaintenanceAddress(), onBody, onError);
        co_await WaitWhileWaiting(answer);                                                   // 4
        // With maintenance on, the notice sets `waiting`, the retry button clears it and sets
        // `retry`, and the file is fetched again. The way out is a pass that raised no notice.
        if (!answer->retry) co_return;                                                       // 5: again from 1
    }
}

Routine PatchManager::CheckApkVersion() {
    for (;;) {
        // Cleared on every pass so that an acceptance from an earlier round cannot let Patch
        // through its wait.
        _isValidApkVersion = false;                                                          // 1
        host::SignedRequestClient& client = host::SignedRequestClient::Instance();     // 2
        engine::net::Form form = client.VersionedForm();
        auto answer = std::make_shared<Answer>();                                            // 3
        // Captured by reference, which holds because this frame stays suspended in the Post below
        // while the body is handled. The answer is shared instead, since a dialog button may be
        // pressed long after.
        bool redirect = false;
        auto onBody = [this, answer, &redirect](std::string_view body) {
            auto record = Network::JsonResponseVersion::FromJson(body);
            if (!record) {
                LogUtil::Warning("The version answer is not valid JSON");
                ShowRetryNotice(answer, "network_error");
                return;
            }
            LogUtil::Info("CheckVersion, result = " + std::to_string(record->Result));
            switch (record->Result) {
                // The build is too old: the flag stays false and no retry is set, so this routine
                // ends and Patch stays in its wait loop behind the download notice.
                case 2:
                    LogUtil::Warning("checkVersion, patchURL = " + record->PatchURL);
                    if (SplashScreen* s = Splash()) {
                        s->Notify(Text("apk_low"), false, "", Text("download"), nullptr, [] {
                            GameManager::Instance()->OpenAppstore();
                            GameManager::Instance()->QuitGame();
                        });
                    }
                    Progress("update_apk", 1.0f);
                    break;
                // A LIVE build that gets 4 for the first time sets the redirect and asks again. If
                // the second answer is 4 as well, the redirect is already set, so it falls through
                // and is accepted like 3. That limits the redirect to one extra request.
                case 4:
                    if (ApkSetting()->serverType == ServerType::LIVE && !ApkSetting()->RedirectToStaging()) {
                        ApkSetting()->SetRedirectToStaging(true);
                        redirect = true;
                        if (SplashScreen* s = Splash())
                            s->SetVersion(static_cast<uint8_t>(ApkSetting()->GetServerType()));
                        break;
                    }
                    [[fallthrough]];
                case 3:
                    _isValidApkVersion = true;
                    // SetBundleLoadPath builds the content address from this number, so it has to
                    // be stored before Patch goes on.
                    SetBundle(record->Bundle);
                    break;
                default:
                    // Not accepted and nothing the player could do about it here: offer quit or retry.
                    ShowRetryNotice(answer, "network_error");
                    break;
            }
        };
        auto onError = [answer](std::string_view) { ShowRetryNotice(answer, "network_error"); };
        // Built inside the loop so that a pass after the redirect asks for the address anew.
        const std::string url = ApkSetting()->GetLoginServerAddress() + "/checkVersion";
        co_await client.Post(url, form, host::SignedRequestClient::Signing::WithVerifyKey, onBody,  // 4
                             onError);
        // Tested before the retry flag: a redirect raises no notice, so the test at step 7 would
        // end the routine without an accepted version.
        if (redirect) {                                                                      // 5
            engine::Log::Warning("CheckVersion Redirect to Staging");
            continue;
        }
        co_await WaitWhileWaiting(answer);                                                   // 6
        if (!answer->retry) co_return;                                                       // 7
    }
}

Routine PatchManager::Patch() {
    // A failed download is offered again from the maintenance check on, as a loop: each retry is one more
    // pass, never one more nested routine.
    for (;;) {
        co_await CheckServerMaintenanceAtStartUp();                // 1
        co_await CheckApkVersion();                                // 2
        while (!_isValidApkVersion) co_await engine::NextFrame{};  // 3
        // Needs the bundle number from the version check, and must precede UpdateCatalog, which
        // hands the resulting path to the catalogue.
        co_await SetBundleLoadPath();                              // 4
        co_await UpdateCatalog();                                  // 5
        // Looks locations up in the catalogue, so it runs after the update; otherwise the list
        // would describe the earlier content.
        co_await UpdatePatchList();                                // 6
        auto size = host::Content().GetDownloadSize(_patchList);   // 7
        co_await size;
        if (!size->Succeeded()) LogUtil::Warning("The download size is unknown: " + size->Error());
        // An unknown size counts as 0, which skips both the mobile data question and the explicit
        // download in DownloadAsset, and the start goes on.
        const int64_t bytes = size->Succeeded() ? size->Result() : 0;  // the loads fetch what is missing
        const double sizeInMb = Common::GameUtils::Instance().ConvertBytesToMegabytes(bytes);  // 8
        host::Content().Release(size);
        const bool mobileData = engine::platform::Device::Facts().reachability ==  // 9
                                engine::platform::NetworkReachability::ReachableViaCarrierDataNetwork;
        // The limit itself asks too: 5.0 MB over mobile data raises the question, 4.9 MB does not.
        if (mobileData && sizeInMb >= kMobileDataConfirmMegabytes) co_await ConfirmBeforeProceedToDownload(sizeInMb);
        // DownloadAsset reports its outcome through this flag. False means the player has already
        // pressed retry, so the loop begins again at the maintenance check.
        auto downloaded = std::make_shared<bool>(false);
        co_await DownloadAsset(_patchList, sizeInMb, downloaded);  // 10
        if (*downloaded) co_return;
    }
}

Routine PatchManager::RollBackContent(std::shared_ptr<bool> restored) {
    auto back = host::Content().RollBackContent();
    co_await back;
    if (!back->Succeeded()) LogUtil::Error("The last good content could not be restored: " + back->Error());
    // Success with no updated ids means there was no other content to go back to. That counts as
    // not restored, and the update is then not held back.
    const bool done = back->Succeeded() && !back->UpdatedIds().empty();
    host::Content().Release(back);
    // Written on failure too, so the caller can rely on it once the routine ends; a null pointer
    // is accepted.
    if (restored) *restored = done;
    if (!done) co_return;
    // The content that failed stays out for the rest of this run; the next start offers it again.
    _updateHeldBack = true;
}

void PatchManager::MarkContentGood() {
    // Without a content catalogue there is nothing to mark, so the call does nothing.
    if (!host::HasContent()) return;
    auto mark = host::Content().MarkContentGood();
    // Nothing waits on it: a failure only means the pin stays on the earlier content.
    host::Content().Release(mark);
}

Routine PatchManager::SetBundleLoadPath() {
    const std::string previous = Settings::RemoteLoadPath;                                   // 1
    // For bundle 57 the path is "{S3Address}/{build target}/57".
    Settings::RemoteLoadPath = Settings::S3Address + "/" + Common::GameUtils::Instance().GetBuildTarget() + "/" +
                               std::to_string(Bundle());                                     // 2
    LogUtil::Warning("Target Bundle:" + Settings::RemoteLoadPath);                           // 3
    // An empty previous path means this is the first choice, and it is taken silently. When a
    // later pass gets another bundle, say 58 after 57, the running game has already worked with
    // the old path, so it is stopped behind a relaunch notice and does not go on with mixed
    // content.
    if (!previous.empty() && previous != Settings::RemoteLoadPath) {                         // 4
        if (SplashScreen* s = Splash())
            s->Notify(Text("relaunch_msg"), false, "", Text("ok"), nullptr,
                      [] { GameManager::Instance()->RelaunchGame(); });
        for (;;) co_await engine::NextFrame{};
    }
}

// Decides by `failure`: empty after the check and the update means success or nothing new. Any
// error ends in the cached content if a remote catalogue is there, otherwise in a retry that
// starts again from Initialize.
Routine PatchManager::UpdateCatalog() {
    content::ContentCatalog& catalog = host::Content();
    for (;;) {
        content::ContentCatalogOptions options = host::ContentOptions();
        options.remoteLoadPath = Settings::RemoteLoadPath;
        auto init = catalog.Initialize(std::move(options));  // 1
        co_await init;
        catalog.Release(init);
        // Comes after Initialize, so the restored content is loaded, but before the update check,
        // which would bring the failed content back.
        if (_updateHeldBack) {
            LogUtil::Warning("The content update that failed to start is held back until the next start");
            co_return;
        }
        std::string failure;
        auto check = catalog.CheckForCatalogUpdates();  // 2
        co_await check;
        if (!check->Succeeded()) {  // 3
            failure = check->Error();
        } else if (check->CatalogIds().empty()) {
            LogUtil::Info("No Catalog Update Detected", "yellow");
        } else {
            // Reads the ids out of `check`, which is why `check` is released after this branch and
            // not right after its await.
            auto update = catalog.UpdateCatalogs(check->CatalogIds());
            co_await update;
            if (update->Succeeded())
                LogUtil::Info("Update Catalog Completed", "yellow");
            else
                failure = update->Error();
            catalog.Release(update);
        }
        catalog.Release(check);  // 4
        if (failure.empty()) co_return;
        // Cached remote content lets the start go on; without it the player is offered a retry.
        if (catalog.CatalogById(content::ContentCatalog::kRemoteCatalogId)) {
            LogUtil::Warning("The content update failed (" + failure + "); going on with the cached content");
            co_return;
        }
        LogUtil::Warning("The content update failed and no content is cached: " + failure);
        auto answer = std::make_shared<Answer>();
        ShowRetryNotice(answer, "network_error");
        co_await WaitWhileWaiting(answer);
        if (!answer->retry) co_return;
    }
}

Routine PatchManager::UpdatePatchList() {
    // Patch may come here several times in one run; without the clear each retry would add the
    // same locations again.
    _patchList.clear();                                                                      // 1
    // The language picks the localization pieces; without a splash screen to ask, English is used.
    const std::string code = Splash() ? Splash()->GetCurrentLangCode() : std::string("en");  // 2
    auto builtIn = host::Content().LoadLocations(Settings::BuiltInLabel);                    // 3
    co_await builtIn;
    _patchList.insert(_patchList.end(), builtIn->Result().begin(), builtIn->Result().end());
    host::Content().Release(builtIn);
    // GetDlcLocations returns nothing to await and answers through a callback, so a shared flag
    // tells the loop below when the list is complete. Returning earlier would let Patch measure a
    // list without its localization part.
    auto done = std::make_shared<bool>(false);                                               // 4
    DownloadableManager::Instance().GetDlcLocations(
        Settings::LocalizationLabel, code, [this, done](const std::vector<content::ContentLocation>& found) {
            _patchList.insert(_patchList.end(), found.begin(), found.end());
            *done = true;
        });
    while (!*done) co_await engine::NextFrame{};                                             // 5
}

// The notice has a single button, so the player can put the download off, for instance until on
// Wi-Fi, but not decline it.
Routine PatchManager::ConfirmBeforeProceedToDownload(double downloadSizeInMb) {
    const std::string message = host::FormatText(Text("patch_confirmation"), downloadSizeInMb);
    auto answer = std::make_shared<Answer>();
    answer->waiting = true;
    if (SplashScreen* s = Splash())
        s->Notify(message, false, "", Text("ok"), nullptr, [answer] { answer->waiting = false; });
    co_await WaitWhileWaiting(answer);
}

Routine PatchManager::DownloadAsset(std::vector<content::ContentLocation> locations, double downloadSizeInMb,
                                    std::shared_ptr<bool> downloaded) {
    // Two decimals: 12.5 becomes "12.50".
    const std::string sizeText = host::FormatText("{0:F2}", downloadSizeInMb);  // 1
    LogUtil::Info("Total Download Size " + sizeText + " MB", "cyan");                        // 2
    // Written as a negated comparison so that a NaN size also counts as nothing to download.
    if (!(downloadSizeInMb > 0)) {                                                           // 3
        *downloaded = true;
        co_return;
    }
    content::ContentCatalog& catalog = host::Content();
    // `locations` is this routine's own copy, so moving it leaves _patchList intact for
    // PatchList() and for the next pass.
    auto download = catalog.DownloadDependencies(std::move(locations));                      // 4
    // A download under one megabyte counts in kilobytes ("patch_size_kb"), where the texts have that form;
    // "0.00 / 0.01 MB" tells the player nothing.
    const std::string kbFormat = downloadSizeInMb < 1.0 ? Text("patch_size_kb") : std::string("#");
    const bool inKb = !kbFormat.starts_with('#');
    const std::string format = inKb ? kbFormat : Text("patch_size");
    // A total of 0.5 MB shows as 0.5 * 1024 = "512.0". The running amount below is scaled by the
    // same factor, so both sides of the line share a unit.
    const std::string totalText = inKb ? host::FormatText("{0:F1}", downloadSizeInMb * 1024.0) : sizeText;
    while (!download->IsDone()) {                                                            // 5
        const content::DownloadStatus status = download->GetDownloadStatus();
        // Inside the loop this number hides the flag parameter of the same name; after the loop
        // `downloaded` is the shared flag again.
        const double downloaded = Common::GameUtils::Instance().ConvertBytesToMegabytes(status.downloadedBytes);
        if (SplashScreen* s = Splash())
            s->SetProgress(host::FormatText(format, inKb ? downloaded * 1024.0 : downloaded, totalText),
                           status.percent);
        co_await engine::NextFrame{};
    }
    // The outcome and the error text are read before the release, after which the operation is not
    // touched.
    const bool failed = !download->Succeeded();                                              // 6
    if (failed) LogUtil::Warning("Download failed: " + download->Error());
    catalog.Release(download);
    *downloaded = !failed;
    if (!failed) co_return;                                                                  // 7
    auto answer = std::make_shared<Answer>();                                                // 8
    // Set by hand because this notice offers retry alone; the end of the wait is itself the
    // answer, and `retry` is not used.
    answer->waiting = true;
    if (GameManager::IsRegistered()) GameManager::Instance()->NoteStartFailure("the content download failed");
    if (SplashScreen* s = Splash())
        s->Notify(Text("network_error"), false, "", Text("retry"), nullptr, [answer] { answer->waiting = false; });
    co_await WaitWhileWaiting(answer);  // then Patch goes round again
}

}  // namespace Managers
