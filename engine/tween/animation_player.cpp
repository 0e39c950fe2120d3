/*
 * Moves a position along a clip and writes the curves' values into scene objects. Play and
 * PlayBackwards go through Start, which sets the direction and position, writes the first pose and
 * fires events lying exactly there. Tick then carries the position on, and at an edge the clip's
 * wrap mode decides whether to stop, wrap or turn round. Sample is the shared way to write a pose
 * and hands each value to Write, while FireEvents picks the events in a time range and Fire calls
 * them. The three private fields for playing, direction and time hold all the progress, so the
 * clip itself is only read.
 */
#include "engine/tween/animation_player.h"

#include <cmath>

#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/core/transform.h"
#include "engine/ui/canvas_group.h"
#include "engine/ui/graphic.h"
#include "engine/ui/image.h"
#include "engine/ui/rect_transform.h"

namespace engine::tween {

namespace {

// Sets one number on the object. Vector properties are read, changed in one axis and written back
// whole, so the other axes keep their values and separate curves can drive x and y of the same
// vector.
void Write(SceneObject& o, AnimatedProperty p, float v) {
    using P = AnimatedProperty;
    Transform& t = o.GetTransform();
    // Null when the object has a plain transform; the rectangle properties below then do nothing.
    auto* rect = dynamic_cast<ui::RectTransform*>(&t);
    auto setAxis = [](Vector3 base, int axis, float value) {
        (axis == 0 ? base.x : axis == 1 ? base.y : base.z) = value;
        return base;
    };
    auto set2 = [](Vector2 base, int axis, float value) {
        (axis == 0 ? base.x : base.y) = value;
        return base;
    };
    switch (p) {
        case P::LocalPositionX:
        case P::LocalPositionY:
        case P::LocalPositionZ:
            // The axis is the distance from the group's first enum value, so the X, Y and Z
            // entries must stay consecutive and in that order: LocalPositionZ is 2 past
            // LocalPositionX and picks z.
            t.SetLocalPosition(
                setAxis(t.LocalPosition(), static_cast<int>(p) - static_cast<int>(P::LocalPositionX), v));
            return;
        case P::LocalScaleX:
        case P::LocalScaleY:
        case P::LocalScaleZ:
            t.SetLocalScale(setAxis(t.LocalScale(), static_cast<int>(p) - static_cast<int>(P::LocalScaleX), v));
            return;
        case P::LocalEulerX:
        case P::LocalEulerY:
        case P::LocalEulerZ:
            t.SetLocalEulerAngles(
                setAxis(t.LocalEulerAngles(), static_cast<int>(p) - static_cast<int>(P::LocalEulerX), v));
            return;
        case P::AnchoredPositionX:
        case P::AnchoredPositionY:
            // The comparison doubles as the axis: false is 0 for x, true is 1 for y.
            if (rect) rect->SetAnchoredPosition(set2(rect->AnchoredPosition(), p == P::AnchoredPositionY, v));
            return;
        case P::SizeDeltaX:
        case P::SizeDeltaY:
            if (rect) rect->SetSizeDelta(set2(rect->SizeDelta(), p == P::SizeDeltaY, v));
            return;
        case P::AnchorMinX:
        case P::AnchorMinY:
            if (rect) rect->SetAnchorMin(set2(rect->AnchorMin(), p == P::AnchorMinY, v));
            return;
        case P::AnchorMaxX:
        case P::AnchorMaxY:
            if (rect) rect->SetAnchorMax(set2(rect->AnchorMax(), p == P::AnchorMaxY, v));
            return;
        case P::Alpha:
            // A canvas group takes precedence; when there is one, the graphic's own alpha is left
            // alone.
            if (auto* group = o.GetComponent<ui::CanvasGroup>())
                group->alpha = v;
            else if (auto* g = o.GetComponent<ui::Graphic>())
                g->color.a = v;
            return;
        case P::ColorR:
        case P::ColorG:
        case P::ColorB:
        case P::ColorA:
            if (auto* g = o.GetComponent<ui::Graphic>()) {
                // Listed in the same order as the ColorR to ColorA enum values, since the offset
                // from ColorR indexes this array.
                float* channels[] = {&g->color.r, &g->color.g, &g->color.b, &g->color.a};
                *channels[static_cast<int>(p) - static_cast<int>(P::ColorR)] = v;
            }
            return;
        case P::FillAmount:
            if (auto* image = o.GetComponent<ui::Image>()) image->fillAmount = v;
            return;
    }
}

}  // namespace

AnimationPlayer::AnimationPlayer() {
    EnableTicks(kFrameTick);
}

void AnimationPlayer::Describe(ClassBuilder<AnimationPlayer>& c) {
    c.Name("AnimationPlayer")
        .Namespace("Engine")
        .Base<Component>()
        .Field("clip", &AnimationPlayer::clip)
        .Field("playOnEnable", &AnimationPlayer::playOnEnable)
        .Field("speed", &AnimationPlayer::speed)
        .Property("onFinished", [](const AnimationPlayer& a) { return const_cast<ui::ClickEvent*>(&a.onFinished); })
        .Property("isPlaying", &AnimationPlayer::IsPlaying)
        .Property("time", &AnimationPlayer::Time, &AnimationPlayer::SetTime)
        .Derived()  // where it is in its clip: a copy starts from the beginning
        .Property("normalizedTime", &AnimationPlayer::NormalizedTime)
        .Method("Play", &AnimationPlayer::Play)
        .Method("PlayBackwards", &AnimationPlayer::PlayBackwards)
        .Method("Stop", &AnimationPlayer::Stop)
        .Method("Sample", &AnimationPlayer::Sample);
}

void AnimationPlayer::Play() {
    Start(1);
}
void AnimationPlayer::PlayBackwards() {
    Start(-1);
}
void AnimationPlayer::Stop() {
    _playing = false;
}

// Begins at 0 going forwards or at the clip's length going backwards. Without a clip the player
// ends up stopped at 0. The playing flag is set before any event fires, so an event that calls
// Stop has a lasting effect.
void AnimationPlayer::Start(int direction) {
    _direction = direction;
    _playing = clip != nullptr;
    _time = direction > 0 ? 0.0f : (clip ? clip->length : 0.0f);
    if (!clip) return;
    Sample(_time);
    // Events on the starting point fire as play begins.
    for (const AnimationEvent& e : clip->events)
        if (e.time == _time) Fire(e);
}

// Moves to a time held within the clip and shows it, without firing events or changing whether the
// player is playing.
void AnimationPlayer::SetTime(float time) {
    _time = clip ? std::clamp(time, 0.0f, clip->length) : 0.0f;
    Sample(_time);
}

// Answers 0 with no clip or a zero-length one, which also avoids dividing by zero.
float AnimationPlayer::NormalizedTime() const {
    return clip && clip->length > 0.0f ? _time / clip->length : 0.0f;
}

void AnimationPlayer::OnEnable() {
    if (playOnEnable) Play();
}

// Leaves the player's own time untouched. Paths are looked up on each call rather than cached, so
// objects added, renamed or removed between frames are taken into account.
void AnimationPlayer::Sample(float time) {
    if (!clip) return;
    for (const AnimationCurve& curve : clip->curves) {
        Transform* t = curve.path.empty() ? &GetTransform() : GetTransform().Find(curve.path);
        if (t) Write(t->Owner(), curve.property, curve.Evaluate(time));
    }
}

// Calls at most one method: the first match in component order ends the search. Static methods are
// passed over and the search goes on with the next component.
void AnimationPlayer::Fire(const AnimationEvent& event) {
    SceneObject& o = Owner();
    for (size_t i = 0; i < o.ComponentCount(); ++i) {
        Component* c = o.ComponentAt(i);
        const MethodInfo* m = c->Class().FindMethod(event.function);
        if (!m || m->isStatic) continue;
        Value arg = event.argument;
        std::span<const Value> args;
        // The argument is passed only if the event has one and the method takes a parameter;
        // otherwise the method is called with none. The span points at the local value, which must
        // stay alive until invoke returns.
        if (event.hasArgument && m->arity >= 1) args = std::span<const Value>(&arg, 1);
        m->invoke(c, args);
        return;
    }
    Log::Warning("animation event '" + event.function + "' of clip '" + (clip ? clip->Name() : std::string()) +
                 "' found no component with that operation on '" + o.Name() + "'");
}

// The range leaves out its start and includes its end, so consecutive steps never fire an event
// twice: a step from 0.4 to 0.5 fires one at 0.5, and the next step from 0.5 skips it. This is why
// Start handles events at the starting point itself. Going backwards, the list is walked from the
// end so later events come first.
void AnimationPlayer::FireEvents(float from, float to) {
    if (!clip) return;
    if (to >= from) {
        for (const AnimationEvent& e : clip->events)
            if (e.time > from && e.time <= to) Fire(e);
    } else {
        for (auto it = clip->events.rbegin(); it != clip->events.rend(); ++it)
            if (it->time < from && it->time >= to) Fire(*it);
    }
}

void AnimationPlayer::Tick() {
    if (!_playing || !clip) return;
    const float length = clip->length;
    float next = _time + engine::Time::deltaTime * speed * static_cast<float>(_direction);
    const bool forwards = _direction > 0;
    // Reaching the edge exactly counts as passing it.
    const bool pastEnd = forwards ? next >= length : next <= 0.0f;
    if (!pastEnd) {
        const float from = _time;
        // The pose is written before the events fire, so a called method sees the object at the
        // new time.
        _time = next;
        Sample(_time);
        FireEvents(from, _time);
        return;
    }
    const float edge = forwards ? length : 0.0f;
    FireEvents(_time, edge);
    switch (clip->wrapMode) {
        case AnimationClip::WrapMode::Once:
            _time = edge;
            Sample(_time);
            // Cleared before onFinished is raised, so a handler that calls Play starts the clip
            // again and it keeps running.
            _playing = false;
            onFinished.Invoke();
            return;
        case AnimationClip::WrapMode::Loop: {
            // Carries the overshoot into the next round to keep the timing even. With length 1,
            // reaching 1.25 continues at 0.25, and reaching -0.25 backwards continues at 0.75. The
            // remainder copes with a step longer than the whole clip.
            const float over = length > 0.0f ? std::fmod(std::abs(next - edge), length) : 0.0f;
            _time = forwards ? over : length - over;
            break;
        }
        case AnimationClip::WrapMode::PingPong:
            _direction = -_direction;
            // Reflects the overshoot at the edge: with length 1, reaching 1.25 forwards becomes
            // 0.75 on the way back. The clamp holds a very long step inside the clip.
            _time = std::clamp(edge - (next - edge), 0.0f, length);
            break;
    }
    Sample(_time);
}

}  // namespace engine::tween
