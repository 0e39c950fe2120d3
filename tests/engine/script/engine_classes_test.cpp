// Engine classes in a running engine: what scripts hand to them lives no longer than the objects holding it.
#include <gtest/gtest.h>

#include "engine/core/core_classes.h"
#include "engine/core/engine.h"
#include "engine/core/scene_object.h"
#include "engine/script/script_runtime.h"
#include "engine/ui/button.h"
#include "engine/ui/ui_classes.h"

namespace {

using engine::script::ScriptRuntime;

class EngineClasses : public ::testing::Test {
protected:
    void SetUp() override {
        engine::RegisterCoreClasses();
        engine::ui::RegisterUiClasses();
        runtime.RegisterAllClasses();
    }

    engine::Engine engine;
    ScriptRuntime runtime;
};

TEST_F(EngineClasses, ClickListenersAreReleasedWithTheirButton) {
    auto* object = engine::SceneObject::Create("Ok");
    auto* button = object->AddComponent<engine::ui::Button>();
    runtime.SetGlobal("button", button);
    runtime.DoString(R"(
clicks = 0
-- The listener holds the button itself: the usual shape, and no cycle that keeps either alive.
button.onClick:AddListener(function() clicks = clicks + button.onClick.listenerCount end)
watch = setmetatable({}, {__mode = "v"})
watch.event = button.onClick
)");
    button->Press();
    EXPECT_EQ(runtime.GetGlobal("clicks").AsInt(), 1);
    runtime.Tick();

    engine::SceneObject::Destroy(object);
    engine.Step(0.02);
    EXPECT_EQ(runtime.Tick(), 1u) << "the script listener's reference is released";
    runtime.DoString("event = watch.event");
    EXPECT_TRUE(runtime.DoString("return Engine.IsNull(event)").at(0).AsBool());
    EXPECT_NE(runtime.DoString("local ok, e = pcall(function() event:Invoke() end) return e").at(0).AsString().find(
                  "destroyed Engine.ClickEvent"),
              std::string::npos);
}

TEST_F(EngineClasses, FindSkipsObjectsBeingDestroyedAndTimeFollowsTheFrame) {
    auto* doomed = engine::SceneObject::Create("Target");
    auto* kept = engine::SceneObject::Create("Holder");
    engine::SceneObject::Create("Target")->GetTransform().SetParent(&kept->GetTransform());
    engine::SceneObject::Destroy(doomed);
    EXPECT_TRUE(runtime.DoString("return Engine.SceneObject.Find('Target').transform.parent.sceneObject.name")
                    .at(0)
                    .AsString() == "Holder");

    engine.Step(0.25);
    engine.Step(0.25);
    auto times = runtime.DoString("return Engine.Time.frameCount, Engine.Time.deltaTime, Engine.Time.time");
    EXPECT_EQ(times.at(0).AsInt(), 2);
    EXPECT_NEAR(times.at(1).AsNumber(), 0.25, 1e-6);
    EXPECT_NEAR(times.at(2).AsNumber(), 0.5, 1e-6);
    runtime.DoString("Engine.Time.timeScale = 0");
    engine.Step(0.25);
    EXPECT_EQ(runtime.DoString("return Engine.Time.deltaTime").at(0).AsNumber(), 0.0);
    runtime.DoString("Engine.Time.timeScale = 1");
}

}  // namespace
