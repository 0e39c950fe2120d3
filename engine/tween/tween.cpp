/*
 * Runs the life of a tween: waiting out a delay, starting, looping, completing and being killed.
 * Advance moves a tween by elapsed time and GotoTimeline puts it at a given time, as a Sequence
 * does with its children; both end in SetTimeline, which works out the loop and position, calls
 * the subclass's Apply and fires callbacks. A Tweener's Apply writes a blended value through its
 * setter, while a Sequence's Apply drives the tweens it owns. The started, complete and killed
 * flags guard every path, because callbacks can call back into the tween at almost any step.
 */
#include "engine/tween/tween.h"

#include <cmath>

#include "engine/tween/tweens.h"

namespace engine::tween {

// ---- Tween ----

Tween* Tween::SetDelay(float seconds) {
    _delay = std::max(0.0f, seconds);
    return this;
}
Tween* Tween::SetLoops(int32_t loops, LoopType type) {
    // Any negative count is stored as -1, meaning for ever, and 0 becomes 1.
    _loops = loops < 0 ? -1 : std::max(1, loops);
    _loopType = type;
    return this;
}
Tween* Tween::SetEase(Ease ease) {
    _ease = ease;
    return this;
}
Tween* Tween::SetUpdate(bool realTime) {
    _realTime = realTime;
    return this;
}
Tween* Tween::SetAutoKill(bool autoKill) {
    _autoKill = autoKill;
    return this;
}
Tween* Tween::SetId(std::string id) {
    _id = std::move(id);
    return this;
}
Tween* Tween::SetTarget(Object* target) {
    _targetKey = target;
    _targetAlive = target;
    _hasTarget = target != nullptr;
    return this;
}
Tween* Tween::SetRecyclable(bool recyclable) {
    _recyclable = recyclable;
    return this;
}
Tween* Tween::OnStart(Callback f) {
    _onStart = std::move(f);
    return this;
}
Tween* Tween::OnUpdate(Callback f) {
    _onUpdate = std::move(f);
    return this;
}
Tween* Tween::OnStepComplete(Callback f) {
    _onStepComplete = std::move(f);
    return this;
}
Tween* Tween::OnComplete(Callback f) {
    _onComplete = std::move(f);
    return this;
}
Tween* Tween::OnKill(Callback f) {
    _onKill = std::move(f);
    return this;
}

// Does not clear the complete flag, so Advance goes on skipping a finished tween; Restart is what
// makes it run again.
void Tween::Play() {
    if (!_killed) _playing = true;
}
void Tween::Pause() {
    if (!_killed) _playing = false;
}

// Waits out the delay again, but the started flag stays set, so OnStart does not fire a second
// time and the captured start value is reused. A tween that has not started yet only has its delay
// and flags reset.
void Tween::Restart() {
    if (_killed) return;
    _delayElapsed = 0.0f;
    _complete = false;
    _playing = true;
    if (_started) {
        OnRestart();
        // Puts the start values back at once without this tween's step, update or complete
        // callbacks.
        SetTimeline(0.0f, false);
    }
}

// Jumps to the end, starting the tween first if need be and skipping what is left of the delay. If
// the target has died, the tween is killed and OnComplete does not fire.
void Tween::Complete() {
    if (_killed || _complete) return;
    if (TargetDied()) {
        Kill();
        return;
    }
    if (!_started) {
        _started = true;
        OnFirstStart();
        Fire(_onStart);
    }
    _delayElapsed = _delay;
    // An endless tween goes to the end of its current loop: with 2 loops done and a duration of
    // 0.5, that is 1.5.
    const float end =
        _loops < 0 ? (static_cast<float>(_completedLoops) + 1.0f) * _duration : static_cast<float>(_loops) * _duration;
    SetTimeline(end, true);
    if (_loops < 0 && !_complete) {
        // Looping for ever has no end of its own: completing it is ending this loop.
        _complete = true;
        Fire(_onComplete);
        if (_autoKill && !_inSequence) Kill();
    }
}

// Fires OnKill at most once until the tween is reset. The flags are set before the callback, so
// calling Kill from inside it returns at once.
void Tween::Kill(bool complete) {
    if (_killed) return;
    if (complete) Complete();
    // Completing may already have killed the tween through auto-kill.
    if (_killed) return;
    _killed = true;
    _playing = false;
    Fire(_onKill);
    Tweens::Instance().NoteKilled();
}

void Tween::Fire(const Callback& f) {
    if (f) f();
}

float Tween::EasedProgress(float loopPosition, int32_t loop) const {
    // With no duration there is no progress to measure, so the end value is used.
    float t = _duration > 0.0f ? loopPosition / _duration : 1.0f;
    // Odd loops run backwards: position 0.25 of 1 in loop 1 is eased as 0.75. Turning the time
    // before easing makes the way back retrace the way out.
    if (_loopType == LoopType::Yoyo && loop % 2 == 1) t = 1.0f - t;
    return Evaluate(_ease == Ease::Unset ? Tweens::defaultEase : _ease, t);
}

// Takes a time that leaves out the delay and spans all loops. With duration 2 and 3 loops, time 5
// is loop 2 at position 1.
void Tween::SetTimeline(float time, bool fire) {
    int32_t loop = 0;
    float position = 0.0f;
    bool done = false;
    if (_duration <= 0.0f) {
        loop = _loops < 0 ? 0 : _loops - 1;
        position = 0.0f;
        done = _loops >= 0;
    } else {
        loop = static_cast<int32_t>(std::floor(time / _duration));
        position = time - static_cast<float>(loop) * _duration;
        if (_loops >= 0 && loop >= _loops) {
            // The finish stays in the last loop at its full length. At time 6 in the example, loop
            // 3 at position 0 would show the start value instead of the end.
            loop = _loops - 1;
            position = _duration;
            done = true;
        }
        if (loop < 0) loop = 0, position = 0.0f;
    }
    const int32_t before = _completedLoops;
    _completedLoops = done ? (_loops < 0 ? loop : _loops) : loop;
    _position = position;
    if (!TargetDied()) Apply(position, loop);
    if (!fire) return;
    // A long step can finish several loops and fires once for each. Moving backwards fires none.
    for (int32_t i = before; i < _completedLoops; ++i) Fire(_onStepComplete);
    Fire(_onUpdate);
    if (done && !_complete) {
        // Set before the callback, so a Complete call made from inside it does nothing.
        _complete = true;
        Fire(_onComplete);
        // A tween inside a sequence is kept, since the sequence may need to rewind and replay it.
        if (_autoKill && !_inSequence) Kill();
    }
}

void Tween::Advance(float dt) {
    if (_killed || !_playing || _complete) return;
    if (TargetDied()) {
        Kill();
        return;
    }
    if (_delayElapsed < _delay) {
        _delayElapsed += dt;
        if (_delayElapsed < _delay) return;
        // Only the time beyond the delay counts: with a delay of 1, 0.9 elapsed and a step of
        // 0.25, the tween starts 0.15 in.
        dt = _delayElapsed - _delay;
        _delayElapsed = _delay;
    }
    if (!_started) {
        _started = true;
        OnFirstStart();
        Fire(_onStart);
        // The start callback may have killed the tween.
        if (_killed) return;
    }
    SetTimeline(static_cast<float>(_completedLoops) * _duration + _position + dt, true);
}

// The time here includes the delay, and whether the tween is playing is not considered. Before the
// delay is over, a tween that has started is put back to its beginning.
void Tween::GotoTimeline(float time) {
    if (_killed) return;
    time -= _delay;
    if (time < 0.0f) {
        if (_started) SetTimeline(0.0f, false);
        return;
    }
    if (!_started) {
        _started = true;
        OnFirstStart();
        Fire(_onStart);
    }
    // An endless tween counts as a single loop here, the same length Adopt reserves for it.
    const float end = _loops < 0 ? _duration : static_cast<float>(_loops) * _duration;
    // Without this, a sequence running on past a finished child would fire its callbacks every
    // frame. An earlier time clears the flag so the child can play again.
    if (_complete && time >= end) return;
    if (_complete) _complete = false;
    SetTimeline(std::min(time, end), true);
}

// Makes the object ready for reuse as a new tween, playing from the start. Auto-kill and recycling
// come from the current defaults in Tweens, and clearing the callbacks lets go of whatever they
// captured.
void Tween::ResetBase() {
    _id.clear();
    SetTarget(nullptr);
    _delay = _delayElapsed = 0.0f;
    _loops = 1;
    _completedLoops = 0;
    _position = 0.0f;
    _realTime = false;
    _autoKill = Tweens::defaultAutoKill;
    _recyclable = Tweens::defaultRecyclable;
    _playing = true;
    _started = _complete = _killed = _inSequence = false;
    _onStart = _onUpdate = _onStepComplete = _onComplete = _onKill = nullptr;
    _duration = 0.0f;
    _ease = Ease::Unset;
    _loopType = LoopType::Restart;
}

// ---- Tweener ----

void Tweener::Setup(Getter getter, Setter setter, Vector4 endValue, int components, float duration) {
    _getter = std::move(getter);
    _setter = std::move(setter);
    // The end as asked for is kept apart from the end in use, because a relative end can only be
    // worked out once the start value is known.
    _endSetting = _to = endValue;
    _components = std::clamp(components, 1, 4);
    _duration = std::max(0.0f, duration);
}

Tweener* Tweener::From(Vector4 startValue) {
    _from = startValue;
    _hasFrom = true;
    return this;
}

Tweener* Tweener::SetRelative(bool relative) {
    _relative = relative;
    return this;
}

Tweener* Tweener::SetSnapping(bool snapping) {
    _snapping = snapping;
    return this;
}

// Without a restart the tween keeps its position and blends from the same start to the new end.
// With one, the current value becomes the start. In a relative tween the new value is added to the
// start.
Tweener* Tweener::ChangeEndValue(Vector4 endValue, bool restartFromCurrent) {
    _endSetting = endValue;
    if (restartFromCurrent && _getter) {
        _from = _getter();
        _hasFrom = true;
        Restart();
    }
    _to = _relative ? _from + endValue : endValue;
    return this;
}

void Tweener::OnFirstStart() {
    // Reads the start value when the tween begins, not when it is created, so changes made during
    // the delay count. A relative end of 5 from a start of 10 gives 15.
    if (!_hasFrom && _getter) _from = _getter();
    _to = _relative ? _from + _endSetting : _endSetting;
}

void Tweener::OnRestart() {}

void Tweener::Apply(float loopPosition, int32_t loop) {
    if (!_setter) return;
    const float p = EasedProgress(loopPosition, loop);
    const Vector4 span = _to - _from;
    Vector4 v = _from + span * p;
    // Each loop continues from where the last ended: from 0 to 10, halfway through loop 2 is 5 +
    // 20 = 25.
    if (_loopType == LoopType::Incremental) v = v + span * static_cast<float>(loop);
    if (_snapping) v = Vector4(std::round(v.x), std::round(v.y), std::round(v.z), std::round(v.w));
    _setter(v);
}

void Tweener::ResetTweener() {
    ResetBase();
    _getter = nullptr;
    _setter = nullptr;
    _from = _to = _endSetting = {};
    _components = 1;
    _hasFrom = _relative = _snapping = false;
}

// ---- Sequence ----

void Sequence::Adopt(Tween* t, float at) {
    if (!t || !t->IsActive()) throw ValueError("a sequence takes only live tweens");
    if (t->_inSequence) throw ValueError("that tween is already in a sequence");
    if (t == this) throw ValueError("a sequence cannot hold itself");
    std::unique_ptr<Tween> owned = Tweens::Instance().Release(t);
    if (!owned) throw ValueError("that tween is not run by the tween manager");
    t->_inSequence = true;
    // Delay plus all loops: a delay of 0.5 and 3 loops of 1 second take 3.5. An endless tween
    // counts as one loop.
    const float length = t->_delay + (t->_loops < 0 ? t->_duration : t->_duration * static_cast<float>(t->_loops));
    _items.push_back(Item{at, std::move(owned), nullptr});
    Grow(at + length);
}

Sequence* Sequence::Append(Tween* t) {
    // Saved first, because adopting can lengthen the sequence. Join later uses this point to start
    // alongside the tween.
    const float at = _duration;
    Adopt(t, at);
    _lastAppendAt = at;
    return this;
}

Sequence* Sequence::Join(Tween* t) {
    Adopt(t, _lastAppendAt);
    return this;
}

Sequence* Sequence::Insert(float atPosition, Tween* t) {
    Adopt(t, std::max(0.0f, atPosition));
    return this;
}

Sequence* Sequence::Prepend(Tween* t) {
    if (!t) throw ValueError("a sequence takes only live tweens");
    const float length = t->_delay + (t->_loops < 0 ? t->_duration : t->_duration * static_cast<float>(t->_loops));
    // Everything already placed moves back to make room, including the point Join uses, so a later
    // Join still lines up with the same tween.
    for (Item& item : _items) item.at += length;
    _lastAppendAt += length;
    _duration += length;
    Adopt(t, 0.0f);
    return this;
}

Sequence* Sequence::AppendInterval(float seconds) {
    // A gap is only extra duration, with no item of its own; the next Append starts after it.
    _duration += std::max(0.0f, seconds);
    return this;
}

Sequence* Sequence::PrependInterval(float seconds) {
    const float s = std::max(0.0f, seconds);
    for (Item& item : _items) item.at += s;
    _lastAppendAt += s;
    _duration += s;
    return this;
}

// Takes up no time, so a tween appended next starts at the same moment.
Sequence* Sequence::AppendCallback(Callback f) {
    _items.push_back(Item{_duration, nullptr, std::move(f)});
    return this;
}

Sequence* Sequence::InsertCallback(float atPosition, Callback f) {
    const float at = std::max(0.0f, atPosition);
    _items.push_back(Item{at, nullptr, std::move(f)});
    Grow(at);
    return this;
}

bool Sequence::HasTarget(const Object* target) const {
    for (const Item& item : _items) {
        if (!item.tween) continue;
        if (item.tween->TargetKey() == target) return true;
        // Looks inside nested sequences as well, at any depth.
        if (auto* nested = dynamic_cast<const Sequence*>(item.tween.get()); nested && nested->HasTarget(target))
            return true;
    }
    return false;
}

void Sequence::Apply(float loopPosition, int32_t loop) {
    float p = EasedProgress(loopPosition, loop);
    // The sequence's own ease bends the time its children see, rather than any value.
    const float now = p * _duration;
    if (loop != _lastLoop) {
        _lastLoop = loop;
        // Below every valid position, so callbacks at time 0 fire again in each new loop.
        _lastTime = -1.0f;
    }
    const float before = _lastTime;
    _lastTime = now;
    // Index loop: a callback may append more.
    for (size_t i = 0; i < _items.size(); ++i) {
        Item& item = _items[i];
        if (!item.tween) {
            // Fires when this step passed the callback's time: moving from 0.9 to 1.1 fires one at
            // 1.0, and the next step, starting from 1.1, does not.
            if (item.callback && before < item.at && item.at <= now) item.callback();
            continue;
        }
        Tween* t = item.tween.get();
        if (now >= item.at)
            t->GotoTimeline(now - item.at);
        else if (t->_started)
            t->GotoTimeline(0.0f);
    }
}

void Sequence::OnRestart() {
    _lastTime = -1.0f;
    _lastLoop = -1;
    // Rewinds in reverse order, so when several children drive the same value, the one added first
    // writes last and its start value is what remains.
    for (auto it = _items.rbegin(); it != _items.rend(); ++it)
        if (it->tween) {
            // Otherwise a finished child of zero length would count as already at its end and
            // GotoTimeline would return early.
            it->tween->_complete = false;
            it->tween->GotoTimeline(0.0f);
        }
}

}  // namespace engine::tween
