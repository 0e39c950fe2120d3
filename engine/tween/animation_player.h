#pragma once
// Plays an animation clip on its object: every frame tick it advances the clip's time (scaled time, times
// `speed`; forwards or backwards), writes every curve's value into the property it drives, and calls the
// clip's events it passes in the direction of play: the named operation of the first component on this
// object whose class has it (with the event's text when it has one). Once-clips stop at their end (the
// start when played backwards) and raise onFinished; loops wrap; ping-pong turns round at either end.
// A curve whose path finds no object, or whose property the object lacks, is skipped.
#include <memory>

#include "engine/core/component.h"
#include "engine/tween/animation_clip.h"
#include "engine/ui/click_event.h"

namespace engine::tween {

class AnimationPlayer : public Component {
public:
    AnimationPlayer();
    static void Describe(ClassBuilder<AnimationPlayer>& c);
    const ClassDescription& Class() const override { return ClassOf<AnimationPlayer>(); }

    std::shared_ptr<AnimationClip> clip;
    bool playOnEnable = false;
    float speed = 1.0f;
    ui::ClickEvent onFinished;

    void Play();
    void PlayBackwards();
    // Stops where it is.
    void Stop();
    // Writes the curves at `time` without playing or firing events.
    void Sample(float time);
    bool IsPlaying() const { return _playing; }
    bool IsPlayingBackwards() const { return _direction < 0; }
    float Time() const { return _time; }
    void SetTime(float time);
    float NormalizedTime() const;

protected:
    void OnEnable() override;
    void Tick() override;

private:
    void Start(int direction);
    void FireEvents(float from, float to);
    void Fire(const AnimationEvent& event);

    bool _playing = false;
    int _direction = 1;
    float _time = 0.0f;
};

}  // namespace engine::tween
