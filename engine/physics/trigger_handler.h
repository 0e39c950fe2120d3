#pragma once
// What a component implements to hear about trigger contacts on its scene object. Each fixed step, after
// the colliders have moved, a pair of colliders of which at least one is a trigger starts or stops
// overlapping: both objects' active and enabled handlers are told, each with the other collider.
namespace engine::physics {

class Collider;

class TriggerHandler {
public:
    virtual ~TriggerHandler() = default;
    virtual void OnTriggerEnter(Collider* other) = 0;
    // `other` is null when that collider was destroyed before the contact could be reported as over.
    virtual void OnTriggerExit(Collider* other) = 0;
};

}  // namespace engine::physics
