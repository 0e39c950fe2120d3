/*
 * Loads shared content up front and serves it by name, and passes single requests on to the
 * content catalogue. Preload fills the atlas and template maps that GetAtlas, LoadSprite and
 * InstantiatePreloadSceneObject read without waiting, so those find nothing until it has run. The
 * asynchronous methods each start a catalogue operation and hand it to WhenDone, which calls back
 * from a detached routine. Bulk-load handles are collected in one list, and Cleanup empties the
 * maps and then returns those handles.
 */
#include "host/assets/resource_manager.h"

#include <stdexcept>

#include "engine/content/content_catalog.h"
#include "engine/core/world.h"
#include "host/boot/content_access.h"
#include "host/boot/log_util.h"

namespace Managers {

using engine::Routine;
using engine::content::MergeMode;

namespace {

// Catalogue requests complete at the start of a frame; the caller hears about it from this small routine,
// which nobody owns so that stopping a service's routines never swallows a callback (or the load it hands over).
template <class Op, class Deliver>
Routine DeliverWhenDone(std::shared_ptr<Op> op, Deliver deliver) {
    // Both parameters are taken by value so that they live in the routine itself: the caller's
    // variables are gone by the time the wait ends, and a reference to them would dangle.
    co_await op;
    deliver(*op);
}

// A template that cannot be made is named with its cause (the loader's file, line and field, a missing
// address): the caller only hears null.
void ReportFailedInstance(const std::string& address, const engine::content::InstantiateOperation& done) {
    if (done.Result()) return;
    LogUtil::Error("The object template '" + address +
                   "' could not be made: " + (done.Error().empty() ? std::string("no reason given") : done.Error()));
}

// Shared tail of the asynchronous methods: it returns at once, and deliver runs later with the
// finished operation, whether that succeeded or not.
template <class Op, class Deliver>
void WhenDone(std::shared_ptr<Op> op, Deliver deliver, std::string name) {
    engine::World::Instance().StartDetachedRoutine(DeliverWhenDone(std::move(op), std::move(deliver)), std::move(name));
}

}  // namespace

// The empty default callbacks let a script leave out the last argument, which is why each delivery
// tests its callback before calling it. The overload is described under a name of its own, so a
// script can pick either form by name.
void ResourceManager::Describe(engine::ClassBuilder<ResourceManager>& c) {
    c.Name("ResourceManager")
        .Namespace("Managers")
        .StaticProperty("Instance", [] { return &ResourceManager::Instance(); })
        .Method("Preload", &ResourceManager::Preload)
        .Method("Cleanup", &ResourceManager::Cleanup)
        .Method("GetAtlas", &ResourceManager::GetAtlas)
        .Method("LoadSprite", &ResourceManager::LoadSprite)
        .Method("LoadSpriteAsync", &ResourceManager::LoadSpriteAsync, engine::Defaults(SpriteCallback{}))
        .Method("LoadAudioClipAsync", &ResourceManager::LoadAudioClipAsync, engine::Defaults(AudioClipCallback{}))
        .Method("InstantiateSceneObjectAsync", &ResourceManager::InstantiateSceneObjectAsync,
                engine::Defaults(SceneObjectCallback{}))
        .Method("InstantiateSceneObjectAsync_Overload1", &ResourceManager::InstantiateSceneObjectAsync_Overload1,
                engine::Defaults(SceneObjectCallback{}))
        .Method("InstantiatePreloadSceneObject", &ResourceManager::InstantiatePreloadSceneObject)
        .Method("ReleaseInstance", &ResourceManager::ReleaseInstance)
        .Method("ReleaseSprite", &ResourceManager::ReleaseSprite);
}

// The two loads run one after the other, templates only once the sprite step has finished. Running
// this twice without Cleanup in between would meet the names already held and end in a duplicate
// error.
Routine ResourceManager::Preload() {
    // The handler captures this, so it must not stay installed beyond the service's use; Cleanup
    // removes it. It looks the tag up when asked, so a request that comes before its atlas is held
    // is answered with null.
    host::Content().SetAtlasRequestHandler(
        [this](const std::string& tag, std::function<void(std::shared_ptr<engine::Asset>)> reply) {
            RequestAtlas(tag, reply);
        });
    co_await InternalPreloadSprite();
    co_await InternalPreloadTemplate();
}

// Only assets carrying both labels are taken, and each atlas is filed under its own name, not
// under its address.
Routine ResourceManager::InternalPreloadSprite() {
    auto handle = host::Content().LoadAssets({"preload", "sprite"}, nullptr, MergeMode::Intersection);
    co_await handle;
    // A failed bulk load counts as an empty list; its handle is still kept so that what did load goes back.
    if (handle->Succeeded()) {
        for (const auto& asset : handle->Result()) {
            auto atlas = std::dynamic_pointer_cast<engine::ui::SpriteAtlas>(asset);
            if (!atlas) continue;  // other kinds of content under the same labels are not atlases to preload
            if (preloadedSpriteAtlas.contains(atlas->Name())) throw std::runtime_error("Duplicated Sprite Atlas Name");
            // The empty map marks the atlas as known: LoadSprite takes a missing entry in
            // cachedSprites to mean that there is no such atlas.
            cachedSprites.emplace(atlas->Name(), SpriteMap{});
            preloadedSpriteAtlas.emplace(atlas->Name(), atlas);
        }
    }
    handles.push_back(handle);
    LogUtil::Debug("InternalPreloadSprite Done", "white");
}

// Works like the sprite step, with templates filed under their own names. Two templates with one
// name are refused because a lookup by name could not tell them apart.
Routine ResourceManager::InternalPreloadTemplate() {
    auto handle = host::Content().LoadAssets({"preload", "prefab"}, nullptr, MergeMode::Intersection);
    co_await handle;
    if (handle->Succeeded()) {
        for (const auto& asset : handle->Result()) {
            auto made = std::dynamic_pointer_cast<engine::ObjectTemplate>(asset);
            if (!made) continue;
            if (preloadedTemplates.contains(made->Name())) throw std::runtime_error("Duplicated Prefab Name");
            preloadedTemplates.emplace(made->Name(), made);
        }
    }
    handles.push_back(handle);
}

// The reply is sent even when it is null, so the requester gets an answer for an unknown tag too;
// the warning comes after it.
void ResourceManager::RequestAtlas(const std::string& tag,
                                   const std::function<void(std::shared_ptr<engine::Asset>)>& reply) {
    auto atlas = GetAtlas(tag);
    reply(atlas);
    if (!atlas) LogUtil::WarningFormat("RequestAtlas tag = {0} missing", tag);
}

// The maps let go of their shared pointers before the handles that loaded the assets are released.
// When the catalogue is already gone there is nothing to release to, and the handles are simply
// dropped.
void ResourceManager::Cleanup() {
    preloadedTemplates.clear();
    preloadedSpriteAtlas.clear();
    cachedSprites.clear();
    if (host::HasContent()) {
        engine::content::ContentCatalog& content = host::Content();
        content.SetAtlasRequestHandler(nullptr);
        for (const auto& handle : handles) content.Release(handle);
    }
    handles.clear();
}

std::shared_ptr<engine::ui::SpriteAtlas> ResourceManager::GetAtlas(std::string_view atlasName) const {
    auto it = preloadedSpriteAtlas.find(atlasName);
    return it == preloadedSpriteAtlas.end() ? nullptr : it->second;
}

// Gives null for an atlas that was not preloaded. The first request for a sprite asks the atlas,
// and later ones are answered from the cache with the same object.
std::shared_ptr<engine::ui::Sprite> ResourceManager::LoadSprite(std::string_view atlasName,
                                                                std::string_view spriteName) {
    auto cache = cachedSprites.find(atlasName);
    if (cache == cachedSprites.end()) return nullptr;
    if (auto held = cache->second.find(spriteName); held != cache->second.end()) return held->second;
    // The result of this find is used unchecked because Preload enters each atlas name in both
    // maps and Cleanup empties both, so a name found in cachedSprites is here as well.
    auto sprite = preloadedSpriteAtlas.find(atlasName)->second->GetSprite(spriteName);
    // Whatever the atlas returned is kept, null included, so a name it did not have is not asked
    // for again until Cleanup.
    cache->second.emplace(std::string(spriteName), sprite);
    return sprite;
}

// A failed load is not logged here; the callback gets the operation's result as it stands.
void ResourceManager::LoadSpriteAsync(std::string path, SpriteCallback onLoaded) {
    auto op = host::Content().LoadAsset<engine::ui::Sprite>(std::move(path));
    WhenDone(
        op,
        [onLoaded = std::move(onLoaded)](const engine::content::TypedAssetOperation<engine::ui::Sprite>& done) {
            if (onLoaded) onLoaded(done.Result());
        },
        "ResourceManager.LoadSpriteAsync");
}

// The address is copied, not moved, into the request because the warning needs it after the load
// ends. The callback is still called when the clip is missing, with null.
void ResourceManager::LoadAudioClipAsync(std::string address, AudioClipCallback onLoaded) {
    auto op = host::Content().LoadAsset<engine::audio::AudioClip>(address);
    WhenDone(
        op,
        [onLoaded = std::move(onLoaded),
         address](const engine::content::TypedAssetOperation<engine::audio::AudioClip>& done) {
            if (!done.Result())
                LogUtil::Warning("Audio clip '" + address + "' did not load: " +
                                 (done.Error().empty() ? std::string("no audio clip there") : done.Error()));
            if (onLoaded) onLoaded(done.Result());
        },
        "ResourceManager.LoadAudioClipAsync");
}

void ResourceManager::InstantiateSceneObjectAsync(std::string address, engine::Transform* parent,
                                                  engine::Vector3 position, SceneObjectCallback onComplete) {
    // Read at the time of the call, so a parent that turns while the load runs does not change the
    // rotation that was asked for. Without a parent the object is unrotated.
    const engine::Quaternion rotation = parent ? parent->Rotation() : engine::Quaternion::identity;
    auto op = host::Content().InstantiateAsync(address, position, rotation, parent);
    WhenDone(
        op,
        [onComplete = std::move(onComplete), address](const engine::content::InstantiateOperation& done) {
            ReportFailedInstance(address, done);
            if (onComplete) onComplete(done.Result());
        },
        "ResourceManager.InstantiateSceneObjectAsync");
}

// Takes no position or rotation. The parent is held as an ObjectRef during the wait because it may
// be destroyed before the object is made; a plain pointer would then dangle.
void ResourceManager::InstantiateSceneObjectAsync_Overload1(std::string address, engine::Transform* parent,
                                                            SceneObjectCallback onComplete) {
    auto op = host::Content().InstantiateAsync(address, parent, false);
    WhenDone(
        op,
        [onComplete = std::move(onComplete), address,
         parentRef = engine::ObjectRef<engine::Transform>(parent)](const engine::content::InstantiateOperation& done) {
            ReportFailedInstance(address, done);
            // Without a new object there is nothing to attach: the caller hears null, as for the other form.
            engine::SceneObject* instance = done.Result();
            // If the parent is gone by now, Get gives null and the new object is left without a
            // parent.
            if (instance) instance->GetTransform().SetParent(parentRef.Get(), true);
            if (onComplete) onComplete(instance);
        },
        "ResourceManager.InstantiateSceneObjectAsync_Overload1");
}

// Works at once, without a callback, but only for templates that Preload has loaded. Despite the
// parameter's name, the key is the template's name, as InternalPreloadTemplate stored it.
engine::SceneObject* ResourceManager::InstantiatePreloadSceneObject(std::string_view address, engine::Transform* parent,
                                                                    engine::Vector3 position) {
    auto it = preloadedTemplates.find(address);
    if (it == preloadedTemplates.end()) {
        LogUtil::Error("Preloaded Asset Not Found:" + std::string(address), "white");
        return nullptr;
    }
    engine::SceneObject* copy = it->second->Instantiate(parent, false);
    // The position is relative to the parent: (0, 5, 0) under an unrotated, unscaled parent at
    // (10, 0, 0) ends up at (10, 5, 0) in the world.
    copy->GetTransform().SetLocalPosition(position);
    return copy;
}

// The catalogue is asked first, so that an instance it keeps track of is given back through it. If
// it declines, or is already gone, the object is destroyed directly. PoolManager sends its copies
// through here as well, though they are made straight from a template.
void ResourceManager::ReleaseInstance(engine::SceneObject* instance) {
    if (!instance) return;
    if (host::HasContent() && host::Content().ReleaseInstance(instance)) return;
    engine::SceneObject::Destroy(instance);
}

// Sprites from LoadSprite stay in cachedSprites until Cleanup whatever is done here, so this is of
// use for those loaded singly through LoadSpriteAsync.
void ResourceManager::ReleaseSprite(const std::shared_ptr<engine::ui::Sprite>& sprite) {
    if (sprite) host::Content().Release(std::static_pointer_cast<engine::Asset>(sprite));
}

}  // namespace Managers
