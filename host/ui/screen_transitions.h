#pragma once
// How a screen root is shown and hidden: Animate(target, callWhenFinished) animates the root and then calls
// the callback, which hides or releases the screen. Every kind calls its callback exactly once per run,
// also when a later run (or anything else) kills the run's tweens first, and leaves the root reset (scale
// 1, its former position, alpha 1) so it can be shown again.
//   ScaleScreenTransition  out: scale to 0; in: widen over xYSplit of the duration, then grow in height over
//                          the rest (the split is clamped to 0 … 1, so neither phase is negative)
//   SlideScreenTransition  slides from or to an edge, by the root's own size
//   SimpleFadeTransition   fades the root's canvas group over fadeDuration (game time)
// The scale and slide tweens ignore the game's time scale; their optional fade follows it.
#include <functional>
#include <memory>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/core/routine.h"
#include "engine/tween/ease.h"

namespace engine {
class Transform;
}
namespace engine::ui {
class CanvasGroup;
}
namespace engine::tween {
class AnimationClip;
}

namespace UI::Components {

class UITransitionBase : public engine::Component {
public:
    static void Describe(engine::ClassBuilder<UITransitionBase>& c);
    const engine::ClassDescription& Class() const override { return engine::ClassOf<UITransitionBase>(); }

    virtual void Animate(engine::Transform* target, std::function<void()> callWhenFinished) = 0;

protected:
    // A callback that runs at most once, however many of its copies are called.
    static std::function<void()> Once(std::function<void()> f);
    // The target's canvas group, added when it has none.
    static engine::ui::CanvasGroup* GroupOf(engine::Transform& target);
    // Fades the group to 0 (out) or 1 (in) over seconds, on game time.
    static void Fade(engine::ui::CanvasGroup* group, bool out, float seconds);
};

class AnimationScreenTransition : public UITransitionBase {
public:
    static void Describe(engine::ClassBuilder<AnimationScreenTransition>& c);
    const engine::ClassDescription& Class() const override { return engine::ClassOf<AnimationScreenTransition>(); }

    std::shared_ptr<engine::tween::AnimationClip> clip;
    bool playReverse = false;

    // Without an animation player on the target, logs an error and calls back at once.
    void Animate(engine::Transform* target, std::function<void()> callWhenFinished) override;
    bool IsAnimating() const { return static_cast<bool>(_previousCallbackWhenFinished); }

protected:
    // Disabling stops the wait: the run finishes there, so its callback is not lost.
    void OnDisable() override { FinishPrevious(); }

private:
    engine::Routine InternalPlay(float seconds);
    void FinishPrevious();

    std::function<void()> _previousCallbackWhenFinished;
};

class ScaleScreenTransition : public UITransitionBase {
public:
    static void Describe(engine::ClassBuilder<ScaleScreenTransition>& c);
    const engine::ClassDescription& Class() const override { return engine::ClassOf<ScaleScreenTransition>(); }

    bool isOutAnimation = false;
    float duration = 0.5f;
    bool doFade = false;
    float fadeDurationPercent = 0.5f;
    engine::tween::Ease ease = engine::tween::Ease::Linear;
    float xYSplit = 0.25f;

    void Animate(engine::Transform* target, std::function<void()> callWhenFinished) override;
};

class SlideScreenTransition : public UITransitionBase {
public:
    enum class Position : int32_t { None = 0, Left = 1, Right = 2, Top = 3, Bottom = 4 };

    static void Describe(engine::ClassBuilder<SlideScreenTransition>& c);
    const engine::ClassDescription& Class() const override { return engine::ClassOf<SlideScreenTransition>(); }

    Position origin = Position::Left;
    bool isOutAnimation = false;
    float duration = 0.5f;
    bool doFade = false;
    float fadeDurationPercent = 0.5f;
    engine::tween::Ease ease = engine::tween::Ease::Linear;

    Position Origin() const { return origin; }
    void SetOrigin(Position p) { origin = p; }
    void Animate(engine::Transform* target, std::function<void()> callWhenFinished) override;
};

class SimpleFadeTransition : public UITransitionBase {
public:
    static void Describe(engine::ClassBuilder<SimpleFadeTransition>& c);
    const engine::ClassDescription& Class() const override { return engine::ClassOf<SimpleFadeTransition>(); }

    SimpleFadeTransition() { EnableTicks(engine::kFrameTick); }

    float fadeDuration = 0.5f;
    bool fadeOut = false;

    void Animate(engine::Transform* target, std::function<void()> callWhenFinished) override;
    bool IsAnimating() const { return _shouldAnimate; }

protected:
    void Tick() override;

private:
    void Finish();

    engine::ObjectRef<engine::ui::CanvasGroup> _group;
    float _timer = 0;
    std::function<void()> _currentAction;
    float _startValue = 0, _endValue = 0;
    bool _shouldAnimate = false;
};

}  // namespace UI::Components
