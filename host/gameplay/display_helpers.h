#pragma once
// Small components that object templates carry: a planar shadow's plane height, a steady spin, a
// per-platform visibility switch and a canvas scale fitter.
#include <string>

#include "engine/core/component.h"

// At its start step, gives its renderer's material instance the float "planeHeight".
class PlanarShadow : public engine::Component {
public:
    static void Describe(engine::ClassBuilder<PlanarShadow>& c);
    const engine::ClassDescription& Class() const override { return engine::ClassOf<PlanarShadow>(); }
    float planeHeight = 0.0f;

protected:
    void OnStart() override;
};

// Spins its transform about its own forward (local z) axis. `angle` is degrees per frame at the game's
// 30 frames per second; the spin goes by time, so it keeps its speed (24 degrees a second by default) at
// any frame rate.
class AutoRotation : public engine::Component {
public:
    static constexpr float kReferenceFrameRate = 30.0f;
    AutoRotation() { EnableTicks(engine::kFrameTick); }
    static void Describe(engine::ClassBuilder<AutoRotation>& c);
    const engine::ClassDescription& Class() const override { return engine::ClassOf<AutoRotation>(); }
    float angle = 0.8f;

protected:
    void Tick() override;
};

// At its creation step, shows its object on the listed platforms and hides it elsewhere. `platforms` names
// them separated by commas ("Android, IPhonePlayer"), as the application reports its platform; an empty
// list hides the object everywhere.
class PlatformDependentDisplay : public engine::Component {
public:
    static void Describe(engine::ClassBuilder<PlatformDependentDisplay>& c);
    const engine::ClassDescription& Class() const override { return engine::ClassOf<PlatformDependentDisplay>(); }
    std::string platforms;
    bool Shows(const std::string& platform) const;

protected:
    void OnCreate() override;
};

// At its creation step, makes the canvas of its object match height when the screen is wider than the
// canvas's reference resolution (relative to its height), and width otherwise, equality included.
class CanvasScalerHelper : public engine::Component {
public:
    static void Describe(engine::ClassBuilder<CanvasScalerHelper>& c);
    const engine::ClassDescription& Class() const override { return engine::ClassOf<CanvasScalerHelper>(); }

protected:
    void OnCreate() override;
};
