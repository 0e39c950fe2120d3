#pragma once
// The host's front to the content catalogue for graphics and object templates. Preload loads, once and in
// bulk, every sprite atlas labelled "preload" + "sprite" and every object template labelled "preload" +
// "prefab", keeps them by name until Cleanup, and answers the catalogue's late-bound atlas requests from that
// set. During play it hands out sprites from those atlases, loads single sprites and audio clips by address,
// makes scene objects from catalogue templates or from preloaded templates, and takes them back.
//
// Names are the loaded assets' own names, as the content types give them (the app's: an atlas is named after
// the last part of its address without extension, a template by its address).
// Completion callbacks run on the frame thread in the frame the catalogue finishes the request, or later.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/audio/audio_clip.h"
#include "engine/content/content_operations.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/core/object_template.h"
#include "engine/core/reflection.h"
#include "engine/core/routine.h"
#include "engine/core/scene_object.h"
#include "engine/core/transform.h"
#include "engine/ui/sprite.h"
#include "engine/ui/sprite_atlas.h"
#include "host/boot/singleton.h"

namespace Managers {

class ResourceManager : public engine::Object, public SingletonBase<ResourceManager> {
public:
    using SpriteCallback = std::function<void(std::shared_ptr<engine::ui::Sprite>)>;
    using AudioClipCallback = std::function<void(std::shared_ptr<engine::audio::AudioClip>)>;
    using SceneObjectCallback = std::function<void(engine::SceneObject*)>;
    using SpriteMap = std::map<std::string, std::shared_ptr<engine::ui::Sprite>, std::less<>>;

    static void Describe(engine::ClassBuilder<ResourceManager>& c);
    const engine::ClassDescription& Class() const { return engine::ClassOf<ResourceManager>(); }

    // Start-up load: takes over the catalogue's atlas requests, then the atlases, then the templates. A
    // duplicate name ends it with std::runtime_error "Duplicated Sprite Atlas Name" / "Duplicated Prefab Name".
    engine::Routine Preload();
    // Gives back every bulk load and forgets every name; atlas requests are no longer answered here.
    void Cleanup();

    std::shared_ptr<engine::ui::SpriteAtlas> GetAtlas(std::string_view atlasName) const;
    // From a preloaded atlas; each name is looked up in its atlas at most once until Cleanup (misses included).
    std::shared_ptr<engine::ui::Sprite> LoadSprite(std::string_view atlasName, std::string_view spriteName);

    // Single loads belong to the caller: give a sprite back with ReleaseSprite, a clip through the catalogue.
    // A failed load calls back with null; a clip that fails (missing, not an audio clip, a damaged or truncated
    // stream) also logs one warning naming its address.
    void LoadSpriteAsync(std::string path, SpriteCallback onLoaded = {});
    void LoadAudioClipAsync(std::string address, AudioClipCallback onLoaded = {});

    // Tracked catalogue instances, given back with ReleaseInstance. A failed instantiation logs an error naming
    // the address and its cause, and calls back with null.
    // This one places the object at a world position, with the parent's world rotation (identity without one).
    void InstantiateSceneObjectAsync(std::string address, engine::Transform* parent, engine::Vector3 position,
                                     SceneObjectCallback onComplete = {});
    // This one keeps the template's local placement under the parent.
    void InstantiateSceneObjectAsync_Overload1(std::string address, engine::Transform* parent,
                                               SceneObjectCallback onComplete = {});
    // A plain engine copy of a preloaded template (by its name) at a local position under `parent`; null, with
    // an error logged, when no preloaded template has that name.
    engine::SceneObject* InstantiatePreloadSceneObject(std::string_view address, engine::Transform* parent,
                                                       engine::Vector3 position);

    // Catalogue instances go back through the catalogue; any other object is destroyed.
    void ReleaseInstance(engine::SceneObject* instance);
    void ReleaseSprite(const std::shared_ptr<engine::ui::Sprite>& sprite);

    std::map<std::string, std::shared_ptr<engine::ObjectTemplate>, std::less<>> preloadedTemplates;
    std::map<std::string, std::shared_ptr<engine::ui::SpriteAtlas>, std::less<>> preloadedSpriteAtlas;
    // Same keys as preloadedSpriteAtlas; an inner entry may hold null (the atlas has no such sprite).
    std::map<std::string, SpriteMap, std::less<>> cachedSprites;
    // The bulk loads whose content the maps above use: the maps are valid while these are held.
    std::vector<std::shared_ptr<engine::content::ContentOperation>> handles;

private:
    friend class SingletonBase<ResourceManager>;
    ResourceManager() = default;

    void RequestAtlas(const std::string& tag, const std::function<void(std::shared_ptr<engine::Asset>)>& reply);
    engine::Routine InternalPreloadSprite();
    engine::Routine InternalPreloadTemplate();
};

}  // namespace Managers
