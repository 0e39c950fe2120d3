/*
 * Turns addresses and labels into loaded, reference-counted assets and scene instances, fetching
 * missing bundles on the way. Calls that take time return an operation and wait in WhenReady until
 * Initialize has brought in the catalogues. File reads, hashing and catalogue parsing run on the
 * pool and post their results to _completions; DeliverCompletions drains those, polls the waits on
 * downloads and runs deferred calls. The maps of loads, references and instances take no lock, so
 * calls into this class belong on the thread that runs DeliverCompletions.
 */
#include "engine/content/content_catalog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

#include "engine/content/bundle_reader.h"
#include "engine/content/catalog_store.h"
#include "engine/content/content_error.h"
#include "engine/content/signature.h"
#include "engine/content/template_loader.h"
#include "engine/content/text_asset.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/object_template.h"
#include "engine/core/scene_object.h"
#include "engine/core/transform.h"

namespace engine::content {

namespace {

// Narrows the view from both ends and copies only what is left, so the result does not depend on
// the fetched body it came from.
std::string Trimmed(std::string_view s) {
    while (!s.empty() && std::string_view(" \t\r\n").find(s.front()) != std::string_view::npos) s.remove_prefix(1);
    while (!s.empty() && std::string_view(" \t\r\n").find(s.back()) != std::string_view::npos) s.remove_suffix(1);
    return std::string(s);
}

}  // namespace

std::filesystem::path DefaultBuiltInContentDir() {
    std::error_code ec;
    // The link names the running executable, so the folder does not depend on where the program
    // was started. If it cannot be read, the working directory is used instead.
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (ec ? std::filesystem::current_path() : exe.parent_path()) / "content";
}

std::filesystem::path CacheDirFor(const std::filesystem::path& dataDir) {
    return dataDir / "content-cache";
}

// Adds up what the batches have received for this operation's parts. With parts of 100 and 200
// bytes of which 100 and 50 have arrived, it reports 150 of 300 and a `percent` of 0.5, a fraction
// and not a number up to 100.
DownloadStatus DownloadOperation::GetDownloadStatus() const {
    DownloadStatus s;
    s.totalBytes = _totalBytes;
    s.isDone = IsDone();
    // A successful operation reports its full total without asking the batches. A failed one falls
    // to the other branch and shows how far it got.
    if (s.isDone && Succeeded()) {
        s.downloadedBytes = _totalBytes;
    } else {
        // Each part is capped at its job's size, so surplus received bytes cannot push the sum up.
        for (auto& [batch, i] : _parts)
            s.downloadedBytes += static_cast<int64_t>(std::min(batch->Received(i), batch->Job(i).size));
    }
    // With nothing to download the total is zero, so the fraction is chosen by hand: 0 while
    // running and 1 once done.
    s.percent = _totalBytes > 0
                    ? static_cast<float>(static_cast<double>(s.downloadedBytes) / static_cast<double>(_totalBytes))
                    : (s.isDone ? 1.0f : 0.0f);
    return s;
}

void LoadContext::RequestAtlas(std::string atlasName, std::function<void(std::shared_ptr<engine::Asset>)> onAtlas) {
    // A context without a catalogue drops the request, and `onAtlas` is then not called.
    if (_catalog) _catalog->RequestAtlas(std::move(atlasName), std::move(onAtlas));
}

ContentCatalog::ContentCatalog(engine::Engine& engine) : _engine(engine) {
    // These are ordinary entries of the loader map, so RegisterLoader with the same type name
    // replaces them.
    _loaders["text"] = &LoadTextAsset;
    _loaders["template"] = &LoadObjectTemplate;
    _engine.AddFrameService(this);
}

ContentCatalog::~ContentCatalog() {
    _engine.RemoveFrameService(this);
    // Workers first: they post into the queues below.
    _downloader.reset();
    // The downloader was built on the pool and the index, so it goes before both. The index is
    // left to member destruction, which comes after this body; that is why pool tasks may hold a
    // raw pointer to it.
    _pool.reset();
}

// A later registration for the same type wins. BuildAsset looks the loader up only after the
// bundle has been read, so one registered while a load is under way is still found.
void ContentCatalog::RegisterLoader(std::string type, ContentLoader loader) {
    _loaders[std::move(type)] = std::move(loader);
}

// `ready` is polled by DeliverCompletions, and `then` runs once, on the first poll that gives
// true. Nothing runs inside Watch itself, so a caller can finish its own bookkeeping afterwards.
void ContentCatalog::Watch(std::function<bool()> ready, std::function<void()> then) {
    _waiting.push_back({std::move(ready), std::move(then)});
}

// Runs the action now, queues it until the catalogues are in, or fails `op` when Initialize was
// not called; `op` serves only that last case. The failure is deferred so that the caller holds
// the operation before it ends. An Initialize that ends with errors still sets _ready, so actions
// must cope with a catalogue being null.
void ContentCatalog::WhenReady(std::function<void()> action, const std::shared_ptr<ContentOperation>& op) {
    if (_ready) {
        action();
    } else if (!_initStarted) {
        Defer([op] { op->Fail("the content catalogue is not initialised"); });
    } else {
        _whenReady.push_back(std::move(action));
    }
}

// The heart of the class: finished worker tasks first, then waits, then deferred calls, then
// instances that have vanished. A call deferred by one of the first two steps still runs in the
// same pass.
void ContentCatalog::DeliverCompletions() {
    _completions.Drain();
    if (!_waiting.empty()) {
        // The list is moved out because a continuation may call Watch, and adding to the vector
        // being walked would invalidate the loop.
        auto waiting = std::move(_waiting);
        _waiting.clear();
        std::vector<Waiting> still;
        for (auto& w : waiting) {
            if (w.ready()) {
                w.then();
            } else {
                still.push_back(std::move(w));
            }
        }
        // Waits added by the continuations above go after the ones still pending.
        for (auto& w : _waiting) still.push_back(std::move(w));
        _waiting = std::move(still);
    }
    if (!_deferred.empty()) {
        // Moved out for the same reason. A call deferred by one of these runs in the next pass, so
        // work that keeps deferring itself cannot hold up this one.
        auto deferred = std::move(_deferred);
        _deferred.clear();
        for (auto& f : deferred) f();
    }
    // Instances destroyed by other means than ReleaseInstance still give their template back.
    for (auto it = _instances.begin(); it != _instances.end();) {
        if (!it->second.object) {
            // The address is copied because erasing destroys the record that holds it. The
            // iterator is renewed by erase before ReleaseAddress runs.
            const std::string address = it->second.address;
            it = _instances.erase(it);
            ReleaseAddress(address);
        } else {
            ++it;
        }
    }
}

// --- initialisation and catalogues -------------------------------------------------------------------------

std::shared_ptr<ContentOperation> ContentCatalog::Initialize(ContentCatalogOptions options) {
    auto op = std::make_shared<ContentOperation>();
    // A repeated call keeps the options of the first one and only waits until the catalogues are
    // in.
    if (_initStarted) {
        WhenReady([this, op] { Defer([op] { op->Succeed(); }); }, op);
        return op;
    }
    // Checked before _initStarted is set, so a later call that does give a cache folder can still
    // initialise.
    if (options.cacheDir.empty()) {
        Defer([op] { op->Fail("the content catalogue needs a cache folder (CacheDirFor(data dir))"); });
        return op;
    }
    _initStarted = true;
    _options = std::move(options);
    if (_options.builtInDir.empty()) _options.builtInDir = DefaultBuiltInContentDir();
    // Addresses are built as the path, a slash and the file name. Stripping turns "content//" into
    // "content", which then gives "content/catalog.hash" with a single slash.
    while (!_options.remoteLoadPath.empty() && _options.remoteLoadPath.back() == '/')
        _options.remoteLoadPath.pop_back();
    _pool = std::make_unique<TaskPool>(_options.workerThreads);
    _index = std::make_unique<CacheIndex>(_options.cacheDir);
    DownloaderOptions d;
    d.maxConcurrent = _options.maxConcurrentDownloads;
    d.durableWrites = _options.durableWrites;
    d.stallSeconds = _options.stallSeconds;
    d.freeSpaceProbe = _options.freeSpaceProbe;
    // The downloader takes the index and the pool by reference, so both have to exist before it.
    _downloader = std::make_unique<Downloader>(*_index, *_pool, d);

    struct Result {
        StoredCatalog builtIn, remote, good;
        std::vector<std::string> errors, warnings;
    };
    // Filled by the worker and read only in the completion it posts afterwards. The two threads do
    // not use it at the same time, so it needs no lock.
    auto result = std::make_shared<Result>();
    // The task reads _options from the worker thread. That holds because _options is assigned
    // once, before this post, and a repeated Initialize returns without touching it.
    _pool->Post([this, result, op] {
        try {
            if (auto warning = _index->Load(); !warning.empty()) result->warnings.push_back(warning);
        } catch (const ContentError& e) {
            result->errors.push_back(e.what());
        }
        result->builtIn = LoadBuiltInCatalog(_options.builtInDir, _options.cacheDir);
        result->remote = LoadCachedRemoteCatalog(_options.cacheDir);
        if (!result->builtIn.error.empty()) result->errors.push_back("built-in catalogue: " + result->builtIn.error);
        if (!result->remote.error.empty())
            result->warnings.push_back("cached remote catalogue dropped: " + result->remote.error);
        // The second argument is what will be in use after this start. When the cached remote
        // catalogue was dropped that is "none", so a recorded remote one is loaded and
        // RollBackContent can return to it.
        result->good = LoadGoodCatalog(_options.cacheDir, result->remote.catalog ? result->remote.hash : "none");
        if (!result->good.error.empty())
            result->warnings.push_back("the last good content is unknown: " + result->good.error);
        _completions.Post([this, result, op] {
            _builtIn = result->builtIn.catalog;
            _remote = result->remote.catalog;
            // Without a remote catalogue the hash stays empty, so the update check sees whatever
            // digest the server offers as new.
            if (_remote) _remoteHash = result->remote.hash;
            _good = result->good.catalog;
            _goodHash = result->good.hash;
            for (auto& w : result->warnings) engine::Log::Warning("Content catalogue: " + w);
            for (auto& e : result->errors) engine::Log::Error("Content catalogue: " + e);
            // Set before the queued actions run, so that calls they make back into this class run
            // at once and do not join a queue that has already been taken. It is set with errors
            // too: a remote catalogue can serve content when the built-in one is unusable.
            _ready = true;
            auto actions = std::move(_whenReady);
            _whenReady.clear();
            for (auto& a : actions) a();
            if (result->errors.empty()) {
                op->Succeed();
            } else {
                // Only an index that cannot be loaded or an unusable built-in catalogue fails the
                // operation; a dropped remote catalogue is a warning. The operation carries the
                // first error, and the log has them all.
                op->Fail(result->errors.front());
            }
        });
    });
    return op;
}

// Fetches only the small hash file and compares it with the hash of the remote catalogue in use.
// Nothing is switched here; UpdateCatalogs does that.
std::shared_ptr<CatalogCheckOperation> ContentCatalog::CheckForCatalogUpdates() {
    auto op = std::make_shared<CatalogCheckOperation>();
    WhenReady(
        [this, op] {
            // Without a remote source the check succeeds with an empty list, so builds with only
            // built-in content need no special case.
            if (_options.remoteLoadPath.empty()) {
                Defer([op] { op->Succeed(); });
                return;
            }
            auto fetch = _downloader->Fetch(_options.remoteLoadPath + "/catalog.hash", 4096);
            Watch([fetch] { return fetch->IsDone(); },
                  [this, op, fetch] {
                      const std::string where = _options.remoteLoadPath + "/catalog.hash";
                      if (!fetch->Succeeded())
                          return op->Fail("catalogue update check failed: " + where + ": " + fetch->Error());
                      const std::string hash = Trimmed(fetch->Body());
                      // The form is checked before the comparison, because any other text, such as
                      // an error page delivered as a normal answer, would differ from _remoteHash
                      // and look like an update.
                      if (!DigestFromHex(hash))
                          return op->Fail("catalogue update check failed: " + where + " is not a SHA-256");
                      if (hash != _remoteHash) op->_catalogIds.push_back(kRemoteCatalogId);
                      op->Succeed();
                  });
        },
        op);
    return op;
}

// Fetches the remote catalogue, checks and stores it on a worker, and only then replaces the one
// in memory. A failure up to that point leaves _remote and _remoteHash as they were.
std::shared_ptr<CatalogUpdateOperation> ContentCatalog::UpdateCatalogs(std::vector<std::string> catalogIds) {
    auto op = std::make_shared<CatalogUpdateOperation>();
    WhenReady(
        [this, op, ids = std::move(catalogIds)] {
            bool remote = false;
            // One id that cannot be updated fails the whole call before anything is fetched. An
            // empty list ends in success without any work.
            for (const std::string& id : ids) {
                if (id == kRemoteCatalogId) {
                    remote = true;
                } else {
                    const std::string why = "catalogue '" + id + "' cannot be updated" +
                                            (id == kBuiltInCatalogId ? " (it ships with the executable)" : "");
                    return Defer([op, why] { op->Fail(why); });
                }
            }
            if (!remote) return Defer([op] { op->Succeed(); });
            if (_options.remoteLoadPath.empty()) return Defer([op] { op->Fail("no remote load path is set"); });
            // A signature is required exactly when a public key is configured; otherwise `sig`
            // stays null and the later steps skip it.
            const bool signedOnly = !_options.trustedPublicKeyPem.empty();
            // The files are fetched separately, so a server that is being updated can hand out an
            // old hash with a new catalogue. The hash check below refuses such a pair, and a later
            // call can try again.
            auto hash = _downloader->Fetch(_options.remoteLoadPath + "/catalog.hash", 4096);
            auto json = _downloader->Fetch(_options.remoteLoadPath + "/catalog.json", _options.maxCatalogBytes);
            auto sig = signedOnly ? _downloader->Fetch(_options.remoteLoadPath + "/catalog.sig", 4096) : nullptr;
            Watch([hash, json, sig] { return hash->IsDone() && json->IsDone() && (!sig || sig->IsDone()); },
                  [this, op, hash, json, sig] {
                      auto refuse = [this, op](const std::string& why) {
                          engine::Log::Error(
                              std::string("Content catalogue: remote catalogue refused, ") +
                              (_remote ? "the cached one stays in use: " : "no remote catalogue is cached: ") + why);
                          op->Fail(why);
                      };
                      const std::string& at = _options.remoteLoadPath;
                      if (!hash->Succeeded()) return refuse(at + "/catalog.hash: " + hash->Error());
                      if (!json->Succeeded()) return refuse(at + "/catalog.json: " + json->Error());
                      // Status 404 gets its own message, since it means that no signature was
                      // published and not that the transfer went wrong.
                      if (sig && !sig->Succeeded())
                          return refuse(sig->Status() == 404 ? std::string("the remote catalogue is not signed")
                                                             : at + "/catalog.sig: " + sig->Error());
                      struct Checked {
                          std::shared_ptr<const Catalog> catalog;
                          std::string hash, error;
                      };
                      auto checked = std::make_shared<Checked>();
                      const std::string expected = Trimmed(hash->Body());
                      // The worker gets copies of these values, because members such as _goodHash
                      // can change on this side while it runs.
                      const std::string key = _options.trustedPublicKeyPem;
                      const std::filesystem::path cacheDir = _options.cacheDir;
                      // StoreRemoteCatalog compares this with folder names and takes an empty
                      // string as nothing extra to keep. "none" names no folder, so it becomes
                      // empty.
                      const std::string keep = _goodHash == "none" ? std::string() : _goodHash;
                      // Capturing the fetches keeps their bodies alive; `bytes` below is only a
                      // reference into one of them.
                      _pool->Post([this, op, checked, hash, json, sig, expected, key, cacheDir, keep, refuse] {
                          const std::string& bytes = json->Body();
                          // The order matters: the hash shows that the files belong together, then
                          // the signature is checked, and only bytes that pass both reach the
                          // parser.
                          if (ToHex(Sha256Of(bytes)) != expected) {
                              checked->error = "catalog.json does not match catalog.hash";
                          } else if (sig && !VerifyEd25519(key, bytes, sig->Body())) {
                              checked->error = "the remote catalogue's signature does not verify";
                          } else {
                              try {
                                  // Parsing comes before storing, so text that is not a valid
                                  // catalogue does not become the one named by `current` and come
                                  // back at the next start.
                                  checked->catalog = Catalog::Parse(bytes, "remote catalog.json");
                                  StoreRemoteCatalog(cacheDir, bytes, expected,
                                                     sig ? Trimmed(sig->Body()) : std::string(), *checked->catalog,
                                                     keep);
                                  checked->hash = expected;
                              } catch (const ContentError& e) {
                                  // Parsing may have succeeded before storing failed. The
                                  // completion judges by this pointer alone, so it must be null
                                  // for the update to be refused.
                                  checked->catalog.reset();
                                  checked->error = e.what();
                              }
                          }
                          _completions.Post([this, op, checked, refuse] {
                              if (!checked->catalog) return refuse(checked->error);
                              // The content that reached the game before stays pinned until this does.
                              if (_goodHash == _remoteHash && _remoteHash != checked->hash) _good = _remote;
                              // Loads under way hold their own pointer to the former catalogue and
                              // finish with it. An address already in _loaded also keeps giving
                              // the former asset until its count falls to zero.
                              _remote = checked->catalog;
                              _remoteHash = checked->hash;
                              op->_updatedIds.push_back(kRemoteCatalogId);
                              // Pruned after the switch, so that the new catalogue's bundles count
                              // as wanted. The operation succeeds only once the pruning task has
                              // ended.
                              PruneCache([op] { op->Succeed(); });
                          });
                      });
                  });
        },
        op);
    return op;
}

void ContentCatalog::PruneCache(std::function<void()> then) {
    // The names are collected here and copied into a set of their own, so the worker does not
    // touch the catalogue pointers or _inFlight. The last good catalogue counts too; without it a
    // rollback would have to download its bundles again.
    auto keep = std::make_shared<std::set<std::string, std::less<>>>();
    for (const auto& c : {_builtIn, _remote, _good})
        if (c)
            for (Catalog::Index b = 0; b < c->BundleCount(); ++b) keep->emplace(c->BundleName(b));
    // Downloads still running are kept by name, so a bundle that lands while the pruning waits its
    // turn is not deleted at once.
    for (auto& [name, part] : _inFlight) keep->insert(name);
    CacheIndex* index = _index.get();
    _pool->Post([this, index, keep, then] {
        try {
            index->RemoveAllExcept(*keep);
        } catch (const ContentError&) {
            // Pruning is housekeeping; the next update tries again.
        }
        // Posted whether or not the removal worked, because the operation of the caller ends in
        // `then`.
        _completions.Post(then);
    });
}

// Null stands both for an unknown id and for a catalogue that is not loaded.
std::shared_ptr<const Catalog> ContentCatalog::CatalogById(std::string_view id) const {
    if (id == kBuiltInCatalogId) return _builtIn;
    if (id == kRemoteCatalogId) return _remote;
    return nullptr;
}

// --- queries -----------------------------------------------------------------------------------------------

std::optional<ContentCatalog::Resolved> ContentCatalog::Resolve(std::string_view address) const {
    // The remote catalogue is asked first, so its entry replaces the built-in one at the same
    // address. The result holds a raw catalogue pointer: code that waits before using it must take
    // a shared one, as StartLoad does.
    if (_remote)
        if (auto e = _remote->FindEntry(address)) return Resolved{_remote.get(), *e, kRemoteCatalogId};
    if (_builtIn)
        if (auto e = _builtIn->FindEntry(address)) return Resolved{_builtIn.get(), *e, kBuiltInCatalogId};
    return std::nullopt;
}

std::vector<ContentLocation> ContentCatalog::Query(const std::vector<std::string>& labels, MergeMode mode,
                                                   const std::string& type) const {
    std::vector<ContentLocation> out;
    // Works on one catalogue at a time. `shadow` is the catalogue that takes precedence: its
    // address hides the entry here even when its own entry lacks the wanted label, which matches
    // what Resolve would load.
    auto collect = [&](const Catalog& c, const char* id, const Catalog* shadow) {
        std::vector<Catalog::Index> found;
        if (mode == MergeMode::Intersection) {
            found = c.EntriesWithAllLabels(labels, type);
        } else {
            for (const std::string& l : labels)
                if (auto id = c.FindLabel(l))
                    for (Catalog::Index e : c.EntriesWithLabel(*id))
                        if (type.empty() || c.Type(e) == type) found.push_back(e);
            // An entry that carries several of the labels was found once for each. With labels
            // giving entries 3, 5 and 5, 7, sorting brings the two fives together and unique
            // leaves 3, 5, 7.
            std::sort(found.begin(), found.end());
            found.erase(std::unique(found.begin(), found.end()), found.end());
        }
        for (Catalog::Index e : found) {
            if (shadow && shadow->FindEntry(c.Address(e))) continue;  // the remote catalogue's entry wins
            // The strings are copied, so a location stays usable after the catalogue it came from
            // has been replaced.
            out.push_back({std::string(c.Address(e)), std::string(c.Type(e)), std::string(c.BundleName(c.BundleOf(e))),
                           std::string(c.Path(e)), id});
        }
    };
    if (_remote) collect(*_remote, kRemoteCatalogId, nullptr);
    if (_builtIn) collect(*_builtIn, kBuiltInCatalogId, _remote.get());
    // The two catalogues were appended one after the other; this gives a single order by address,
    // which LoadAssets passes on to its results.
    std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.address < b.address; });
    return out;
}

std::shared_ptr<LocationsOperation> ContentCatalog::LoadLocations(std::string label, std::string type) {
    // With a single label both merge modes select the same entries.
    return LoadLocations(std::vector<std::string>{std::move(label)}, MergeMode::Intersection, std::move(type));
}

std::shared_ptr<LocationsOperation> ContentCatalog::LoadLocations(std::vector<std::string> labels, MergeMode mode,
                                                                  std::string type) {
    auto op = std::make_shared<LocationsOperation>();
    WhenReady(
        [this, op, labels = std::move(labels), mode, type = std::move(type)] {
            op->_locations = Query(labels, mode, type);
            // The answer is already there, but the end is deferred so that the operation does not
            // finish before the caller has received it.
            Defer([op] { op->Succeed(); });
        },
        op);
    return op;
}

// Finds out where a bundle can be read now. An empty localPath is the signal for the callers that
// it has to be downloaded.
ContentCatalog::BundleNeed ContentCatalog::Need(const Catalog& catalog, Catalog::Index bundle) const {
    BundleNeed n;
    n.name = catalog.BundleName(bundle);
    n.size = catalog.BundleSize(bundle);
    n.sha256 = catalog.BundleDigest(bundle);
    if (_builtIn) {
        // The digest must match as well as the name, so a shipped bundle with other contents does
        // not stand in for the one this catalogue describes.
        if (auto b = _builtIn->FindBundle(n.name); b && _builtIn->BundleDigest(*b) == n.sha256) {
            n.localPath = _options.builtInDir / n.name;
            n.builtIn = true;
            return n;
        }
    }
    if (_index && _index->Contains(n.name, n.sha256)) n.localPath = _index->BundlePath(n.name);
    return n;
}

// Collects the bundles in two walks: first over the entry and the entries it depends on, then over
// the dependencies of their bundles. If A in bundle 1 needs B in bundle 2, and bundle 2 needs
// bundle 3, the result is 1, 2 and 3. The sets of visited indices drop repeats and end the walk on
// a cycle.
std::vector<ContentCatalog::BundleNeed> ContentCatalog::BundlesFor(const Catalog& catalog, Catalog::Index entry) const {
    std::vector<BundleNeed> out;
    std::set<Catalog::Index> bundles;
    std::set<Catalog::Index> seenEntries;
    std::vector<Catalog::Index> entries{entry};
    std::vector<Catalog::Index> pendingBundles;
    while (!entries.empty()) {
        const Catalog::Index e = entries.back();
        entries.pop_back();
        if (!seenEntries.insert(e).second) continue;
        pendingBundles.push_back(catalog.BundleOf(e));
        for (Catalog::Index d : catalog.DependenciesOf(e)) entries.push_back(d);
    }
    while (!pendingBundles.empty()) {
        const Catalog::Index b = pendingBundles.back();
        pendingBundles.pop_back();
        if (!bundles.insert(b).second) continue;
        for (Catalog::Index d : catalog.BundleDependencies(b)) pendingBundles.push_back(d);
    }
    for (Catalog::Index b : bundles) out.push_back(Need(catalog, b));
    return out;
}

std::vector<ContentCatalog::BundleNeed> ContentCatalog::BundlesFor(
    const std::vector<ContentLocation>& locations) const {
    std::map<std::string, BundleNeed> unique;
    for (const ContentLocation& l : locations) {
        // The address is looked up afresh and the bundle name in the location is ignored, so a
        // list made before a catalogue update gets the bundles of the current one.
        auto r = Resolve(l.address);
        if (!r) continue;  // no longer in any catalogue: nothing to fetch for it
        // Keyed by name, so a bundle shared by several locations is counted and fetched once.
        for (BundleNeed& n : BundlesFor(*r->catalog, r->entry)) unique.emplace(n.name, std::move(n));
    }
    std::vector<BundleNeed> out;
    for (auto& [name, n] : unique) out.push_back(std::move(n));
    return out;
}

std::shared_ptr<SizeOperation> ContentCatalog::GetDownloadSize(std::vector<ContentLocation> locations) {
    auto op = std::make_shared<SizeOperation>();
    WhenReady(
        [this, op, locations = std::move(locations)] {
            int64_t bytes = 0;
            // A bundle still being downloaded counts with its full size until the index contains
            // it. Built-in bundles have a local path and count nothing.
            for (const BundleNeed& n : BundlesFor(locations))
                if (n.localPath.empty()) bytes += static_cast<int64_t>(n.size);
            op->_bytes = bytes;
            Defer([op] { op->Succeed(); });
        },
        op);
    return op;
}

std::shared_ptr<DownloadOperation> ContentCatalog::DownloadDependencies(std::vector<ContentLocation> locations) {
    auto op = std::make_shared<DownloadOperation>();
    WhenReady(
        [this, op, locations = std::move(locations)] {
            // EnsureBundles reports success as an empty error text. `op` is passed as well, so
            // that GetDownloadStatus can follow the batches.
            EnsureBundles(BundlesFor(locations), op, [op](const std::string& error) {
                if (error.empty()) {
                    op->Succeed();
                } else {
                    op->Fail(error);
                }
            });
        },
        op);
    return op;
}

// Gets the listed bundles into the cache and calls `done` once, with an empty text on success.
// Bundles with a local path are skipped, those already being fetched are joined, and the rest go
// into one new batch. `done` is deferred or run from a wait, so it does not run inside this call.
void ContentCatalog::EnsureBundles(std::vector<BundleNeed> needs, const std::shared_ptr<DownloadOperation>& progress,
                                   std::function<void(const std::string& error)> done) {
    std::vector<std::pair<std::shared_ptr<DownloadBatch>, size_t>> parts;
    std::vector<DownloadJob> jobs;
    std::vector<BundleNeed> missing;
    int64_t total = 0;
    for (BundleNeed& n : needs) {
        if (!n.localPath.empty()) continue;
        total += static_cast<int64_t>(n.size);
        // Two loads that need the same bundle share one download. Its size was still added to the
        // total, because this operation waits for it as well.
        if (auto it = _inFlight.find(n.name); it != _inFlight.end()) {
            parts.push_back(it->second);
        } else {
            jobs.push_back({n.name, _options.remoteLoadPath + "/" + n.name, n.size, n.sha256});
        }
        missing.push_back(n);
    }
    if (progress) progress->_totalBytes = total;
    if (missing.empty()) return Defer([done] { done({}); });
    // Tested before anything is recorded in _inFlight, so the failed call leaves nothing behind
    // for others to join.
    if (!jobs.empty() && _options.remoteLoadPath.empty())
        return Defer([done, name = jobs.front().name] {
            done("bundle " + name + " is not present locally and no remote load path is set");
        });
    if (!jobs.empty()) {
        auto batch = _downloader->Start(jobs);
        for (size_t i = 0; i < batch->JobCount(); ++i) {
            // Recorded under the bundle's name with its position in the batch, which is what later
            // callers need to follow that one part.
            _inFlight[batch->Job(i).name] = {batch, i};
            parts.emplace_back(batch, i);
        }
        // Takes the finished batch out of _inFlight again. The batch is compared as well as the
        // name, so a newer download registered under the same name is left alone.
        Watch([batch] { return batch->IsDone(); },
              [this, batch] {
                  for (size_t i = 0; i < batch->JobCount(); ++i)
                      if (auto it = _inFlight.find(batch->Job(i).name);
                          it != _inFlight.end() && it->second.first == batch)
                          _inFlight.erase(it);
              });
    }
    if (progress) progress->_parts = parts;
    Watch(
        [parts] {
            // Waits for whole batches, so a caller that joined a larger download goes on only when
            // all of that batch has ended, not just its own part.
            for (auto& [batch, i] : parts)
                if (!batch->IsDone()) return false;
            return true;
        },
        [this, parts, missing = std::move(missing), done] {
            // The index decides, not the batch: a bundle it contains with the right digest counts
            // as present whatever its batch reports. For one that is absent, the batch's own error
            // text is preferred over the general message.
            for (const BundleNeed& n : missing) {
                if (_index->Contains(n.name, n.sha256)) continue;
                for (auto& [batch, i] : parts)
                    if (batch->Job(i).name == n.name && !batch->Succeeded(i))
                        return done(batch->Error(i).empty() ? "bundle " + n.name + " was not downloaded"
                                                            : batch->Error(i));
                return done("bundle " + n.name + " was not downloaded");
            }
            done({});
        });
}

// --- loads -------------------------------------------------------------------------------------------------

void ContentCatalog::StartAssetLoad(const std::shared_ptr<AssetOperation>& op, std::string address,
                                    std::function<bool(const engine::Asset&)> accepts) {
    WhenReady(
        [this, op, address = std::move(address), accepts = std::move(accepts)] {
            // Acquire hands over one reference. It is given back when the type does not fit, so
            // the failed operation holds nothing, and is otherwise kept by the operation until its
            // release.
            Acquire(address, [this, op, address, accepts](const std::shared_ptr<engine::Asset>& asset,
                                                          const std::string& error) {
                if (!asset) return op->Fail(error);
                if (!accepts(*asset)) {
                    Release(asset);
                    return op->Fail("the content at '" + address + "' is not of the requested type");
                }
                op->_asset = asset;
                op->Succeed();
                if (op->_released) {
                    Release(asset);
                    op->_asset.reset();
                }
            });
        },
        op);
}

// Each call takes one reference and answers later through `done`, with the asset or an error text.
// Every success must be matched by one release.
void ContentCatalog::Acquire(const std::string& address, AcquireDone done) {
    if (auto it = _loaded.find(address); it != _loaded.end()) {
        // Counted now and not when `done` runs, so a release by someone else in between cannot
        // unload the asset.
        ++it->second.refs;
        auto asset = it->second.asset;
        return Defer([done, asset] { done(asset, {}); });
    }
    // Only the first caller for an address starts the load; later ones add themselves to its list.
    // Three calls during one load give one StartLoad and, at the end, a count of three.
    auto [it, fresh] = _pendingLoads.try_emplace(address);
    it->second.push_back(std::move(done));
    if (fresh) StartLoad(address);
}

// Takes an address through its steps: resolve, check for a cycle, fetch bundles, acquire
// dependencies, then BuildAsset. Failures end in FinishLoad, which must be reached on each path,
// or the callers waiting in _pendingLoads would wait for ever.
void ContentCatalog::StartLoad(const std::string& address) {
    auto resolved = Resolve(address);
    if (!resolved)
        return Defer([this, address] { FinishLoad(address, nullptr, "no content at address '" + address + "'", {}); });
    const Catalog& catalog = *resolved->catalog;
    // A dependency cycle would make the loads wait on each other for ever.
    {
        // Only a way back to this entry is reported here; `seen` merely ends the walk on other
        // cycles. If A needs B while B and C need each other, the walk from A finds nothing, but
        // acquiring B fails in its own check and A then fails with it.
        std::set<Catalog::Index> seen;
        std::vector<Catalog::Index> stack(catalog.DependenciesOf(resolved->entry).begin(),
                                          catalog.DependenciesOf(resolved->entry).end());
        while (!stack.empty()) {
            const Catalog::Index e = stack.back();
            stack.pop_back();
            if (e == resolved->entry)
                return Defer([this, address] {
                    FinishLoad(address, nullptr, "the dependencies of '" + address + "' form a cycle", {});
                });
            if (!seen.insert(e).second) continue;
            for (Catalog::Index d : catalog.DependenciesOf(e)) stack.push_back(d);
        }
    }
    // Copied out of the catalogue because the steps below run later, when an update may have
    // replaced it. `keepCatalog` shares ownership, so its indices and names remain valid as well.
    CatalogEntry entry = catalog.EntryRecord(resolved->entry);
    std::vector<BundleNeed> needs = BundlesFor(catalog, resolved->entry);
    auto keepCatalog = resolved->catalogId == std::string_view(kRemoteCatalogId) ? _remote : _builtIn;
    EnsureBundles(needs, nullptr, [this, address, entry = std::move(entry), keepCatalog](const std::string& error) {
        if (!error.empty()) return FinishLoad(address, nullptr, "cannot load '" + address + "': " + error, {});
        auto own = keepCatalog->FindBundle(entry.bundle);
        // Asked again, because the first answer had no local path for a bundle that has only now
        // been downloaded.
        BundleNeed bundle = Need(*keepCatalog, *own);
        // With no dependencies no callback would ever count down the gathering below, so the build
        // starts directly.
        if (entry.dependencies.empty()) return BuildAsset(address, entry, bundle, {});
        struct Gather {
            size_t remaining;
            std::map<std::string, std::shared_ptr<engine::Asset>, std::less<>> assets;
            std::string error;
        };
        auto gather = std::make_shared<Gather>();
        // Set to the full number before the first Acquire, so the gathering ends on the last
        // answer, in whatever order they come.
        gather->remaining = entry.dependencies.size();
        for (const std::string& dep : entry.dependencies) {
            Acquire(dep, [this, gather, dep, address, entry, bundle](const std::shared_ptr<engine::Asset>& asset,
                                                                     const std::string& error) {
                if (asset) {
                    gather->assets[dep] = asset;
                } else if (gather->error.empty()) {
                    gather->error = "dependency '" + dep + "' of '" + address + "': " + error;
                }
                // Waits for the remaining answers even after an error. Only then is it known which
                // references were obtained, and all of them can be given back. There is one
                // release per address, which relies on the list having no repeats.
                if (--gather->remaining > 0) return;
                if (!gather->error.empty()) {
                    for (auto& [name, a] : gather->assets) ReleaseAddress(name);
                    return FinishLoad(address, nullptr, gather->error, {});
                }
                BuildAsset(address, entry, bundle, std::move(gather->assets));
            });
        }
    });
}

// Reads the file from its bundle on a worker, then runs the loader in the completion. The
// references on `dependencies` come with the call: they pass on to the finished asset or are
// released on failure. `healed` marks the second attempt, so one load fetches a damaged bundle
// again at most once.
void ContentCatalog::BuildAsset(const std::string& address, CatalogEntry entry, BundleNeed bundle,
                                std::map<std::string, std::shared_ptr<engine::Asset>, std::less<>> dependencies,
                                bool healed) {
    struct Read {
        std::vector<std::byte> bytes;
        std::string error;
        bool damaged = false;  // a cached bundle that could not be read
        bool forgot = false;   // ... and this load dropped it from the index
    };
    auto read = std::make_shared<Read>();
    auto deps = std::make_shared<decltype(dependencies)>(std::move(dependencies));
    auto entryPtr = std::make_shared<CatalogEntry>(std::move(entry));
    CacheIndex* index = _index.get();
    _pool->Post([this, read, bundle, entryPtr, deps, address, index, healed] {
        // The identity of the cached file read, so that one replaced meanwhile by a fresh download is kept.
        auto fileId = [](const std::filesystem::path& path) -> std::pair<dev_t, ino_t> {
            struct stat st {};
            if (path.empty() || ::stat(path.c_str(), &st) != 0) return {0, 0};
            return {st.st_dev, st.st_ino};
        };
        // Device and inode identify the file itself: a new file renamed over the path gets another
        // inode although the path is the same.
        const auto before = bundle.builtIn ? std::pair<dev_t, ino_t>{} : fileId(bundle.localPath);
        try {
            if (!bundle.builtIn) {
                if (bundle.localPath.empty()) throw ContentError("bundle " + bundle.name + " is no longer cached");
                std::error_code ec;
                // A cheap test that finds a truncated file before it is read: 1000 bytes on disk
                // against 1200 in the catalogue is an error. Built-in bundles skip it and go
                // straight to the reader.
                const auto size = std::filesystem::file_size(bundle.localPath, ec);
                if (ec) throw ContentError("cannot read " + bundle.localPath.string() + ": " + ec.message());
                if (size != bundle.size)
                    throw ContentError(bundle.localPath.string() + " has " + std::to_string(size) +
                                       " bytes; the catalogue says " + std::to_string(bundle.size));
            }
            read->bytes = ReadBundleFile(bundle.localPath, entryPtr->path);
        } catch (const ContentError& e) {
            read->error = e.what();
            // A cached bundle that cannot be read is no longer trusted: it is downloaded again.
            if (!bundle.builtIn) {
                read->damaged = true;
                // A file that was deleted gives {0, 0} both times, so its stale index record is
                // dropped as well. When the identity has changed, another load has already
                // replaced the file and the record must stay.
                if (index->Contains(bundle.name, bundle.sha256) && fileId(index->BundlePath(bundle.name)) == before) {
                    index->Forget(bundle.name);
                    read->forgot = true;
                }
            }
        }
        _completions.Post([this, read, entryPtr, deps, address, bundle, healed] {
            // Only a cached bundle, on the first attempt and with a remote source, is fetched
            // again; in other cases the read error is final.
            if (read->damaged && !healed && !_options.remoteLoadPath.empty()) {
                // Several loads may trip over the same bundle. Only the one that dropped it from
                // the index logs, which gives one warning per damaged file.
                if (read->forgot)
                    engine::Log::Warning("Content catalogue: cached bundle " + bundle.name + " is damaged (" +
                                         read->error + "); fetching it again");
                auto again = [this, read, entryPtr, deps, address, bundle](const std::string& error) {
                    if (!error.empty()) {
                        // The references on the dependencies were held through the second
                        // download, so they must be given back when it fails.
                        for (auto& [name, a] : *deps) ReleaseAddress(name);
                        return FinishLoad(address, nullptr,
                                          "cannot load '" + address + "': " + read->error +
                                              "; fetching it again failed: " + error,
                                          {});
                    }
                    BundleNeed fetched = bundle;
                    fetched.localPath = _index->BundlePath(bundle.name);
                    BuildAsset(address, *entryPtr, fetched, std::move(*deps), true);
                };
                // Another load may have fetched it again already; otherwise this joins or starts the download.
                if (_index->Contains(bundle.name, bundle.sha256)) return again({});
                BundleNeed missing = bundle;
                // EnsureBundles takes a non-empty path as present, so without clearing it nothing
                // would be downloaded.
                missing.localPath.clear();
                EnsureBundles({missing}, nullptr, again);
                return;
            }
            // The names are noted for both outcomes: on failure they are released one by one, on
            // success they are stored with the asset and released together with it.
            std::vector<std::string> depNames;
            for (auto& [name, a] : *deps) depNames.push_back(name);
            auto fail = [&](const std::string& why) {
                for (const std::string& d : depNames) ReleaseAddress(d);
                FinishLoad(address, nullptr, why, {});
            };
            if (!read->error.empty()) return fail("cannot load '" + address + "': " + read->error);
            auto loader = _loaders.find(entryPtr->type);
            if (loader == _loaders.end())
                return fail("cannot load '" + address + "': no loader for content type '" + entryPtr->type + "'");
            std::shared_ptr<engine::Asset> asset;
            try {
                // The loader runs in the completion and not on the pool, so it may use the context
                // to call back into this class. A std::exception it throws becomes the error text
                // of the load.
                LoadContext context(this, *entryPtr, *deps);
                asset = loader->second(read->bytes, *entryPtr, context);
            } catch (const std::exception& e) {
                return fail("cannot load '" + address + "': " + e.what());
            }
            if (!asset) return fail("cannot load '" + address + "': its loader made nothing");
            // A name chosen by the loader is kept; only an unnamed asset takes its address.
            if (asset->Name().empty()) asset->SetName(address);
            FinishLoad(address, std::move(asset), {}, std::move(depNames));
        });
    });
}

// Ends a load, with an asset or an error, and answers everyone waiting for it. The list is taken
// out of _pendingLoads first, so a waiter that asks for the same address again finds the loaded
// asset or starts a new load, and does not join a list that is already being worked through.
void ContentCatalog::FinishLoad(const std::string& address, std::shared_ptr<engine::Asset> asset,
                                const std::string& error, std::vector<std::string> dependencies) {
    auto node = _pendingLoads.extract(address);
    std::vector<AcquireDone> waiters = node.empty() ? std::vector<AcquireDone>{} : std::move(node.mapped());
    if (asset && !waiters.empty()) {
        Loaded& l = _loaded[address];
        l.asset = asset;
        // One reference per waiter, set before the first of them is called. With three waiters,
        // one that releases at once leaves two, and the others still receive a loaded asset.
        l.refs = static_cast<int>(waiters.size());
        l.dependencies = std::move(dependencies);
        _addressOf[asset.get()] = address;
    } else if (asset) {
        // Nobody is waiting, so the asset is not recorded, and the references it would have held
        // on its dependencies are returned.
        for (const std::string& d : dependencies) ReleaseAddress(d);
    }
    for (auto& w : waiters) w(asset, error);
}

// Gives back one reference; an address that is not loaded is ignored. At zero the record goes and
// so does one reference on each dependency, which may unload those in turn. The recursion ends
// because StartLoad refuses entries that depend on themselves.
void ContentCatalog::ReleaseAddress(const std::string& address) {
    auto it = _loaded.find(address);
    if (it == _loaded.end()) return;
    if (--it->second.refs > 0) return;
    // Moved out before the erase, because the asset pointer and the dependency list are still
    // needed after the record is gone.
    Loaded gone = std::move(it->second);
    _loaded.erase(it);
    _addressOf.erase(gone.asset.get());
    for (const std::string& d : gone.dependencies) ReleaseAddress(d);
}

// Finds the address through the asset's pointer and gives back one reference. False means null or
// an asset that is not loaded here, including one whose last reference has already gone.
bool ContentCatalog::Release(const std::shared_ptr<engine::Asset>& asset) {
    if (!asset) return false;
    auto it = _addressOf.find(asset.get());
    if (it == _addressOf.end()) return false;
    // A copy is needed: ReleaseAddress may erase the map entry that holds this string while still
    // using it.
    const std::string address = it->second;
    ReleaseAddress(address);
    return true;
}

// Gives back what an operation holds; releasing the same handle twice has no further effect.
// Operations that hold neither assets nor an instance are only marked.
void ContentCatalog::Release(const std::shared_ptr<ContentOperation>& handle) {
    if (!handle || handle->_released) return;
    handle->_released = true;
    if (!handle->IsDone()) return;  // what it acquires is given back when it ends
    if (auto* a = dynamic_cast<AssetOperation*>(handle.get())) {
        if (a->_asset) Release(a->_asset);
        a->_asset.reset();
    } else if (auto* many = dynamic_cast<AssetsOperation*>(handle.get())) {
        for (auto& asset : many->_assets) Release(asset);
        many->_assets.clear();
    } else if (auto* inst = dynamic_cast<InstantiateOperation*>(handle.get())) {
        // The reference is empty when the object was destroyed by other means; DeliverCompletions
        // then returns the template's reference.
        if (engine::SceneObject* o = inst->_instance.Get()) ReleaseInstance(o);
    }
}

// Loads all entries that match the labels, of whatever type. `perAsset` is called in the order in
// which loads finish, while the operation's list follows the addresses.
std::shared_ptr<AssetsOperation> ContentCatalog::LoadAssets(
    std::vector<std::string> labels, std::function<void(const std::shared_ptr<engine::Asset>&)> perAsset,
    MergeMode mode) {
    auto op = std::make_shared<AssetsOperation>();
    WhenReady(
        [this, op, labels = std::move(labels), perAsset = std::move(perAsset), mode] {
            auto locations = Query(labels, mode, {});
            if (locations.empty()) return Defer([op] { op->Succeed(); });
            struct Gather {
                size_t remaining;
                // Each result goes to the slot of its location, which keeps the order of the
                // query; failed ones leave a null that is skipped later.
                std::vector<std::shared_ptr<engine::Asset>> slots;
                std::string error;
            };
            auto gather = std::make_shared<Gather>();
            gather->remaining = locations.size();
            gather->slots.resize(locations.size());
            for (size_t i = 0; i < locations.size(); ++i) {
                Acquire(locations[i].address,
                        [this, op, gather, i, perAsset](const std::shared_ptr<engine::Asset>& asset,
                                                        const std::string& error) {
                            if (asset) {
                                gather->slots[i] = asset;
                                if (perAsset && !op->_released) perAsset(asset);
                            } else if (gather->error.empty()) {
                                gather->error = error;
                            }
                            if (--gather->remaining > 0) return;
                            // The assets that did load are kept in the operation even when another
                            // failed, so a failed handle holds references too and has to be
                            // released.
                            for (auto& a : gather->slots)
                                if (a) op->_assets.push_back(a);
                            if (gather->error.empty()) {
                                op->Succeed();
                            } else {
                                op->Fail(gather->error);
                            }
                            if (op->_released) {
                                for (auto& a : op->_assets) Release(a);
                                op->_assets.clear();
                            }
                        });
            }
        },
        op);
    return op;
}

// --- instances ---------------------------------------------------------------------------------------------

std::shared_ptr<InstantiateOperation> ContentCatalog::Instantiate(
    std::string address, std::function<engine::SceneObject*(const engine::ObjectTemplate&)> make,
    engine::ObjectRef<engine::Transform> parent, bool hasParent) {
    auto op = std::make_shared<InstantiateOperation>();
    WhenReady(
        [this, op, address = std::move(address), make = std::move(make), parent, hasParent] {
            // The instance takes over the reference on its template and keeps it until
            // ReleaseInstance or until DeliverCompletions finds the object gone. Each early exit
            // below returns it first.
            Acquire(address, [this, op, address, make, parent, hasParent](const std::shared_ptr<engine::Asset>& asset,
                                                                          const std::string& error) {
                if (!asset) return op->Fail(error);
                auto* tmpl = dynamic_cast<engine::ObjectTemplate*>(asset.get());
                if (!tmpl) {
                    ReleaseAddress(address);
                    return op->Fail("the content at '" + address + "' is not an object template");
                }
                // `hasParent` tells a parent that was destroyed during the load from one that was
                // not asked for. Without it the object would silently appear without a parent.
                if (hasParent && !parent) {
                    ReleaseAddress(address);
                    return op->Fail("the parent for '" + address + "' was destroyed before it loaded");
                }
                engine::SceneObject* instance = nullptr;
                try {
                    instance = make(*tmpl);
                } catch (const std::exception& e) {
                    ReleaseAddress(address);
                    return op->Fail("cannot instantiate '" + address + "': " + e.what());
                }
                // Recorded before the operation succeeds, so that a callback can already hand the
                // object to ReleaseInstance.
                _instances[instance->InstanceId()] = {instance, address};
                op->_instance = instance;
                op->Succeed();
                if (op->_released) ReleaseInstance(instance);
            });
        },
        op);
    return op;
}

std::shared_ptr<InstantiateOperation> ContentCatalog::InstantiateAsync(std::string address,
                                                                       const engine::Vector3& position,
                                                                       const engine::Quaternion& rotation,
                                                                       engine::Transform* parent) {
    // A plain pointer could dangle by the time the template is loaded; the reference notices when
    // the parent is destroyed.
    engine::ObjectRef<engine::Transform> ref(parent);
    return Instantiate(
        std::move(address),
        [ref, position, rotation](const engine::ObjectTemplate& t) {
            return t.Instantiate(position, rotation, ref.Get());
        },
        ref, parent != nullptr);
}

std::shared_ptr<InstantiateOperation> ContentCatalog::InstantiateAsync(std::string address, engine::Transform* parent,
                                                                       bool inWorldSpace) {
    engine::ObjectRef<engine::Transform> ref(parent);
    return Instantiate(
        std::move(address),
        [ref, inWorldSpace](const engine::ObjectTemplate& t) { return t.Instantiate(ref.Get(), inWorldSpace); }, ref,
        parent != nullptr);
}

// Destroys an instance made here and returns its template's reference. False means null or an
// object this class did not make or has already released, and such an object is not destroyed.
bool ContentCatalog::ReleaseInstance(engine::SceneObject* instance) {
    if (!instance) return false;
    auto it = _instances.find(instance->InstanceId());
    if (it == _instances.end() || it->second.object.Raw() != instance) return false;
    const std::string address = it->second.address;
    // Erased before the object is destroyed; otherwise the sweep in DeliverCompletions could find
    // the dead record and release the template a second time.
    _instances.erase(it);
    engine::SceneObject::Destroy(instance);
    ReleaseAddress(address);
    return true;
}

// --- cache and atlases -------------------------------------------------------------------------------------

std::shared_ptr<ContentOperation> ContentCatalog::MarkContentGood() {
    auto op = std::make_shared<ContentOperation>();
    WhenReady(
        [this, op] {
            const std::string hash = _remote ? _remoteHash : std::string("none");
            if (hash == _goodHash) return Defer([op] { op->Succeed(); });
            const std::filesystem::path cacheDir = _options.cacheDir;
            auto error = std::make_shared<std::string>();
            _pool->Post([this, op, hash, cacheDir, error] {
                try {
                    StoreGoodCatalog(cacheDir, hash);
                } catch (const ContentError& e) {
                    *error = e.what();
                }
                _completions.Post([this, op, hash, error] {
                    if (!error->empty()) return op->Fail("the last good content was not recorded: " + *error);
                    _goodHash = hash;
                    _good.reset();  // the content in use is now the pinned one
                    PruneCache([op] { op->Succeed(); });
                });
            });
        },
        op);
    return op;
}

std::shared_ptr<CatalogUpdateOperation> ContentCatalog::RollBackContent() {
    auto op = std::make_shared<CatalogUpdateOperation>();
    WhenReady(
        [this, op] {
            const std::string current = _remote ? _remoteHash : std::string("none");
            if (_goodHash.empty() || _goodHash == current || (_goodHash != "none" && !_good))
                return Defer([op] { op->Succeed(); });  // nothing else to go back to
            const std::string hash = _goodHash;
            const std::filesystem::path cacheDir = _options.cacheDir;
            auto error = std::make_shared<std::string>();
            _pool->Post([this, op, hash, cacheDir, error] {
                try {
                    UseStoredCatalog(cacheDir, hash);
                } catch (const ContentError& e) {
                    *error = e.what();
                }
                _completions.Post([this, op, hash, error] {
                    if (!error->empty()) return op->Fail("cannot go back to the last good content: " + *error);
                    engine::Log::Warning("Content catalogue: back to the last good content (" +
                                         (hash == "none" ? std::string("the built-in catalogue") : hash) + ")");
                    _remote = hash == "none" ? nullptr : _good;
                    _remoteHash = hash == "none" ? std::string() : hash;
                    _good.reset();
                    op->_updatedIds.push_back(kRemoteCatalogId);
                    op->Succeed();
                });
            });
        },
        op);
    return op;
}

std::shared_ptr<ContentOperation> ContentCatalog::ClearCache() {
    auto op = std::make_shared<ContentOperation>();
    WhenReady(
        [this, op] {
            _downloader->CancelAll("the content cache was cleared");
            CacheIndex* index = _index.get();
            _pool->Post([this, op, index] {
                std::string error;
                try {
                    index->RemoveAllExcept({});
                } catch (const ContentError& e) {
                    error = e.what();
                }
                _completions.Post([op, error] {
                    if (error.empty()) {
                        op->Succeed();
                    } else {
                        op->Fail(error);
                    }
                });
            });
        },
        op);
    return op;
}

void ContentCatalog::SetAtlasRequestHandler(AtlasRequestHandler handler) {
    _atlasHandler = std::move(handler);
    if (!_atlasHandler) return;
    auto waiting = std::move(_atlasRequests);
    _atlasRequests.clear();
    for (auto& [name, provide] : waiting) _atlasHandler(name, std::move(provide));
}

void ContentCatalog::RequestAtlas(std::string atlasName, std::function<void(std::shared_ptr<engine::Asset>)> onAtlas) {
    if (_atlasHandler) {
        _atlasHandler(atlasName, std::move(onAtlas));
    } else {
        _atlasRequests.emplace_back(std::move(atlasName), std::move(onAtlas));
    }
}

int ContentCatalog::ReferenceCount(std::string_view address) const {
    auto it = _loaded.find(std::string(address));
    return it == _loaded.end() ? 0 : it->second.refs;
}

}  // namespace engine::content
