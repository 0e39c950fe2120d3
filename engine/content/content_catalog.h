#pragma once
// The content catalogue: which content exists (catalogues), where it is (built-in folder, cache, remote load
// path), getting it there (downloads) and making assets and instances of it (loads), with reference counts.
//
// Two catalogues can be in use: the built-in one ("builtin", <exe dir>/content/catalog.json and its bundles,
// shipped with the executable and never downloaded) and the remote one ("remote", {remoteLoadPath}/catalog.json,
// kept in the cache once updated). An address found in both means the remote one. A bundle named in the remote
// catalogue that the built-in folder holds with the same hash is read from there (unchanged bundles keep their
// names, so shipped content is never downloaded again).
//
// Everything is asynchronous: each request returns a handle that ends at the start of a later frame (the
// catalogue is an engine FrameService); network and disk work run on worker threads. Release every handle.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "engine/content/cache_index.h"
#include "engine/content/catalog.h"
#include "engine/content/content_location.h"
#include "engine/content/content_operations.h"
#include "engine/content/downloader.h"
#include "engine/content/load_context.h"
#include "engine/content/task_pool.h"
#include "engine/core/frame_service.h"
#include "engine/core/math.h"

namespace engine {
class Engine;
class ObjectTemplate;
class SceneObject;
class Transform;
}  // namespace engine

namespace engine::content {

struct ContentCatalogOptions {
    std::filesystem::path builtInDir;  // empty: DefaultBuiltInContentDir()
    std::string remoteLoadPath;        // base address of remote content, no trailing slash; empty: none
    std::filesystem::path cacheDir;    // required: CacheDirFor(data dir)
    // PEM Ed25519 public key. When set, a remote catalogue is taken only with a catalog.sig that verifies.
    std::string trustedPublicKeyPem;
    int maxConcurrentDownloads = 8;
    unsigned workerThreads = 4;
    double stallSeconds = 30;
    size_t maxCatalogBytes = 64u << 20;
    std::function<std::optional<uint64_t>(const std::filesystem::path&)> freeSpaceProbe;  // tests
    bool durableWrites = true;  // benchmarks only: off means nothing is written or cached
};

std::filesystem::path DefaultBuiltInContentDir();                         // <directory of the executable>/content
std::filesystem::path CacheDirFor(const std::filesystem::path& dataDir);  // <data dir>/content-cache

enum class MergeMode : uint8_t { Union, Intersection };

// Asked for the atlas of a sprite whose atlas is bound late; calls `provide` (now or later) with the atlas.
using AtlasRequestHandler =
    std::function<void(const std::string& atlasName, std::function<void(std::shared_ptr<engine::Asset>)> provide)>;

class ContentCatalog : public engine::FrameService {
public:
    static constexpr const char* kBuiltInCatalogId = "builtin";
    static constexpr const char* kRemoteCatalogId = "remote";

    explicit ContentCatalog(engine::Engine& engine);  // registers itself with the engine's frame services
    ~ContentCatalog() override;
    ContentCatalog(const ContentCatalog&) = delete;
    ContentCatalog& operator=(const ContentCatalog&) = delete;

    // "text" and "template" are registered from the start; other types register their loader here.
    void RegisterLoader(std::string type, ContentLoader loader);

    // Reads the catalogues in use and the cache index. Only the first call does anything: the options,
    // the remote load path among them, hold for the life of this catalogue. Requests made before it ends wait.
    std::shared_ptr<ContentOperation> Initialize(ContentCatalogOptions options);
    bool IsInitialized() const { return _ready; }

    // Asks {remoteLoadPath}/catalog.hash whether the remote catalogue differs from the one in use.
    std::shared_ptr<CatalogCheckOperation> CheckForCatalogUpdates();
    // Fetches, verifies (hash, and signature when the build trusts a key), keeps and switches to the listed
    // catalogues; then removes cached bundles no catalogue in use names, and only then ends. A refused catalogue
    // leaves the one in use in place and is logged as an error.
    std::shared_ptr<CatalogUpdateOperation> UpdateCatalogs(std::vector<std::string> catalogIds);

    std::shared_ptr<LocationsOperation> LoadLocations(std::string label, std::string type = {});
    std::shared_ptr<LocationsOperation> LoadLocations(std::vector<std::string> labels, MergeMode mode,
                                                      std::string type = {});

    // Never makes a request: counts the bundles of the locations and their dependencies not present locally.
    std::shared_ptr<SizeOperation> GetDownloadSize(std::vector<ContentLocation> locations);
    std::shared_ptr<DownloadOperation> DownloadDependencies(std::vector<ContentLocation> locations);

    // Loads (downloading first when needed) and counts one reference; T is checked against the loaded asset.
    template <class T = engine::Asset>
    std::shared_ptr<TypedAssetOperation<T>> LoadAsset(std::string address) {
        auto op = std::make_shared<TypedAssetOperation<T>>();
        StartAssetLoad(op, std::move(address), [](const engine::Asset& a) {
            if constexpr (std::is_same_v<T, engine::Asset>) {
                return true;
            } else {
                return dynamic_cast<const T*>(&a) != nullptr;
            }
        });
        return op;
    }
    // Every location with the labels (any type), each loaded and counted; perAsset runs as each one loads.
    std::shared_ptr<AssetsOperation> LoadAssets(std::vector<std::string> labels,
                                                std::function<void(const std::shared_ptr<engine::Asset>&)> perAsset,
                                                MergeMode mode = MergeMode::Intersection);

    // One reference less; the catalogue lets go of the asset at zero. False when it did not load this asset.
    bool Release(const std::shared_ptr<engine::Asset>& asset);
    // Gives the handle back with what it holds (its assets' references; an instantiation's instance).
    void Release(const std::shared_ptr<ContentOperation>& handle);

    // Instantiates the template at `address`; the instance is tracked until ReleaseInstance.
    std::shared_ptr<InstantiateOperation> InstantiateAsync(std::string address, const engine::Vector3& position,
                                                           const engine::Quaternion& rotation,
                                                           engine::Transform* parent = nullptr);
    // Under `parent`, keeping the template's local placement (or its world placement when inWorldSpace).
    std::shared_ptr<InstantiateOperation> InstantiateAsync(std::string address, engine::Transform* parent = nullptr,
                                                           bool inWorldSpace = false);
    // Destroys an instance the catalogue made and releases its template; false for any other object.
    bool ReleaseInstance(engine::SceneObject* instance);

    // Removes every downloaded bundle (downloads in flight end as failed), so the next update fetches again.
    std::shared_ptr<ContentOperation> ClearCache();

    // The content in use reached the game: it becomes the last good content, whose catalogue and bundles
    // the cache keeps until other content has reached the game once.
    std::shared_ptr<ContentOperation> MarkContentGood();
    // Goes back to the last good content when the content in use is other content; UpdatedIds() names
    // "remote" when it did. The next start's update check offers the newer content again.
    std::shared_ptr<CatalogUpdateOperation> RollBackContent();
    // The remote catalogue hash of the last good content ("none": built-in alone; empty: none recorded).
    const std::string& GoodContentHash() const { return _goodHash; }

    void SetAtlasRequestHandler(AtlasRequestHandler handler);

    // Diagnostics and tests.
    std::shared_ptr<const Catalog> CatalogById(std::string_view id) const;
    int ReferenceCount(std::string_view address) const;
    size_t LoadedAssetCount() const { return _loaded.size(); }
    size_t TrackedInstanceCount() const { return _instances.size(); }
    const ContentCatalogOptions& Options() const { return _options; }

    void DeliverCompletions() override;

private:
    friend class LoadContext;
    struct Resolved {
        const Catalog* catalog = nullptr;
        Catalog::Index entry = 0;
        const char* catalogId = nullptr;
    };
    struct BundleNeed {
        std::string name;
        uint64_t size = 0;
        Digest sha256{};
        std::filesystem::path localPath;  // set when present locally (built-in folder or cache)
        bool builtIn = false;
    };
    struct Loaded {
        std::shared_ptr<engine::Asset> asset;
        int refs = 0;
        std::vector<std::string> dependencies;
    };
    using AcquireDone = std::function<void(const std::shared_ptr<engine::Asset>&, const std::string& error)>;

    void WhenReady(std::function<void()> action, const std::shared_ptr<ContentOperation>& op);
    void Defer(std::function<void()> action) { _deferred.push_back(std::move(action)); }
    void Watch(std::function<bool()> ready, std::function<void()> then);

    std::optional<Resolved> Resolve(std::string_view address) const;
    std::vector<ContentLocation> Query(const std::vector<std::string>& labels, MergeMode mode,
                                       const std::string& type) const;
    BundleNeed Need(const Catalog& catalog, Catalog::Index bundle) const;
    std::vector<BundleNeed> BundlesFor(const Catalog& catalog, Catalog::Index entry) const;
    std::vector<BundleNeed> BundlesFor(const std::vector<ContentLocation>& locations) const;
    void EnsureBundles(std::vector<BundleNeed> needs, const std::shared_ptr<DownloadOperation>& progress,
                       std::function<void(const std::string& error)> done);

    void StartAssetLoad(const std::shared_ptr<AssetOperation>& op, std::string address,
                        std::function<bool(const engine::Asset&)> accepts);
    void Acquire(const std::string& address, AcquireDone done);
    void StartLoad(const std::string& address);
    // A cached bundle found damaged (missing, of the wrong size, unreadable) is dropped and fetched again
    // once, `healed` then set, before the load goes on.
    void BuildAsset(const std::string& address, CatalogEntry entry, BundleNeed bundle,
                    std::map<std::string, std::shared_ptr<engine::Asset>, std::less<>> dependencies,
                    bool healed = false);
    void FinishLoad(const std::string& address, std::shared_ptr<engine::Asset> asset, const std::string& error,
                    std::vector<std::string> dependencies);
    void ReleaseAddress(const std::string& address);
    std::shared_ptr<InstantiateOperation> Instantiate(
        std::string address, std::function<engine::SceneObject*(const engine::ObjectTemplate&)> make,
        engine::ObjectRef<engine::Transform> parent, bool hasParent);
    void RequestAtlas(std::string atlasName, std::function<void(std::shared_ptr<engine::Asset>)> onAtlas);
    void PruneCache(std::function<void()> then);

    engine::Engine& _engine;
    ContentCatalogOptions _options;
    bool _initStarted = false;
    bool _ready = false;
    std::vector<std::function<void()>> _whenReady;

    std::unique_ptr<TaskPool> _pool;
    std::unique_ptr<CacheIndex> _index;
    std::unique_ptr<Downloader> _downloader;
    CompletionQueue _completions;
    std::vector<std::function<void()>> _deferred;
    struct Waiting {
        std::function<bool()> ready;
        std::function<void()> then;
    };
    std::vector<Waiting> _waiting;

    std::shared_ptr<const Catalog> _builtIn;
    std::shared_ptr<const Catalog> _remote;
    std::string _remoteHash;
    std::shared_ptr<const Catalog> _good;  // the last good remote catalogue when it is not the one in use
    std::string _goodHash;

    std::unordered_map<std::string, ContentLoader> _loaders;
    std::unordered_map<std::string, std::pair<std::shared_ptr<DownloadBatch>, size_t>> _inFlight;

    std::unordered_map<std::string, Loaded> _loaded;
    std::unordered_map<const engine::Asset*, std::string> _addressOf;
    std::unordered_map<std::string, std::vector<AcquireDone>> _pendingLoads;

    struct Tracked {
        engine::ObjectRef<engine::SceneObject> object;
        std::string address;
    };
    std::unordered_map<uint64_t, Tracked> _instances;
    std::unordered_map<const ContentOperation*, uint64_t> _instanceOfHandle;

    AtlasRequestHandler _atlasHandler;
    std::vector<std::pair<std::string, std::function<void(std::shared_ptr<engine::Asset>)>>> _atlasRequests;
};

}  // namespace engine::content
