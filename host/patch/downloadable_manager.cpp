/*
 * Looks up, measures and downloads content named by a type and a name, and remembers what it
 * learned. The public query and download methods only start a routine on RoutineHost; results come
 * through the callback. InternalGetSize and InternalDownload both obtain their locations from
 * InternalGetLocations, which caches them. The key from MakeSearchKey addresses the location
 * cache, the downloads under way and the content known to be present, and Cleanup empties these
 * together.
 */
#include "host/patch/downloadable_manager.h"

#include <algorithm>

#include "engine/content/content_catalog.h"
#include "host/boot/content_access.h"
#include "host/boot/game_utils.h"
#include "host/boot/log_util.h"

namespace Managers {

using engine::Routine;

// "map" and "forest" give "map@forest". Different pairs get different keys as long as the type
// holds no @.
std::string DownloadableManager::MakeSearchKey(std::string_view dlcType, std::string_view dlcName) {
    return std::string(dlcType) + "@" + std::string(dlcName);
}

// Adding to _downloadedDlc does not refuse duplicates, so the code that records a key asks here
// first.
bool DownloadableManager::IsDownloaded(std::string_view key) const {
    return std::find(_downloadedDlc.begin(), _downloadedDlc.end(), key) != _downloadedDlc.end();
}

// The strings and the callback are moved into the routine, which keeps them across its waits, so
// callers need not keep them alive.
void DownloadableManager::GetDlcLocations(std::string dlcType, std::string dlcName, LocationsCallback onComplete) {
    RoutineHost::Instance()->StartRoutine(InternalGetLocations(std::move(dlcType), std::move(dlcName),
                                                               std::move(onComplete)));
}

void DownloadableManager::GetDlcDownloadSize(std::string dlcType, std::string dlcName, SizeCallback onComplete) {
    RoutineHost::Instance()->StartRoutine(InternalGetSize(std::move(dlcType), std::move(dlcName),
                                                          std::move(onComplete)));
}

void DownloadableManager::DownloadDlcContent(std::string dlcType, std::string dlcName, DoneCallback onComplete) {
    RoutineHost::Instance()->StartRoutine(InternalDownload(std::move(dlcType), std::move(dlcName),
                                                           std::move(onComplete)));
}

// Locations are forgotten too, so the next query goes back to the catalogue. Content downloaded
// earlier is no longer known as such until a size query or a download records it again.
void DownloadableManager::Cleanup() {
    _cachedDlcLocations.clear();
    _downloadedDlc.clear();
    _currentDownloadignDlc.clear();
}

Routine DownloadableManager::InternalGetLocations(std::string dlcType, std::string dlcName,
                                                  LocationsCallback onComplete) {
    const std::string key = MakeSearchKey(dlcType, dlcName);                                 // 1
    if (auto it = _cachedDlcLocations.find(key); it != _cachedDlcLocations.end()) {          // 2
        if (onComplete) onComplete(it->second);
        co_return;
    }
    // Intersection asks for entries that match both the type and the name, not just one of them.
    auto request = host::Content().LoadLocations({dlcType, dlcName},                         // 3
                                                 engine::content::MergeMode::Intersection);
    co_await request;
    if (!request->Succeeded()) {
        // Reported as no locations, but not cached: the next query asks the catalogue again.
        LogUtil::Warning("The locations of " + key + " could not be found: " + request->Error());
        host::Content().Release(request);
        if (onComplete) onComplete(Locations{});
        co_return;
    }
    // When two first queries race, the first result stays.
    auto [it, inserted] = _cachedDlcLocations.emplace(key, request->Result());  // 4
    // Released only now because the line above still takes the result from the request; the
    // callback below reads the cache instead.
    host::Content().Release(request);
    if (onComplete) onComplete(it->second);
}

Routine DownloadableManager::InternalGetSize(std::string dlcType, std::string dlcName, SizeCallback onComplete) {
    const std::string key = MakeSearchKey(dlcType, dlcName);                                 // 1
    // Shared with the closure below, so the callback writes to live memory whatever becomes of
    // this routine.
    auto locations = std::make_shared<Locations>();                                          // 2
    auto got = std::make_shared<bool>(false);
    // Named, not a temporary inside the co_await: g++ 12 destroys such a capturing closure wrongly.
    LocationsCallback keep = [locations, got](const Locations& found) {
        *locations = found;
        *got = true;
    };
    // Each of the three exits of InternalGetLocations calls a given callback, so got becomes true;
    // the loop below waits a frame at a time if that has not happened yet.
    co_await InternalGetLocations(dlcType, dlcName, keep);
    while (!*got) co_await engine::NextFrame{};
    auto size = host::Content().GetDownloadSize(*locations);                                 // 3
    co_await size;
    const bool measured = size->Succeeded();
    if (!measured) LogUtil::Warning("The download size of " + key + " could not be measured: " + size->Error());
    const int64_t bytes = measured ? size->Result() : 0;
    // Recording the key lets InternalDownload answer true without a download. A failed measurement
    // also leaves bytes at 0, so measured is tested to keep the key from being recorded then.
    if (measured && bytes <= 0 && !IsDownloaded(key)) _downloadedDlc.push_back(key);  // 4
    const float megabytes = static_cast<float>(Common::GameUtils::Instance().ConvertBytesToMegabytes(bytes));
    if (onComplete) onComplete(megabytes);                                                   // 5
    // Error and Result are read above, so the handle can be given back here.
    host::Content().Release(size);
}

Routine DownloadableManager::InternalDownload(std::string dlcType, std::string dlcName, DoneCallback onComplete) {
    const std::string key = MakeSearchKey(dlcType, dlcName);                                 // 1
    // A key stays in this map from the placeholder below until the erase, unless Cleanup clears
    // it, and a second call in between starts no download.
    if (_currentDownloadignDlc.contains(key)) {                                              // 2
        LogUtil::Error("Dlc is downloading ");
        co_return;
    }
    if (IsDownloaded(key)) {                                                                 // 3
        if (onComplete) onComplete(true);
        co_return;
    }
    // Entered before the first co_await, because the location lookup may wait and a second call
    // could pass the test above meanwhile. dummyHandle holds the place until the real handle
    // exists.
    _currentDownloadignDlc[key] = dummyHandle;                                               // 4
    auto locations = std::make_shared<Locations>();                                          // 5
    auto got = std::make_shared<bool>(false);
    // Named, not a temporary inside the co_await: g++ 12 destroys such a capturing closure wrongly.
    LocationsCallback keep = [locations, got](const Locations& found) {
        *locations = found;
        *got = true;
    };
    co_await InternalGetLocations(dlcType, dlcName, keep);
    while (!*got) co_await engine::NextFrame{};
    auto download = host::Content().DownloadDependencies(*locations);                        // 6
    _currentDownloadignDlc[key] = download;
    co_await download;
    // Erased before the outcome is examined, so success and failure both free the key and failed
    // content can be asked for again, even from within onComplete.
    _currentDownloadignDlc.erase(key);                                                       // 7
    // Kept in a local because the callback at the end needs the outcome after the handle has been
    // released.
    const bool ok = download->Succeeded();
    // On success IsDownloaded is asked again, because a size query that ran during the download
    // may already have recorded the key. A failure records nothing, so the next request tries
    // anew.
    if (!ok)
        LogUtil::Warning("The download of " + key + " failed: " + download->Error());
    else if (!IsDownloaded(key))
        _downloadedDlc.push_back(key);
    host::Content().Release(download);
    if (onComplete) onComplete(ok);
}

}  // namespace Managers
