/*
 * Asks for each class's description once, since ClassOf is what brings a description into being.
 */
#include "engine/render/world/render_world_classes.h"

#include "engine/render/world/camera.h"
#include "engine/render/world/renderer.h"
#include "engine/render/world/world_pointer.h"

namespace engine::render {

void RegisterRenderWorldClasses() {
    ClassOf<Camera>();
    ClassOf<Renderer>();
    ClassOf<SpriteRenderer>();
    ClassOf<WorldPointer>();
}

}  // namespace engine::render
