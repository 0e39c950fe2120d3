/*
 * Plays the opening and closing effects of a screen and tells the caller when they end. Animate
 * first settles an unfinished run, then starts the new one and holds the caller's callback until
 * the end. The clip transition waits in a routine, the scale and slide transitions hang a shared
 * finish function on their tweens, and the simple fade counts down in Tick. The three that fade
 * use a CanvasGroup, added to the target if it has none, and put its alpha back to 1 afterwards so
 * the screen can be shown again.
 */
#include "host/ui/screen_transitions.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/core/transform.h"
#include "engine/tween/animation_clip.h"
#include "engine/tween/animation_player.h"
#include "engine/tween/tweens.h"
#include "engine/ui/canvas_group.h"
#include "engine/ui/rect_transform.h"

namespace UI::Components {

using engine::tween::Tween;
using engine::tween::Tweens;
using engine::ui::CanvasGroup;

namespace {
using Callback = std::function<void()>;

// NaN fails the comparison too and becomes 0.
float NonNegative(float seconds) {
    return seconds > 0 ? seconds : 0.0f;
}
float Fraction01(float f) {
    return std::isnan(f) ? 0.0f : std::clamp(f, 0.0f, 1.0f);
}
}  // namespace

void UITransitionBase::Describe(engine::ClassBuilder<UITransitionBase>& c) {
    c.Name("UITransitionBase").Base<engine::Component>().Method("Animate", &UITransitionBase::Animate);
}

// Wraps a callback so that it runs a single time however many copies of the wrapper exist. The
// copies share one pending function, which is what lets a tween take the same finish for
// completion and for kill.
Callback UITransitionBase::Once(Callback f) {
    auto pending = std::make_shared<Callback>(std::move(f));
    return [pending] {
        // Emptied before the call, so a callback that kills its own tween and comes back here
        // finds nothing left to run.
        Callback run = std::move(*pending);
        *pending = nullptr;
        if (run) run();
    };
}

CanvasGroup* UITransitionBase::GroupOf(engine::Transform& target) {
    CanvasGroup* group = target.Owner().GetComponent<CanvasGroup>();
    return group ? group : target.Owner().AddComponent<CanvasGroup>();
}

void UITransitionBase::Fade(CanvasGroup* group, bool out, float seconds) {
    // An older fade on the same group would go on writing alpha against the new one.
    Tweens::Kill(group);
    Tweens::FadeGroup(group, out ? 0.0f : 1.0f, NonNegative(seconds));
}

void AnimationScreenTransition::Describe(engine::ClassBuilder<AnimationScreenTransition>& c) {
    c.Name("AnimationScreenTransition")
        .Base<UITransitionBase>()
        .Field("clip", &AnimationScreenTransition::clip)
        .Field("playReverse", &AnimationScreenTransition::playReverse);
}

// Ends an unfinished run early and still delivers its callback. The routine is stopped before the
// callback runs; the other way round, a run started by that callback would be stopped as well.
void AnimationScreenTransition::FinishPrevious() {
    Callback previous = std::move(_previousCallbackWhenFinished);
    _previousCallbackWhenFinished = nullptr;
    StopAllRoutines();
    if (previous) previous();
}

void AnimationScreenTransition::Animate(engine::Transform* target, Callback callWhenFinished) {
    if (!target) throw engine::ValueError("AnimationScreenTransition.Animate on '" + Owner().Name() + "': no target");
    // The reference lets the code notice if the callback run by FinishPrevious destroys the
    // target.
    engine::ObjectRef<engine::Transform> root(target);
    FinishPrevious();
    if (!root) {  // the previous run's callback destroyed the root: nothing to play
        if (callWhenFinished) callWhenFinished();
        return;
    }
    auto* player = target->Owner().GetComponent<engine::tween::AnimationPlayer>();
    if (!player) {
        engine::Log::Error("[LegacyAnimationScreenTransition] No Animation component in " + target->Owner().Name() +
                           " (" + target->Class().FullName() + ")");
        // Without a player the caller is still told the run is over, so a screen change waiting
        // for it can go on.
        if (callWhenFinished) callWhenFinished();
        return;
    }
    player->clip = clip;
    player->speed = 1.0f;
    if (playReverse)
        player->PlayBackwards();
    else
        player->Play();
    // Without a clip the wait is 0 seconds, and the callback still comes through the routine.
    const float seconds = clip ? NonNegative(clip->length) : 0.0f;
    if (!IsActiveAndEnabled()) {
        // Nothing can time the run on an inactive component: the screen takes the clip's last pose at once.
        player->SetTime(playReverse ? 0.0f : seconds);
        player->Stop();
        if (callWhenFinished) callWhenFinished();
        return;
    }
    _previousCallbackWhenFinished = std::move(callWhenFinished);
    StartRoutine(InternalPlay(seconds));
}

engine::Routine AnimationScreenTransition::InternalPlay(float seconds) {
    co_await engine::WaitSeconds{seconds};
    // The member is emptied before the call, so the callback can start another Animate and have
    // its own callback stored.
    Callback done = std::move(_previousCallbackWhenFinished);
    _previousCallbackWhenFinished = nullptr;
    if (done) done();
}

void ScaleScreenTransition::Describe(engine::ClassBuilder<ScaleScreenTransition>& c) {
    using S = ScaleScreenTransition;
    c.Name("ScaleScreenTransition")
        .Base<UITransitionBase>()
        .Field("isOutAnimation", &S::isOutAnimation)
        .Field("duration", &S::duration)
        .Field("doFade", &S::doFade)
        .Field("fadeDurationPercent", &S::fadeDurationPercent)
        .Field("ease", &S::ease)
        .Field("xYSplit", &S::xYSplit);
}

void ScaleScreenTransition::Animate(engine::Transform* target, Callback callWhenFinished) {
    if (!target) throw engine::ValueError("ScaleScreenTransition.Animate on '" + Owner().Name() + "': no target");
    // The previous run of this root ends first (its callback runs once, its root is reset).
    Tweens::Kill(target);
    CanvasGroup* group = doFade ? GroupOf(*target) : nullptr;
    const float seconds = NonNegative(duration);
    // The fade takes a share of the run: 0.4 seconds with fadeDurationPercent 0.5 fades for 0.2.
    if (group) Fade(group, isOutAnimation, seconds * Fraction01(fadeDurationPercent));
    engine::ObjectRef<engine::Transform> root(target);
    engine::ObjectRef<CanvasGroup> fade(group);
    Callback finish = Once([cb = std::move(callWhenFinished), root, fade] {
        // The caller goes first, so a screen it hides here is gone before the root jumps back to
        // full size. The callback may also destroy the root, hence the references tested below.
        if (cb) cb();
        if (auto* t = root.Get()) t->SetLocalScale({1, 1, 1});
        if (auto* g = fade.Get()) g->alpha = 1.0f;
    });
    Tween* run = nullptr;
    if (isOutAnimation) {
        run = Tweens::ScaleUniform(target, 0, seconds)->SetEase(ease);
    } else {
        // Starts as a thin sliver that first widens and then opens in height; the small y keeps it
        // from being flat while x grows.
        target->SetLocalScale({0, 0.02f, 0});
        // With 0.4 seconds and xYSplit 0.25, widening takes 0.1 and the height gets the remaining
        // 0.3, so the total stays at duration.
        const float widen = seconds * Fraction01(xYSplit);
        auto* sequence = Tweens::NewSequence();
        sequence->Append(Tweens::ScaleX(target, 1, widen)->SetEase(ease));
        sequence->Append(Tweens::ScaleY(target, 1, seconds - widen)->SetEase(ease));
        run = sequence;
    }
    // Both endings lead to finish, so an interrupted run still calls back and resets the root;
    // Once prevents a second call.
    run->SetUpdate(true)->OnComplete(finish)->OnKill(finish);
}

void SlideScreenTransition::Describe(engine::ClassBuilder<SlideScreenTransition>& c) {
    using S = SlideScreenTransition;
    c.Name("SlideScreenTransition")
        .Base<UITransitionBase>()
        .Field("origin", &S::origin)
        .Field("isOutAnimation", &S::isOutAnimation)
        .Field("duration", &S::duration)
        .Field("doFade", &S::doFade)
        .Field("fadeDurationPercent", &S::fadeDurationPercent)
        .Field("ease", &S::ease)
        .Property("Origin", &S::Origin, &S::SetOrigin)
        .Enum<Position>("Position", {{"None", Position::None},
                                     {"Left", Position::Left},
                                     {"Right", Position::Right},
                                     {"Top", Position::Top},
                                     {"Bottom", Position::Bottom}});
}

void SlideScreenTransition::Animate(engine::Transform* target, Callback callWhenFinished) {
    // The cast also yields null for a null target, so one check covers both cases.
    auto* rect = dynamic_cast<engine::ui::RectTransform*>(target);
    if (!rect)
        throw engine::ValueError("SlideScreenTransition.Animate on '" + Owner().Name() +
                                 "': the target must be an interface rectangle");
    Tweens::Kill(rect);  // the previous run ends first and puts the root back where it was
    // Read after the kill; before it, this could be a position halfway through a slide, and finish
    // would restore that.
    const engine::Vector2 before = rect->AnchoredPosition();
    const engine::Rect size = rect->GetRect();
    engine::Vector2 offset{0, 0};
    // The offset is one full rectangle size towards the chosen side: 800 wide from the left gives
    // (-800, 0). An origin of None leaves it at zero, so nothing moves, but the run still lasts
    // its duration and finishes.
    switch (origin) {
        case Position::Left:
            offset = {-size.width, 0};
            break;
        case Position::Right:
            offset = {size.width, 0};
            break;
        case Position::Top:
            offset = {0, size.height};
            break;
        case Position::Bottom:
            offset = {0, -size.height};
            break;
        default:
            break;
    }
    // Sliding in runs from the offset to the anchored origin, sliding out the other way.
    rect->SetAnchoredPosition(isOutAnimation ? engine::Vector2{0, 0} : offset);
    CanvasGroup* group = doFade ? GroupOf(*rect) : nullptr;
    const float seconds = NonNegative(duration);
    if (group) Fade(group, isOutAnimation, seconds * Fraction01(fadeDurationPercent));
    engine::ObjectRef<engine::ui::RectTransform> root(rect);
    engine::ObjectRef<CanvasGroup> fade(group);
    Callback finish = Once([cb = std::move(callWhenFinished), root, fade, before] {
        if (cb) cb();
        // Returns the root to where it stood before the run, which need not be the (0, 0) the
        // slide uses.
        if (auto* r = root.Get()) r->SetAnchoredPosition(before);
        if (auto* g = fade.Get()) g->alpha = 1.0f;
    });
    Tweens::AnchorPos(rect, isOutAnimation ? offset : engine::Vector2{0, 0}, seconds)
        ->SetSnapping(true)
        ->SetEase(ease)
        ->SetUpdate(true)
        ->OnComplete(finish)
        ->OnKill(finish);
}

void SimpleFadeTransition::Describe(engine::ClassBuilder<SimpleFadeTransition>& c) {
    c.Name("SimpleFadeTransition")
        .Base<UITransitionBase>()
        .Field("fadeDuration", &SimpleFadeTransition::fadeDuration)
        .Field("fadeOut", &SimpleFadeTransition::fadeOut);
}

void SimpleFadeTransition::Animate(engine::Transform* target, Callback callWhenFinished) {
    if (!target) throw engine::ValueError("SimpleFadeTransition.Animate on '" + Owner().Name() + "': no target");
    if (_currentAction) {  // the unfinished previous fade ends now
        // The old group takes its final alpha before the old callback runs, so that callback sees
        // a finished fade.
        if (auto* g = _group.Get()) g->alpha = _endValue;
        Callback previous = std::move(_currentAction);
        // Cleared before the call, so a nested Animate does not run the same callback again.
        _currentAction = nullptr;
        previous();
    }
    _group = GroupOf(*target);
    _timer = NonNegative(fadeDuration);
    _currentAction = std::move(callWhenFinished);
    _startValue = fadeOut ? 1.0f : 0.0f;
    _endValue = fadeOut ? 0.0f : 1.0f;
    // Applied at once rather than at the next Tick, so the screen is not drawn with its former
    // alpha first.
    _group->alpha = _startValue;
    _shouldAnimate = true;
}

void SimpleFadeTransition::Tick() {
    if (!_shouldAnimate) return;
    // The step that uses up the timer still writes the end value, and Finish follows on the next
    // Tick. A zero duration goes straight to Finish.
    if (_timer > 0) {
        _timer -= engine::Time::deltaTime;
        const float t = fadeDuration > 0 ? Fraction01(_timer / fadeDuration) : 0.0f;
        // t is the share of time left: at 0.25 a fade out has alpha 0.25 and a fade in has 0.75.
        if (auto* g = _group.Get()) g->alpha = _endValue + (_startValue - _endValue) * t;
        return;
    }
    Finish();
}

void SimpleFadeTransition::Finish() {
    if (auto* g = _group.Get()) g->alpha = 1.0f;
    // The run is marked as over before the callback, so an Animate called from it can set the flag
    // again and keep it.
    _shouldAnimate = false;
    Callback action = std::move(_currentAction);
    _currentAction = nullptr;
    if (action) action();
}

}  // namespace UI::Components
