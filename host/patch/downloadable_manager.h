#pragma once
// Finds, measures and downloads optional content named by a type and a name (for example "localization" and
// a language code): the content is every catalogue location carrying both words as labels. Work runs as
// routines on the routine host, so it goes on whatever happens to the caller.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/content/content_location.h"
#include "engine/content/content_operations.h"
#include "engine/core/object.h"
#include "engine/core/reflection.h"
#include "engine/core/routine.h"
#include "host/boot/singleton.h"

namespace Managers {

class DownloadableManager : public SingletonBase<DownloadableManager>, public engine::Object {
public:
    static void Describe(engine::ClassBuilder<DownloadableManager>& c);
    using Locations = std::vector<engine::content::ContentLocation>;
    using LocationsCallback = std::function<void(const Locations&)>;
    using SizeCallback = std::function<void(float)>;
    // true when the piece is present; false when its download failed (the piece is not recorded then).
    using DoneCallback = std::function<void(bool succeeded)>;

    static std::string MakeSearchKey(std::string_view dlcType, std::string_view dlcName);

    void GetDlcLocations(std::string dlcType, std::string dlcName, LocationsCallback onComplete);
    void GetDlcDownloadSize(std::string dlcType, std::string dlcName, SizeCallback onComplete);
    void DownloadDlcContent(std::string dlcType, std::string dlcName, DoneCallback onComplete);
    void Cleanup();

    bool IsDownloaded(std::string_view key) const;
    bool IsDownloading(std::string_view key) const { return _currentDownloadignDlc.contains(std::string(key)); }

private:
    friend class SingletonBase<DownloadableManager>;
    DownloadableManager() = default;

    engine::Routine InternalGetLocations(std::string dlcType, std::string dlcName, LocationsCallback onComplete);
    engine::Routine InternalGetSize(std::string dlcType, std::string dlcName, SizeCallback onComplete);
    engine::Routine InternalDownload(std::string dlcType, std::string dlcName, DoneCallback onComplete);

    std::map<std::string, Locations> _cachedDlcLocations;
    std::map<std::string, std::shared_ptr<engine::content::DownloadOperation>> _currentDownloadignDlc;
    std::vector<std::string> _downloadedDlc;
    std::shared_ptr<engine::content::DownloadOperation> dummyHandle;  // the placeholder until a request exists
};

}  // namespace Managers
