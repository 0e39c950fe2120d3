#pragma once
// Renderers draw their object in the world, seen through cameras, under the interface. A renderer has a
// shared material (content, shared with others) and, once anything asks for `material`, a material
// instance of its own: a copy of the shared one that only this renderer uses, so setting one input on it
// (a shadow's plane height, a tint) changes this object alone.
#include <cstdint>
#include <memory>

#include "engine/core/color.h"
#include "engine/core/component.h"
#include "engine/ui/material_asset.h"
#include "engine/ui/sprite.h"

namespace engine::render {

class Renderer : public Component {
public:
    static void Describe(ClassBuilder<Renderer>& c);
    const ClassDescription& Class() const override { return ClassOf<Renderer>(); }

    const std::shared_ptr<ui::MaterialAsset>& SharedMaterial() const { return sharedMaterial; }
    void SetSharedMaterial(std::shared_ptr<ui::MaterialAsset> m);
    // This renderer's instance, copied from the shared material on first use (an empty one without).
    const std::shared_ptr<ui::MaterialAsset>& Material() const;
    void SetMaterial(std::shared_ptr<ui::MaterialAsset> m) { _instance = std::move(m); }
    bool HasMaterialInstance() const { return _instance != nullptr; }
    // What a presenter draws with: the instance when there is one, else the shared material.
    const std::shared_ptr<ui::MaterialAsset>& DrawMaterial() const { return _instance ? _instance : sharedMaterial; }

    // Draw order among renderers: lower orders first; equal orders far to near from the camera.
    int32_t sortingOrder = 0;
    std::shared_ptr<ui::MaterialAsset> sharedMaterial;

private:
    mutable std::shared_ptr<ui::MaterialAsset> _instance;  // made on first read of `material`
};

// A sprite drawn in the world: its rectangle in world units (the sprite's size over its pixels per unit,
// scaled by the transform), around its pivot, in the object's xy plane.
class SpriteRenderer : public Renderer {
public:
    static void Describe(ClassBuilder<SpriteRenderer>& c);
    const ClassDescription& Class() const override { return ClassOf<SpriteRenderer>(); }

    std::shared_ptr<ui::Sprite> sprite;
    Color color = Color::white;
    bool flipX = false;
    bool flipY = false;

    // Active and enabled sprite renderers, in the order they were enabled.
    static const std::vector<SpriteRenderer*>& AllEnabled();

protected:
    void OnEnable() override;
    void OnDisable() override;
};

}  // namespace engine::render
