/*
 * Binds the content catalogue to scripts. Each script call reaches the catalogue through one
 * shared pointer, which SetCatalog must fill first; until then the call throws. Loads and
 * instantiations wrap the catalogue's operation in a ContentHandle, whose properties read that
 * operation live, so a script can wait on the handle and then take its asset or instance.
 * Releasing unwraps the handle and passes the operation back.
 */
#include "engine/content/content_scripting.h"

#include <stdexcept>

#include "engine/content/content_catalog.h"
#include "engine/content/content_location.h"
#include "engine/core/reflection.h"
#include "engine/core/scene_object.h"

namespace engine::content {

namespace {

ContentCatalog*& CatalogSlot() {
    static ContentCatalog* catalog = nullptr;
    return catalog;
}

ContentCatalog& OpenCatalog() {
    ContentCatalog* catalog = CatalogSlot();
    if (!catalog) throw std::logic_error("no content catalogue is open");
    return *catalog;
}

// Gives scripts a one-argument form: it is registered under the same name as the two-argument
// method and passes a null parent.
std::shared_ptr<ContentHandle> InstantiateAtRoot(std::string address) {
    return ContentScripting::InstantiateAsync(std::move(address), nullptr);
}

}  // namespace

void ContentLocation::DescribeRecord(RecordBuilder<ContentLocation>& r) {
    r.Name("Engine.ContentLocation")
        .Field("address", &ContentLocation::address)
        .Field("type", &ContentLocation::type)
        .Field("bundle", &ContentLocation::bundle)
        .Field("path", &ContentLocation::path)
        .Field("catalogId", &ContentLocation::catalogId);
}

void ContentHandle::Describe(ClassBuilder<ContentHandle>& c) {
    c.Name("ContentHandle")
        .Namespace("Engine")
        .Property("isDone", &ContentHandle::IsDone)
        .Property("progress", &ContentHandle::Progress)
        .Property("succeeded", &ContentHandle::Succeeded)
        .Property("error", [](const ContentHandle& h) { return h.Error(); })
        .Property("asset", &ContentHandle::GetAsset)
        .Property("instance", &ContentHandle::Instance);
}

std::shared_ptr<Asset> ContentHandle::GetAsset() const {
    // The cast yields null for an instantiation's handle, so asking it for an asset gives null
    // instead of an error.
    auto* load = dynamic_cast<AssetOperation*>(_operation.get());
    return load && load->Succeeded() ? load->GetAsset() : nullptr;
}

SceneObject* ContentHandle::Instance() const {
    auto* made = dynamic_cast<InstantiateOperation*>(_operation.get());
    // Can turn null again after success, once the instance has been destroyed.
    return made && made->Succeeded() ? made->Result() : nullptr;
}

void ContentScripting::Describe(ClassBuilder<ContentScripting>& c) {
    c.Name("Content")
        .Namespace("Engine")
        .StaticMethod("LoadAssetAsync", &ContentScripting::LoadAssetAsync)
        .StaticMethod("InstantiateAsync", &InstantiateAtRoot)
        .StaticMethod("InstantiateAsync", &ContentScripting::InstantiateAsync)
        .StaticMethod("Release", &ContentScripting::Release)
        .StaticMethod("ReleaseInstance", &ContentScripting::ReleaseInstance);
}

// The pointer is borrowed: pass null before the catalogue is destroyed, because OpenCatalog only
// detects null.
void ContentScripting::SetCatalog(ContentCatalog* catalog) {
    CatalogSlot() = catalog;
}

std::shared_ptr<ContentHandle> ContentScripting::LoadAssetAsync(std::string address) {
    return std::make_shared<ContentHandle>(OpenCatalog().LoadAsset(std::move(address)));
}

std::shared_ptr<ContentHandle> ContentScripting::InstantiateAsync(std::string address, Transform* parent) {
    return std::make_shared<ContentHandle>(OpenCatalog().InstantiateAsync(std::move(address), parent));
}

void ContentScripting::Release(std::shared_ptr<ContentHandle> handle) {
    // Checked before the catalogue is looked up, so a null handle raises invalid_argument even
    // when none is open.
    if (!handle) throw std::invalid_argument("Release needs a content handle");
    OpenCatalog().Release(handle->Operation());
}

bool ContentScripting::ReleaseInstance(SceneObject* instance) {
    return OpenCatalog().ReleaseInstance(instance);
}

void RegisterContentClasses() {
    ClassOf<ContentHandle>();
    ClassOf<ContentScripting>();
}

}  // namespace engine::content
