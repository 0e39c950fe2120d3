#pragma once
// The world's object and component bookkeeping, for engine/core's scene objects and scenes only: adopting
// a new object, queueing and running destruction, queueing start steps, registering ticks. Nothing outside
// engine/core includes this header.
#include <memory>

#include "engine/core/world.h"

namespace engine::detail {

struct WorldBookkeeping {
    static SceneObject* Adopt(std::unique_ptr<SceneObject> object) {
        return World::Instance().Adopt(std::move(object));
    }
    static void QueueDestroy(Object* target) { World::Instance().QueueDestroy(target); }
    static void DestroyNow(Object* target) { World::Instance().DestroyNow(target); }
    static void QueueStart(Component* component) { World::Instance().QueueStart(component); }
    static void RegisterTicks(Component* component) { World::Instance().RegisterTicks(component); }
    static void UnregisterTicks(Component* component) { World::Instance().UnregisterTicks(component); }
};

}  // namespace engine::detail
