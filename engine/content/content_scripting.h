#pragma once
// The content catalogue as scripts use it ("Engine.Content"):
//
//   local handle = Engine.Content.LoadAssetAsync("Main")
//   coroutine.yield(handle)                    -- resumes in the first frame after it ended
//   if handle.succeeded then use(handle.asset) else warn(handle.error) end
//   Engine.Content.Release(handle)             -- gives the asset's reference back
//
//   local made = Engine.Content.InstantiateAsync("Panel", parent)   -- made.instance once done
//   Engine.Content.ReleaseInstance(made.instance)
//
// A handle is held by the script like loaded content (its reference keeps it alive), which is why it is an
// asset. The app names the catalogue scripts use.
#include <memory>
#include <string>

#include "engine/content/content_operations.h"
#include "engine/core/async_operation.h"
#include "engine/core/object.h"

namespace engine {
template <class T>
class ClassBuilder;
class SceneObject;
class Transform;
}  // namespace engine

namespace engine::content {

class ContentCatalog;

class ContentHandle : public Asset, public AsyncOperation {
public:
    static void Describe(ClassBuilder<ContentHandle>& c);
    explicit ContentHandle(std::shared_ptr<ContentOperation> operation) : _operation(std::move(operation)) {}

    bool IsDone() const override { return _operation->IsDone(); }
    float Progress() const override { return _operation->Progress(); }
    bool Succeeded() const { return _operation->Succeeded(); }
    const std::string& Error() const { return _operation->Error(); }
    std::shared_ptr<Asset> GetAsset() const;  // null until a load succeeded, and for instantiations
    SceneObject* Instance() const;            // null until an instantiation succeeded, and for loads
    const std::shared_ptr<ContentOperation>& Operation() const { return _operation; }

private:
    std::shared_ptr<ContentOperation> _operation;
};

struct ContentScripting {
    static void Describe(ClassBuilder<ContentScripting>& c);

    // The catalogue scripts reach; null leaves them none (every operation then raises).
    static void SetCatalog(ContentCatalog* catalog);

    static std::shared_ptr<ContentHandle> LoadAssetAsync(std::string address);
    static std::shared_ptr<ContentHandle> InstantiateAsync(std::string address, Transform* parent);
    static void Release(std::shared_ptr<ContentHandle> handle);
    static bool ReleaseInstance(SceneObject* instance);
};

// Registers the descriptions of this folder's script classes.
void RegisterContentClasses();

}  // namespace engine::content
