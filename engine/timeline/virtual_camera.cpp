/*
 * Keeps a list of the enabled virtual cameras, picks the live one and moves a real camera to it.
 * In each late tick the brain asks Live for the winner, computes that camera's desired pose and
 * field of view, blends if the winner has changed, and writes the result to its own transform and
 * camera.
 */
#include "engine/timeline/virtual_camera.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/render/world/camera.h"

namespace engine::timeline {

namespace {
// Holds plain pointers without ownership; OnDisable must take a camera out before it goes away.
std::vector<VirtualCamera*>& Cameras() {
    static std::vector<VirtualCamera*> list;
    return list;
}
uint64_t g_enabled = 0;
}  // namespace

void VirtualCamera::Describe(ClassBuilder<VirtualCamera>& c) {
    c.Name("VirtualCamera")
        .Namespace("Engine")
        .Base<Component>()
        .Field("priority", &VirtualCamera::priority)
        .Field("follow", &VirtualCamera::follow)
        .Field("lookAt", &VirtualCamera::lookAt)
        .Field("hasTransposer", &VirtualCamera::hasTransposer)
        .Field("followOffset", &VirtualCamera::followOffset)
        .Field("hasComposer", &VirtualCamera::hasComposer)
        .Field("screenX", &VirtualCamera::screenX)
        .Field("screenY", &VirtualCamera::screenY)
        .Field("fieldOfView", &VirtualCamera::fieldOfView)
        .StaticProperty("live", &VirtualCamera::Live);
}

void VirtualCamera::OnEnable() {
    // The counter only grows, so enabling a camera again makes it the newest among equals.
    _enabledOrder = ++g_enabled;
    Cameras().push_back(this);
}
void VirtualCamera::OnDisable() {
    std::erase(Cameras(), this);
}

VirtualCamera* VirtualCamera::Live() {
    VirtualCamera* best = nullptr;
    // Priorities 10, 10 and 5, enabled in that order, give the second camera.
    for (VirtualCamera* c : Cameras())
        if (!best || c->priority > best->priority ||
            (c->priority == best->priority && c->_enabledOrder > best->_enabledOrder))
            best = c;
    return best;
}

Vector3 VirtualCamera::DesiredPosition() const {
    if (hasTransposer)
        if (const Transform* f = follow.Get()) return f->Position() + followOffset;
    return GetTransform().Position();
}

Quaternion VirtualCamera::DesiredRotation(float aspect) const {
    const Transform* target = hasComposer ? lookAt.Get() : nullptr;
    if (!target) return GetTransform().Rotation();
    const Vector3 to = target->Position() - DesiredPosition();
    // A target closer than about a millionth of a unit gives no usable direction, so the camera's
    // own rotation stands.
    if (to.sqrMagnitude() < 1e-12f) return GetTransform().Rotation();
    const Quaternion look = Quaternion::LookRotation(to);
    // Turn away from the target so that it shows at the composer's screen point rather than the centre.
    const float tanHalf = std::tan(fieldOfView * 0.5f * math::kDeg2Rad);
    // The field of view is vertical, so only the horizontal angle takes the aspect. With screenX
    // 0.75, 60 degrees and aspect 1, yaw is atan(0.5 * 0.577), about 16.1 degrees; 0.5 gives 0.
    const float yaw = std::atan((2 * screenX - 1) * tanHalf * aspect) / math::kDeg2Rad;
    const float pitch = std::atan((2 * screenY - 1) * tanHalf) / math::kDeg2Rad;
    return look * Quaternion::Euler(pitch, -yaw, 0);
}

CameraBrain::CameraBrain() {
    EnableTicks(kLateTick);
}

void CameraBrain::Describe(ClassBuilder<CameraBrain>& c) {
    c.Name("CameraBrain")
        .Namespace("Engine")
        .Base<Component>()
        .Field("blendTime", &CameraBrain::blendTime)
        .Property("ActiveVirtualCamera", &CameraBrain::ActiveCamera)
        .Property("IsBlending", &CameraBrain::IsBlending);
}

void CameraBrain::LateTick() {
    VirtualCamera* live = VirtualCamera::Live();
    if (!live) return;
    Transform& t = GetTransform();
    auto* camera = GetComponent<render::Camera>();
    const float aspect = camera ? camera->Aspect() : 1.0f;
    if (live != _live.Get()) {
        // The first camera is taken at once; a change of camera blends from where the camera is.
        _blendLeft = _live ? blendTime : 0;
        _live = live;
        // Taken from the real camera's present pose, so a change in mid-blend goes on from the
        // in-between view without a jump.
        _fromPosition = t.Position();
        _fromRotation = t.Rotation();
        _fromFov = camera ? camera->fieldOfView : live->fieldOfView;
    }
    Vector3 position = live->DesiredPosition();
    Quaternion rotation = live->DesiredRotation(aspect);
    float fov = live->fieldOfView;
    if (_blendLeft > 0) {
        _blendLeft = std::max(0.0f, _blendLeft - engine::Time::deltaTime);
        // The live pose is recomputed each tick, so the blend tracks a moving target. With
        // blendTime 1 and 0.75 left, x is 0.25 and eased about 0.156. The test avoids dividing by
        // a blendTime set to 0 during a blend.
        const float x = blendTime > 0 ? 1 - _blendLeft / blendTime : 1;
        const float eased = x * x * (3 - 2 * x);
        position = Vector3::Lerp(_fromPosition, position, eased);
        rotation = Quaternion::Slerp(_fromRotation, rotation, eased);
        fov = _fromFov + (fov - _fromFov) * eased;
    }
    t.SetPosition(position);
    t.SetRotation(rotation);
    if (camera && !camera->orthographic) camera->fieldOfView = fov;
}

}  // namespace engine::timeline
