#pragma once
// Shared set-up for interface tests: an engine, a portrait screen and helpers to lay rectangles out in
// screen pixels on a canvas whose units are pixels.
#include <gtest/gtest.h>

#include "engine/core/engine.h"
#include "engine/core/scene_object.h"
#include "engine/ui/canvas.h"
#include "engine/ui/rect_transform.h"

namespace engine::ui::testing {

inline void ExpectNear(Vector3 actual, Vector2 expected, const char* what = "") {
    EXPECT_NEAR(actual.x, expected.x, 1e-3) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-3) << what;
}
inline void ExpectNear(Vector2 actual, Vector2 expected, const char* what = "") {
    EXPECT_NEAR(actual.x, expected.x, 1e-3) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-3) << what;
}

class UiTest : public ::testing::Test {
protected:
    UiTest() { Canvas::SetScreenSize({1080, 1920}); }
    ~UiTest() override { Canvas::SetScreenSize({1080, 1920}); }

    Canvas& MakeCanvas(const char* name = "Canvas") {
        RectTransform& rect = RectTransform::CreateObject(name);
        return *rect.Owner().AddComponent<Canvas>();
    }
    // A rectangle anchored at its parent's bottom-left corner with its pivot there too, so that under a
    // canvas of pixel units (x, y, w, h) are screen pixels.
    static RectTransform& MakeRect(const char* name, Transform& parent, float x, float y, float w, float h) {
        RectTransform& rect = RectTransform::CreateObject(name, &parent);
        rect.SetAnchorMin({0, 0});
        rect.SetAnchorMax({0, 0});
        rect.SetPivot({0, 0});
        rect.SetSizeDelta({w, h});
        rect.SetAnchoredPosition({x, y});
        return rect;
    }

    Engine engine;
};

}  // namespace engine::ui::testing
