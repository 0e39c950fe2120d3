#pragma once
// A tween animates a value over time; the Tweens manager (tweens.h) owns and ticks every tween.
//   Tweener: moves up to four floats (a number, a vector, a colour) from where its target is when it starts
//     (after its delay) to an end value, through a getter and a setter, shaped by an ease. Snapping rounds
//     each value to a whole number.
//   Sequence: runs tweens and callbacks on one timeline: Append puts one after everything so far, Join
//     alongside the last appended, Insert at a time; intervals leave gaps. Tweens in a sequence are driven
//     by it, not by the manager.
// Each tween has a delay, loops (-1 for ever) of kind Restart, Yoyo (every other loop backwards) or
// Incremental (each loop goes on from where the last ended), scaled or real time, and callbacks: start,
// update, step complete (end of each loop), complete and kill. Complete jumps to the end and raises
// complete; Kill stops it (completing it first when asked) and raises kill. A killed tween is dead: its
// operations do nothing. A tween whose target died is killed without touching the target.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/reflection.h"
#include "engine/core/vector.h"
#include "engine/tween/ease.h"

namespace engine::tween {

enum class LoopType : int32_t { Restart = 0, Yoyo = 1, Incremental = 2 };

class Tween : public Object {
public:
    using Callback = std::function<void()>;

    ~Tween() override = default;
    static void Describe(ClassBuilder<Tween>& c);

    // Settings (each returns the tween, so they chain).
    Tween* SetDelay(float seconds);
    Tween* SetLoops(int32_t loops, LoopType type = LoopType::Restart);
    Tween* SetEase(Ease ease);
    Tween* SetUpdate(bool realTime);  // true: unscaled time, independent of the time scale
    Tween* SetAutoKill(bool autoKill);
    Tween* SetId(std::string id);
    Tween* SetTarget(Object* target);
    Tween* SetRecyclable(bool recyclable);
    Tween* OnStart(Callback f);
    Tween* OnUpdate(Callback f);
    Tween* OnStepComplete(Callback f);
    Tween* OnComplete(Callback f);
    Tween* OnKill(Callback f);

    void Play();
    void Pause();
    // Back to the start (delay included) and playing.
    void Restart();
    // Jumps to the end (of the current loop when looping for ever) and raises complete.
    void Complete();
    void Kill(bool complete = false);

    bool IsActive() const { return !_killed; }
    bool IsPlaying() const { return !_killed && _playing && !_complete; }
    bool IsComplete() const { return _complete; }
    float Duration() const { return _duration; }
    float Delay() const { return _delay; }
    int32_t Loops() const { return _loops; }
    int32_t CompletedLoops() const { return _completedLoops; }
    // Seconds into the current loop.
    float Elapsed() const { return _position; }
    const std::string& Id() const { return _id; }
    Object* TargetKey() const { return _targetKey; }
    bool UsesRealTime() const { return _realTime; }
    bool Recyclable() const { return _recyclable; }
    bool InSequence() const { return _inSequence; }

    // Advances by `dt` seconds; the manager calls it every frame for tweens not in a sequence.
    void Advance(float dt);
    // Plays from the start of the timeline up to `time` seconds (loops included, delay excluded), firing the
    // callbacks met on the way: how a sequence drives the tweens in it.
    void GotoTimeline(float time);
    // Whether its target (if it had one) is gone.
    bool TargetDied() const { return _hasTarget && !_targetAlive.Get(); }

protected:
    Tween() = default;
    // Writes the value for `t` (0..1 of one loop, eased by the subclass) in loop number `loop`.
    virtual void Apply(float loopPosition, int32_t loop) = 0;
    virtual void OnFirstStart() {}
    virtual void OnRestart() {}
    float EasedProgress(float loopPosition, int32_t loop) const;
    // Back to the state of a new tween (for reuse from the pool).
    void ResetBase();

    float _duration = 0.0f;
    Ease _ease = Ease::Unset;
    LoopType _loopType = LoopType::Restart;

private:
    friend class Tweens;
    friend class Sequence;
    void Fire(const Callback& f);
    void SetTimeline(float time, bool fire);

    std::string _id;
    Object* _targetKey = nullptr;
    ObjectRef<Object> _targetAlive;
    bool _hasTarget = false;
    float _delay = 0.0f;
    float _delayElapsed = 0.0f;
    int32_t _loops = 1;
    int32_t _completedLoops = 0;
    float _position = 0.0f;  // in the current loop
    bool _realTime = false;
    bool _autoKill = true;
    bool _recyclable = false;
    bool _playing = true;
    bool _started = false;
    bool _complete = false;
    bool _killed = false;
    bool _inSequence = false;
    Callback _onStart, _onUpdate, _onStepComplete, _onComplete, _onKill;
};

// Moves `components` floats (1 to 4) through a getter and a setter.
class Tweener : public Tween {
public:
    using Getter = std::function<Vector4()>;
    using Setter = std::function<void(const Vector4&)>;

    static void Describe(ClassBuilder<Tweener>& c);

    void Setup(Getter getter, Setter setter, Vector4 endValue, int components, float duration);
    // Starts from this value instead of where the target is.
    Tweener* From(Vector4 startValue);
    Tweener* SetRelative(bool relative);
    Tweener* SetSnapping(bool snapping);
    // Changes the end value (and, when `restartFromCurrent`, starts over from where the target is now).
    Tweener* ChangeEndValue(Vector4 endValue, bool restartFromCurrent = false);
    Vector4 StartValue() const { return _from; }
    Vector4 EndValue() const { return _to; }
    bool Snapping() const { return _snapping; }

    Tweener() = default;

protected:
    void Apply(float loopPosition, int32_t loop) override;
    void OnFirstStart() override;
    void OnRestart() override;

private:
    friend class Tweens;
    void ResetTweener();

    Getter _getter;
    Setter _setter;
    Vector4 _from, _to, _endSetting;
    int _components = 1;
    bool _hasFrom = false;
    bool _relative = false;
    bool _snapping = false;
};

class Sequence : public Tween {
public:
    static void Describe(ClassBuilder<Sequence>& c);

    // Each takes a tween that is not yet running elsewhere in a sequence; it is paused from the manager's
    // point of view and runs when the sequence reaches it. Throws ValueError for a dead tween or one already
    // in a sequence.
    Sequence* Append(Tween* t);
    Sequence* Join(Tween* t);
    Sequence* Insert(float atPosition, Tween* t);
    Sequence* Prepend(Tween* t);
    Sequence* AppendInterval(float seconds);
    Sequence* PrependInterval(float seconds);
    Sequence* AppendCallback(Callback f);
    Sequence* InsertCallback(float atPosition, Callback f);

    size_t ItemCount() const { return _items.size(); }
    // Whether the sequence holds a tween with this target.
    bool HasTarget(const Object* target) const;

    Sequence() = default;

protected:
    void Apply(float loopPosition, int32_t loop) override;
    void OnRestart() override;

private:
    friend class Tweens;
    struct Item {
        float at;
        std::unique_ptr<Tween> tween;  // null for a callback
        Callback callback;
    };
    void Adopt(Tween* t, float at);
    void Grow(float end) { _duration = std::max(_duration, end); }

    std::vector<Item> _items;
    float _lastAppendAt = 0.0f;
    float _lastTime = -1.0f;  // position in the loop last applied, for callbacks crossed
    int32_t _lastLoop = -1;
};

}  // namespace engine::tween
