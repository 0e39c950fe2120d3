#pragma once
// Virtual cameras: placements a real camera can take. Each has a priority, an optional object to follow
// (its follow-offset stage puts the camera at that object plus `followOffset`, in world space) and an
// optional object to look at (its aim-composer stage turns the camera so that object shows at
// (`screenX`, `screenY`), fractions of the screen from the bottom-left). A stage the camera lacks leaves
// that part of its own transform in charge.
// The CameraBrain on a real camera follows the live virtual camera: the active one of highest priority
// (the most recently enabled among equals), and blends to a new live one over `blendTime` seconds.
#include <cstdint>
#include <optional>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/core/transform.h"

namespace engine::timeline {

class VirtualCamera : public Component {
public:
    static void Describe(ClassBuilder<VirtualCamera>& c);
    const ClassDescription& Class() const override { return ClassOf<VirtualCamera>(); }

    int32_t priority = 10;
    ObjectRef<Transform> follow;
    ObjectRef<Transform> lookAt;
    bool hasTransposer = true;
    Vector3 followOffset{0, 0, -10};
    bool hasComposer = true;
    float screenX = 0.5f;
    float screenY = 0.5f;
    float fieldOfView = 60.0f;

    // Where a camera of this aspect should be and how it should face.
    Vector3 DesiredPosition() const;
    Quaternion DesiredRotation(float aspect) const;

    // The live virtual camera, or null.
    static VirtualCamera* Live();

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    uint64_t _enabledOrder = 0;
};

class CameraBrain : public Component {
public:
    CameraBrain();
    static void Describe(ClassBuilder<CameraBrain>& c);
    const ClassDescription& Class() const override { return ClassOf<CameraBrain>(); }

    float blendTime = 1.0f;
    VirtualCamera* ActiveCamera() const { return _live.Get(); }
    bool IsBlending() const { return _blendLeft > 0; }

protected:
    void LateTick() override;

private:
    ObjectRef<VirtualCamera> _live;
    Vector3 _fromPosition;
    Quaternion _fromRotation;
    float _fromFov = 60;
    float _blendLeft = 0;
};

}  // namespace engine::timeline
