/*
 * Tracks the enabled sprite renderers and builds material instances on demand. Material() stores
 * its copy in _instance, which DrawMaterial then prefers to the shared material, so merely reading
 * the property changes which material is drawn.
 */
#include "engine/render/world/renderer.h"

#include <algorithm>

#include "engine/core/scene_object.h"

namespace engine::render {

namespace {
std::vector<SpriteRenderer*>& EnabledSprites() {
    static std::vector<SpriteRenderer*> list;
    return list;
}
}  // namespace

void Renderer::Describe(ClassBuilder<Renderer>& c) {
    c.Name("Renderer")
        .Namespace("Engine")
        .Base<Component>()
        .Field("sortingOrder", &Renderer::sortingOrder)
        .Field("sharedMaterial", &Renderer::sharedMaterial)
        .Property("material", &Renderer::Material, &Renderer::SetMaterial);
}

// An instance that already exists is left as it is and goes on being drawn; the new shared
// material shows only while there is no instance.
void Renderer::SetSharedMaterial(std::shared_ptr<ui::MaterialAsset> m) {
    sharedMaterial = std::move(m);
}

const std::shared_ptr<ui::MaterialAsset>& Renderer::Material() const {
    if (!_instance) {
        if (sharedMaterial) {
            _instance =
                std::make_shared<ui::MaterialAsset>(sharedMaterial->Name() + " (Instance)", sharedMaterial->Shader());
            // Inputs are copied one by one, so a float or colour set later on the shared material
            // does not reach this instance.
            for (const auto& [input, value] : sharedMaterial->Floats()) _instance->SetFloat(input, value);
            for (const auto& [input, value] : sharedMaterial->Colors()) _instance->SetColor(input, value);
        } else {
            _instance = std::make_shared<ui::MaterialAsset>(Owner().Name() + " (Instance)");
        }
    }
    return _instance;
}

void SpriteRenderer::Describe(ClassBuilder<SpriteRenderer>& c) {
    c.Name("SpriteRenderer")
        .Namespace("Engine")
        .Base<Renderer>()
        .Field("sprite", &SpriteRenderer::sprite)
        .Field("color", &SpriteRenderer::color)
        .Field("flipX", &SpriteRenderer::flipX)
        .Field("flipY", &SpriteRenderer::flipY);
}

// This is the live list, not a copy: enabling or disabling a sprite renderer during a loop over it
// invalidates the iteration.
const std::vector<SpriteRenderer*>& SpriteRenderer::AllEnabled() {
    return EnabledSprites();
}
void SpriteRenderer::OnEnable() {
    EnabledSprites().push_back(this);
}
void SpriteRenderer::OnDisable() {
    // Erasing keeps the order of the rest, which VisibleSprites uses as its last tie-break.
    std::erase(EnabledSprites(), this);
}

}  // namespace engine::render
