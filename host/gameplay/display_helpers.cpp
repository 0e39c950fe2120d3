/*
 * Four independent components that adjust the object they sit on. Three act once, in their
 * creation or start step, and AutoRotation works on each frame tick. The Describe functions
 * publish the class names and the fields that can be set as data, so a field must have its value
 * before the step that reads it.
 */
#include "host/gameplay/display_helpers.h"

#include "engine/core/application.h"
#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/core/transform.h"
#include "engine/render/world/renderer.h"
#include "engine/ui/canvas.h"

void PlanarShadow::Describe(engine::ClassBuilder<PlanarShadow>& c) {
    c.Name("PlanarShadow").Namespace("").Base<engine::Component>().Field("planeHeight", &PlanarShadow::planeHeight);
}

// Without a renderer on the object this does nothing. The value is passed once, so a later change
// of `planeHeight` does not reach the material.
void PlanarShadow::OnStart() {
    if (auto* renderer = GetComponent<engine::render::Renderer>())
        renderer->Material()->SetFloat("planeHeight", planeHeight);
}

void AutoRotation::Describe(engine::ClassBuilder<AutoRotation>& c) {
    c.Name("AutoRotation").Namespace("").Base<engine::Component>().Field("angle", &AutoRotation::angle);
}

void AutoRotation::Tick() {
    engine::Transform& t = GetTransform();
    // With angle 0.8 a tick of 1/60 second turns 0.8 * 30 / 60 = 0.4 degrees, which adds up to 24
    // a second.
    const float degrees = angle * kReferenceFrameRate * engine::Time::deltaTime;
    // Multiplying on the right applies the turn in the object's own frame; on the left it would
    // turn about the parent's axis.
    t.SetLocalRotation(t.LocalRotation() * engine::Quaternion::AngleAxis(degrees, engine::Vector3::forward));
}

void PlatformDependentDisplay::Describe(engine::ClassBuilder<PlatformDependentDisplay>& c) {
    c.Name("PlatformDependentDisplay")
        .Namespace("")
        .Base<engine::Component>()
        .Field("platforms", &PlatformDependentDisplay::platforms);
}

// Splits at commas, trims spaces and compares exactly, case included. For "Android, IPhonePlayer"
// (21 characters) the pieces are 0 to 7 and 8 to 21; then start becomes 22 and the loop ends.
bool PlatformDependentDisplay::Shows(const std::string& platform) const {
    size_t start = 0;
    while (start <= platforms.size()) {
        size_t end = platforms.find(',', start);
        if (end == std::string::npos) end = platforms.size();
        std::string_view name(platforms.data() + start, end - start);
        while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
        while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
        // Empty pieces, from an empty list or a doubled comma, match nothing, not even an empty
        // platform name.
        if (!name.empty() && name == platform) return true;
        start = end + 1;
    }
    return false;
}

void PlatformDependentDisplay::OnCreate() {
    Owner().SetActive(Shows(engine::Application::platform));
}

void CanvasScalerHelper::Describe(engine::ClassBuilder<CanvasScalerHelper>& c) {
    c.Name("CanvasScalerHelper").Namespace("").Base<engine::Component>();
}

void CanvasScalerHelper::OnCreate() {
    auto* canvas = GetComponent<engine::ui::Canvas>();
    if (!canvas) {
        engine::Log::Warning("CanvasScalerHelper on '" + Owner().Name() + "' has no canvas to fit");
        return;
    }
    const engine::Vector2 screen = engine::ui::Canvas::ScreenSize();
    const engine::Vector2 reference = canvas->ReferenceResolution();
    // Example: a 2400 x 1080 screen against a 1920 x 1080 reference compares 1.25 with 1 and
    // matches height (1).
    canvas->SetMatchWidthOrHeight(screen.x / reference.x > screen.y / reference.y ? 1.0f : 0.0f);
}
