/*
 * Calls ClassOf for each core class and drops the result, since only the description it sets up is
 * wanted; a further core class needs its own line here.
 */
#include "engine/core/core_classes.h"

#include "engine/core/application.h"
#include "engine/core/debug_log.h"
#include "engine/core/math_util.h"
#include "engine/core/scene_loading.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/core/transform.h"

namespace engine {

void RegisterCoreClasses() {
    ClassOf<Component>();
    ClassOf<Transform>();
    ClassOf<SceneObject>();
    ClassOf<Time>();
    ClassOf<Application>();
    ClassOf<DebugLog>();
    ClassOf<MathUtil>();
    ClassOf<SceneLoading>();
}

}  // namespace engine
