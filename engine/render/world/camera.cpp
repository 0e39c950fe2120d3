/*
 * Maps points between world, viewport and screen space, and keeps the list of enabled cameras. The
 * conversions meet in camera-local space: ToLocal undoes the transform, and HalfExtentsAt gives
 * half the size of the view at a distance, which turns local offsets into viewport fractions and
 * back. The screen versions add PixelRect on top, computed afresh on each call from the current
 * screen size, so a resize takes effect at once. The z of a converted point stays its distance
 * along forward, which lets a round trip return to the starting point.
 */
#include "engine/render/world/camera.h"

#include <algorithm>
#include <cmath>

#include "engine/core/math.h"
#include "engine/core/scene_object.h"
#include "engine/core/transform.h"
#include "engine/ui/canvas.h"

namespace engine::render {

namespace {
// Non-owning pointers, in the order of enabling: a camera is listed from OnEnable until OnDisable.
// The function-local static is built on first use, so it doesn't depend on initialization order
// between source files.
std::vector<Camera*>& EnabledCameras() {
    static std::vector<Camera*> cameras;
    return cameras;
}
uint64_t g_enableCounter = 0;
}  // namespace

void Camera::Describe(ClassBuilder<Camera>& c) {
    c.Name("Camera")
        .Namespace("Engine")
        .Base<Component>()
        .Field("orthographic", &Camera::orthographic)
        .Field("orthographicSize", &Camera::orthographicSize)
        .Field("fieldOfView", &Camera::fieldOfView)
        .Field("nearClipPlane", &Camera::nearClipPlane)
        .Field("farClipPlane", &Camera::farClipPlane)
        .Field("depth", &Camera::depth)
        .Field("cullingMask", &Camera::cullingMask)
        .Field("backgroundColor", &Camera::backgroundColor)
        .Field("viewportOrigin", &Camera::viewportOrigin)
        .Field("viewportSize", &Camera::viewportSize)
        .Property("aspect", &Camera::Aspect)
        .StaticProperty("main", &Camera::Main)
        .StaticProperty("allCameras", &Camera::AllCameras)
        .Method("WorldToScreenPoint", &Camera::WorldToScreenPoint)
        .Method("ScreenToWorldPoint", &Camera::ScreenToWorldPoint)
        .Method("WorldToViewportPoint", &Camera::WorldToViewportPoint)
        .Method("ViewportToWorldPoint", &Camera::ViewportToWorldPoint)
        .Method("ScreenPointToRay", &Camera::ScreenPointToRay)
        .Method("ViewportPointToRay", &Camera::ViewportPointToRay);
}

void Camera::OnEnable() {
    // Enabling again takes a new, higher number, so a camera switched off and on moves behind
    // others of equal depth.
    _enabledOrder = ++g_enableCounter;
    EnabledCameras().push_back(this);
}
void Camera::OnDisable() {
    std::erase(EnabledCameras(), this);
}

Camera* Camera::Main() {
    // The search follows depth order, so of two tagged cameras the one with the lower depth wins.
    for (Camera* c : AllCameras())
        if (c->Owner().CompareTag("MainCamera")) return c;
    return nullptr;
}

std::vector<Camera*> Camera::AllCameras() {
    // Sorting a copy leaves the shared list alone, and a caller can loop over the result while
    // cameras are enabled or disabled.
    std::vector<Camera*> out = EnabledCameras();
    std::stable_sort(out.begin(), out.end(), [](const Camera* a, const Camera* b) {
        return a->depth != b->depth ? a->depth < b->depth : a->_enabledOrder < b->_enabledOrder;
    });
    return out;
}

Rect Camera::PixelRect() const {
    const Vector2 screen = ui::Canvas::ScreenSize();
    // On a 1920x1080 screen, origin (0.5, 0) and size (0.5, 1) give the right half: x 960, y 0,
    // width 960, height 1080.
    return {viewportOrigin.x * screen.x, viewportOrigin.y * screen.y, viewportSize.x * screen.x,
            viewportSize.y * screen.y};
}

float Camera::Aspect() const {
    const Rect r = PixelRect();
    return r.height > 0 ? r.width / r.height : 1.0f;
}

Vector3 Camera::ToLocal(Vector3 world) const {
    const Transform& t = GetTransform();
    // Position comes off before the rotation is undone, the reverse of ViewportToWorldPoint. The
    // object's scale takes no part, so scaling a camera does not zoom it.
    return Quaternion::Inverse(t.Rotation()) * (world - t.Position());
}

Vector2 Camera::HalfExtentsAt(float distance) const {
    // Orthographic extents ignore the distance. In perspective they grow with it: 60 degrees at
    // distance 10 gives 10 * tan(30°), about 5.77.
    const float halfHeight = orthographic ? orthographicSize : distance * std::tan(fieldOfView * 0.5f * math::kDeg2Rad);
    return {halfHeight * Aspect(), halfHeight};
}

Vector3 Camera::WorldToViewportPoint(Vector3 world) const {
    const Vector3 local = ToLocal(world);
    const Vector2 half = HalfExtentsAt(local.z);
    // In perspective the extents shrink to zero at the camera's own plane, so the centre stands in
    // for a division by zero.
    if (half.x == 0 || half.y == 0) return {0.5f, 0.5f, local.z};
    // With half.x = 10, a local x of 5 gives 0.5 + 0.5 * 5 / 10 = 0.75; ViewportToLocal turns 0.75
    // back into 5.
    return {0.5f + 0.5f * local.x / half.x, 0.5f + 0.5f * local.y / half.y, local.z};
}

Vector3 Camera::ViewportToLocal(Vector3 viewport) const {
    const Vector2 half = HalfExtentsAt(viewport.z);
    return {(viewport.x * 2 - 1) * half.x, (viewport.y * 2 - 1) * half.y, viewport.z};
}

Vector3 Camera::ViewportToWorldPoint(Vector3 viewport) const {
    const Transform& t = GetTransform();
    return t.Position() + t.Rotation() * ViewportToLocal(viewport);
}

Vector3 Camera::WorldToScreenPoint(Vector3 world) const {
    const Vector3 v = WorldToViewportPoint(world);
    const Rect r = PixelRect();
    return {r.x + v.x * r.width, r.y + v.y * r.height, v.z};
}

Vector3 Camera::ScreenToWorldPoint(Vector3 screen) const {
    const Rect r = PixelRect();
    // A viewport without area has no fractions to divide out, so the camera's position is
    // returned.
    if (r.width <= 0 || r.height <= 0) return GetTransform().Position();
    return ViewportToWorldPoint({(screen.x - r.x) / r.width, (screen.y - r.y) / r.height, screen.z});
}

Ray Camera::ViewportPointToRay(Vector3 viewport) const {
    const Transform& t = GetTransform();
    const Vector3 start = ViewportToWorldPoint({viewport.x, viewport.y, nearClipPlane});
    if (orthographic) return Ray(start, t.Rotation() * Vector3::forward);
    // Perspective rays fan out from the camera's position through the near-plane point, so the
    // direction needs a near plane at a non-zero distance. Orthographic rays all run parallel to
    // forward.
    return Ray(start, start - t.Position());
}

Ray Camera::ScreenPointToRay(Vector3 screen) const {
    const Rect r = PixelRect();
    if (r.width <= 0 || r.height <= 0)
        return Ray(GetTransform().Position(), GetTransform().Rotation() * Vector3::forward);
    return ViewportPointToRay({(screen.x - r.x) / r.width, (screen.y - r.y) / r.height, 0});
}

bool Camera::Sees(Vector3 world) const {
    const Vector3 v = WorldToViewportPoint(world);
    return v.z >= nearClipPlane && v.z <= farClipPlane && v.x >= 0 && v.x <= 1 && v.y >= 0 && v.y <= 1;
}

}  // namespace engine::render
