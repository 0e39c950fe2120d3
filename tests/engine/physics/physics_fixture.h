#pragma once
// An engine with a clean world, and colliders made in one line.
#include <gtest/gtest.h>

#include "engine/core/engine.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics.h"
#include "engine/physics/physics_world.h"

namespace engine::physics::testing {

class PhysicsTest : public ::testing::Test {
protected:
    PhysicsTest() { RegisterPhysicsClasses(); }
    ~PhysicsTest() override { World::Instance().Reset(); }

    template <class C = BoxCollider>
    C& Make(const char* name, Vector3 position, bool trigger = false, int32_t layer = 0) {
        SceneObject* o = SceneObject::Create(name);
        o->SetLayer(layer);
        o->GetTransform().SetPosition(position);
        C* c = o->AddComponent<C>();
        c->SetIsTrigger(trigger);
        return *c;
    }
    static PhysicsWorld& World() { return PhysicsWorld::Instance(); }
    // One frame holding exactly one fixed step.
    void FixedStep() { engine.Step(Time::fixedDeltaTime); }

    Engine engine;
};

}  // namespace engine::physics::testing
