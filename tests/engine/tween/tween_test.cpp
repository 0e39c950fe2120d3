// Tweens under the manual clock: values along the way, delays, loops, sequences, time scale, and the ways
// tweens end (complete, kill, kill by target, clear).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/tween/tweens.h"
#include "engine/ui/image.h"
#include "engine/ui/rect_transform.h"

using namespace engine;
using namespace engine::tween;

namespace {

// Runs tweens on plain floats and on interface objects by stepping the engine by hand, then checks
// values and callback order at chosen moments. The active tweens, the pool and the time scale are
// static and shared by the whole process, so this fixture clears the tweens before and after each
// test and puts the time scale back. Tests create a tween, set it up before the first step and
// then run the clock to a point where the expected value can be worked out.
class TweenTest : public ::testing::Test {
protected:
    TweenTest() { Tweens::Clear(true); }
    ~TweenTest() override {
        Tweens::Clear(true);
        Time::timeScale = 1.0f;
    }
    // The total is split evenly, so Run(0.25, 5) makes five steps of 0.05 seconds. More frames
    // give finer steps over the same time.
    void Run(double seconds, int frames = 10) {
        for (int i = 0; i < frames; ++i) engine.Step(seconds / frames);
    }
    // The tween reads and writes the variable by reference, so the variable must be alive whenever
    // the tween is stepped. The linear ease makes values proportional to the elapsed time.
    Tweener* Linear(float& value, float to, float duration) {
        Tweener* t = Tweens::ToFloat([&value] { return value; }, [&value](float v) { value = v; }, to, duration);
        t->SetEase(Ease::Linear);
        return t;
    }

    Engine engine;
};

TEST_F(TweenTest, ValuesFollowTheEaseAfterTheDelayAndCallbacksComeInOrder) {
    float v = 10;
    std::vector<std::string> log;
    Tweener* t = Linear(v, 20, 1.0f);
    t->SetDelay(0.5f)->OnStart([&] { log.push_back("start"); })->OnComplete([&] { log.push_back("complete"); });
    t->OnKill([&] { log.push_back("kill"); });
    Run(0.25, 5);
    EXPECT_EQ(v, 10);  // still in its delay
    v = 12;            // it starts from where the value is when the delay ends
    // One second has now passed, half of it delay, so the tween is halfway from 12 to 20, which is
    // 16. Had it kept the 10 it was created with, the value would be 15.
    Run(0.75, 15);
    EXPECT_NEAR(v, 16, 1e-3);
    Run(1.0);
    EXPECT_EQ(v, 20);
    EXPECT_EQ(log, (std::vector<std::string>{"start", "complete", "kill"}));
    EXPECT_EQ(Tweens::ActiveCount(), 0);

    // The standard eases keep their ends and shape in between.
    for (Ease e : {Ease::InQuad, Ease::OutQuad, Ease::InOutSine, Ease::OutBounce, Ease::OutBack, Ease::InOutExpo}) {
        // The ends are compared exactly, because a tween must land on its target and not merely
        // near it.
        EXPECT_EQ(Evaluate(e, 0.0f), 0.0f);
        EXPECT_EQ(Evaluate(e, 1.0f), 1.0f);
    }
    // At the middle InQuad gives 0.5² = 0.25 and OutQuad the mirrored 1 - 0.25 = 0.75. OutBack
    // goes beyond the target before it settles, hence a value above 1.
    EXPECT_NEAR(Evaluate(Ease::InQuad, 0.5f), 0.25f, 1e-6);
    EXPECT_NEAR(Evaluate(Ease::OutQuad, 0.5f), 0.75f, 1e-6);
    EXPECT_GT(Evaluate(Ease::OutBack, 0.8f), 1.0f);
}

TEST_F(TweenTest, LoopsRestartYoyoAndIncrement) {
    struct Case {
        LoopType type;
        float atOneAndAQuarter;
        float atEnd;
    };
    // After 1.25 seconds a quarter of the second loop is done. Restart is at 2.5 again, Yoyo is on
    // its way back at 10 - 2.5 = 7.5, and Incremental goes on from 10 to 12.5.
    const Case cases[] = {{LoopType::Restart, 2.5f, 10}, {LoopType::Yoyo, 7.5f, 0}, {LoopType::Incremental, 12.5f, 20}};
    for (const Case& c : cases) {
        float v = 0;
        int steps = 0;
        Linear(v, 10, 1.0f)->SetLoops(2, c.type)->OnStepComplete([&] { ++steps; });
        Run(1.25, 25);
        EXPECT_NEAR(v, c.atOneAndAQuarter, 1e-3);
        Run(2.0);
        EXPECT_NEAR(v, c.atEnd, 1e-3);
        // The step callback comes at the end of both loops, the last one included.
        EXPECT_EQ(steps, 2);
    }
}

TEST_F(TweenTest, ScaledTimeFollowsTheTimeScaleRealTimeDoesNot) {
    float scaled = 0, real = 0;
    Linear(scaled, 1, 1.0f);
    Linear(real, 1, 1.0f)->SetUpdate(true);
    Time::timeScale = 0.5f;
    // Half a second at a time scale of 0.5 is a quarter second of scaled time, while the tween set
    // to ignore the scale gets the full half.
    Run(0.5);
    EXPECT_NEAR(scaled, 0.25f, 1e-3);
    EXPECT_NEAR(real, 0.5f, 1e-3);
}

TEST_F(TweenTest, SequencePlacesTweensAndCallbacksOnOneTimeline) {
    float a = 0, b = 0, c = 0;
    std::vector<std::string> log;
    Sequence* s = Tweens::NewSequence();
    // a runs from 0 to 1 and b joins it from 0 to 0.5. The gap lasts until 1.5, where the first
    // callback sits, and c fills 1.5 to 2.5. The inserted callback goes at 0.25 and so fires
    // first, although it was added last.
    s->Append(Linear(a, 1, 1.0f))
        ->Join(Linear(b, 1, 0.5f))
        ->AppendInterval(0.5f)
        ->AppendCallback([&] { log.push_back("after gap"); })
        ->Append(Linear(c, 1, 1.0f))
        ->InsertCallback(0.25f, [&] { log.push_back("quarter"); });
    s->OnComplete([&] { log.push_back("done"); });
    EXPECT_FLOAT_EQ(s->Duration(), 2.5f);
    Run(0.5, 5);
    EXPECT_NEAR(a, 0.5f, 1e-3);
    EXPECT_NEAR(b, 1.0f, 1e-3);
    EXPECT_EQ(c, 0);
    // This brings the timeline to 2.0, halfway through c.
    Run(1.5, 15);
    EXPECT_NEAR(c, 0.5f, 1e-3);
    EXPECT_EQ(log, (std::vector<std::string>{"quarter", "after gap"}));
    Run(1.0);
    EXPECT_EQ(c, 1);
    EXPECT_EQ(log.back(), "done");
    EXPECT_THROW(s->Append(nullptr), ValueError);
}

TEST_F(TweenTest, KillByTargetWithOrWithoutCompletingAndClearEmptiesThePool) {
    auto& rect = ui::RectTransform::CreateObject("panel");
    auto& image = *rect.Owner().AddComponent<ui::Image>();
    int completed = 0;
    Tweens::AnchorPos(&rect, {100, 0}, 1.0f)->OnComplete([&] { ++completed; });
    Tweens::Fade(&image, 0.0f, 2.0f)->OnComplete([&] { ++completed; });
    Sequence* s = Tweens::NewSequence();
    s->Append(Tweens::ScaleX(&rect, 0.0f, 1.0f));
    Run(0.5);
    EXPECT_TRUE(Tweens::IsTweening(&rect));
    EXPECT_TRUE(Tweens::IsTweening(&image));
    EXPECT_EQ(Tweens::Kill(&rect), 2);  // the move and the sequence holding the scale
    // Killing without completing must not run the completion callbacks.
    EXPECT_EQ(completed, 0);
    EXPECT_TRUE(Tweens::IsTweening(&image)) << Tweens::ActiveCount();
    const float stoppedAt = rect.AnchoredPosition().x;
    Run(0.5);
    EXPECT_EQ(rect.AnchoredPosition().x, stoppedAt);
    // Completing on the way out puts the alpha at its target and runs the callback, so the count
    // rises to 1.
    EXPECT_EQ(Tweens::Kill(&image, true), 1);
    EXPECT_EQ(image.color.a, 0.0f);
    EXPECT_EQ(completed, 1);

    // A target that dies takes its tweens with it, untouched.
    Tweens::AnchorPos(&rect, {0, 0}, 1.0f);
    SceneObject::DestroyImmediate(&rect.Owner());
    // One frame is stepped after the destruction, and the tween must be gone by the end of it.
    Run(0.1, 1);
    EXPECT_EQ(Tweens::ActiveCount(), 0);

    // Recyclable tweens go to the pool when they end; clearing empties it.
    float v = 0;
    Linear(v, 1, 0.1f)->SetRecyclable(true);
    Run(0.2, 2);
    EXPECT_EQ(Tweens::PooledCount(), 1);
    Tweens::ClearCachedTweens();
    EXPECT_EQ(Tweens::PooledCount(), 0);
}

TEST_F(TweenTest, SnappingRoundsAndCompleteJumpsToTheEnd) {
    auto& rect = ui::RectTransform::CreateObject("panel");
    Tweens::AnchorPos(&rect, {10, 0}, 1.0f)->SetEase(Ease::Linear);
    Tweener* snapped = Tweens::AnchorPosY(&rect, 10, 1.0f);
    snapped->SetSnapping(true);
    snapped->SetEase(Ease::Linear);
    engine.Step(0.33);
    // Linear progress of 0.33 towards 10 is 3.3, which snapping rounds to 3.
    EXPECT_EQ(rect.AnchoredPosition().y, 3.0f);
    EXPECT_EQ(Tweens::CompleteAll(), 2);
    // Both tweens bear on y: the first has it at 0 in its target, the second asks for 10. The
    // expected result has the second one's value.
    EXPECT_EQ(rect.AnchoredPosition(), (Vector2{10, 10}));
    EXPECT_EQ(Tweens::ActiveCount(), 0);
}

}  // namespace
