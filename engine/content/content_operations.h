#pragma once
// The handles the catalogue returns. Each is an AsyncOperation (a routine can co_await it) that the catalogue
// ends at the start of a frame; the caller reads its result and gives it back with ContentCatalog::Release.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/content/content_location.h"
#include "engine/core/async_operation.h"
#include "engine/core/object.h"

namespace engine {
class SceneObject;
}

namespace engine::content {

class DownloadBatch;

enum class OperationStatus : uint8_t { Running, Succeeded, Failed };

class ContentOperation : public engine::AsyncOperation {
public:
    bool IsDone() const override { return _status != OperationStatus::Running; }
    OperationStatus Status() const { return _status; }
    bool Succeeded() const { return _status == OperationStatus::Succeeded; }
    // Why it failed; empty otherwise. Names the address, bundle or file concerned.
    const std::string& Error() const { return _error; }
    bool IsReleased() const { return _released; }

protected:
    friend class ContentCatalog;
    void Succeed() { _status = OperationStatus::Succeeded; }
    void Fail(std::string error) {
        _error = std::move(error);
        _status = OperationStatus::Failed;
    }
    OperationStatus _status = OperationStatus::Running;
    std::string _error;
    bool _released = false;
};

class CatalogCheckOperation : public ContentOperation {
public:
    // Catalogues whose remote version differs from the one in use.
    const std::vector<std::string>& CatalogIds() const { return _catalogIds; }

private:
    friend class ContentCatalog;
    std::vector<std::string> _catalogIds;
};

class CatalogUpdateOperation : public ContentOperation {
public:
    const std::vector<std::string>& UpdatedIds() const { return _updatedIds; }

private:
    friend class ContentCatalog;
    std::vector<std::string> _updatedIds;
};

class LocationsOperation : public ContentOperation {
public:
    // In address order.
    const std::vector<ContentLocation>& Result() const { return _locations; }

private:
    friend class ContentCatalog;
    std::vector<ContentLocation> _locations;
};

class SizeOperation : public ContentOperation {
public:
    // Bytes still to download for the locations and everything they depend on; 0 when all is cached.
    int64_t Result() const { return _bytes; }

private:
    friend class ContentCatalog;
    int64_t _bytes = 0;
};

struct DownloadStatus {
    int64_t totalBytes = 0;
    int64_t downloadedBytes = 0;
    float percent = 0;  // fraction done, 0 to 1
    bool isDone = false;
};

class DownloadOperation : public ContentOperation {
public:
    // Read once per frame while it runs; cheap (a few atomics per bundle).
    DownloadStatus GetDownloadStatus() const;
    float Progress() const override { return GetDownloadStatus().percent; }

private:
    friend class ContentCatalog;
    int64_t _totalBytes = 0;
    std::vector<std::pair<std::shared_ptr<DownloadBatch>, size_t>> _parts;
};

class AssetOperation : public ContentOperation {
public:
    const std::shared_ptr<engine::Asset>& GetAsset() const { return _asset; }

protected:
    friend class ContentCatalog;
    std::shared_ptr<engine::Asset> _asset;
};

template <class T>
class TypedAssetOperation : public AssetOperation {
public:
    std::shared_ptr<T> Result() const { return std::dynamic_pointer_cast<T>(_asset); }
};

class AssetsOperation : public ContentOperation {
public:
    // In address order; only the assets that loaded.
    const std::vector<std::shared_ptr<engine::Asset>>& Result() const { return _assets; }

private:
    friend class ContentCatalog;
    std::vector<std::shared_ptr<engine::Asset>> _assets;
};

class InstantiateOperation : public ContentOperation {
public:
    // The new instance; null when it failed, and once it has been destroyed.
    engine::SceneObject* Result() const { return _instance.Get(); }

private:
    friend class ContentCatalog;
    engine::ObjectRef<engine::SceneObject> _instance;
};

}  // namespace engine::content
