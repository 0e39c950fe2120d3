#pragma once
// A camera: looks along its object's forward (+z) with +y up, through an orthographic or a perspective
// projection, onto a viewport of the screen (fractions 0..1 of the screen, origin at the bottom-left).
// Screen points are pixels from the bottom-left of the screen; their z is the distance in front of the
// camera along its forward. Cameras draw in order of depth, lowest first; the main camera is the first
// active and enabled camera tagged "MainCamera" (the interface camera is tagged "UICamera").
#include <cstdint>
#include <vector>

#include "engine/core/color.h"
#include "engine/core/component.h"
#include "engine/core/math.h"

namespace engine::render {

class Camera : public Component {
public:
    static void Describe(ClassBuilder<Camera>& c);
    const ClassDescription& Class() const override { return ClassOf<Camera>(); }

    // The main camera, or null.
    static Camera* Main();
    // Active and enabled cameras, by depth (equal depths in the order they were enabled).
    static std::vector<Camera*> AllCameras();

    bool orthographic = false;
    float orthographicSize = 5.0f;  // half the viewport's height in world units
    float fieldOfView = 60.0f;      // vertical, in degrees
    float nearClipPlane = 0.3f;
    float farClipPlane = 1000.0f;
    float depth = 0.0f;
    int32_t cullingMask = -1;  // layers drawn
    Color backgroundColor{0.19f, 0.3f, 0.47f, 1.0f};
    Vector2 viewportOrigin = Vector2::zero;
    Vector2 viewportSize = Vector2::one;

    // The viewport in pixels, and its width over height.
    Rect PixelRect() const;
    float Aspect() const;

    Vector3 WorldToScreenPoint(Vector3 world) const;
    Vector3 ScreenToWorldPoint(Vector3 screen) const;
    Vector3 WorldToViewportPoint(Vector3 world) const;
    Vector3 ViewportToWorldPoint(Vector3 viewport) const;
    // The ray from the near plane through a screen point (its z is ignored).
    Ray ScreenPointToRay(Vector3 screen) const;
    Ray ViewportPointToRay(Vector3 viewport) const;
    // Whether a world point lies in front of the camera within its viewport and clip planes.
    bool Sees(Vector3 world) const;

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    Vector3 ToLocal(Vector3 world) const;
    // Viewport (0..1) and distance to a local point in camera space.
    Vector3 ViewportToLocal(Vector3 viewport) const;
    Vector2 HalfExtentsAt(float distance) const;
    uint64_t _enabledOrder = 0;
};

}  // namespace engine::render
