#pragma once
// The tween manager: makes, owns and ticks every tween. It runs as a tick batch of the engine frame, after
// the frame ticks: each running tween advances by the frame's scaled delta, or its unscaled delta when it
// uses real time. A tween made during a frame first moves in the next. Killed tweens are destroyed after the
// frame's pass (or put in the pool, when made recyclable, to be handed out again); ticking allocates
// nothing once tweens have started.
// The shortcut operations tween a property of a transform, rectangle or graphic and take it as the target,
// so Kill(target) stops them.
#include <memory>
#include <string>
#include <vector>

#include "engine/core/color.h"
#include "engine/core/tick_batch.h"
#include "engine/tween/tween.h"

namespace engine {
class Transform;
}
namespace engine::ui {
class CanvasGroup;
class Graphic;
class Image;
class RectTransform;
}  // namespace engine::ui

namespace engine::tween {

class Tweens final : public TickBatch {
public:
    static void Describe(ClassBuilder<Tweens>& c);
    static Tweens& Instance();

    static inline Ease defaultEase = Ease::OutQuad;
    static inline bool defaultAutoKill = true;
    static inline bool defaultRecyclable = false;

    // A tween of up to four floats through a getter and a setter.
    static Tweener* To(Tweener::Getter getter, Tweener::Setter setter, Vector4 endValue, int components,
                       float duration);
    // The same for one number, for scripts and for any getter/setter pair of a float.
    static Tweener* ToFloat(std::function<float()> getter, std::function<void(float)> setter, float endValue,
                            float duration);
    static Sequence* NewSequence();

    // Each returns how many tweens it stopped. Kill by target also stops sequences holding a tween of it.
    static int32_t Kill(Object* target, bool complete = false);
    static int32_t KillById(std::string id, bool complete = false);
    static int32_t KillAll(bool complete = false);
    static int32_t CompleteAll();
    static int32_t PauseAll();
    static int32_t PlayAll();
    // Kills every tween without completing it and empties the pool; with destroy, the pool's storage too.
    static void Clear(bool destroy = false);
    // Empties the pool of recyclable tweens.
    static void ClearCachedTweens();
    static bool IsTweening(Object* target);
    static int32_t ActiveCount();
    static int32_t PooledCount();

    // One pass with explicit deltas (the frame does it with the engine's times).
    static void Update(float scaledDelta, float unscaledDelta);

    // Shortcuts.
    static Tweener* Move(Transform* t, Vector3 to, float duration);
    static Tweener* LocalMove(Transform* t, Vector3 to, float duration);
    static Tweener* LocalMoveX(Transform* t, float to, float duration);
    static Tweener* LocalMoveY(Transform* t, float to, float duration);
    static Tweener* Scale(Transform* t, Vector3 to, float duration);
    static Tweener* ScaleUniform(Transform* t, float to, float duration);
    static Tweener* ScaleX(Transform* t, float to, float duration);
    static Tweener* ScaleY(Transform* t, float to, float duration);
    static Tweener* LocalRotate(Transform* t, Vector3 eulerTo, float duration);
    static Tweener* AnchorPos(ui::RectTransform* r, Vector2 to, float duration);
    static Tweener* AnchorPosX(ui::RectTransform* r, float to, float duration);
    static Tweener* AnchorPosY(ui::RectTransform* r, float to, float duration);
    static Tweener* SizeDelta(ui::RectTransform* r, Vector2 to, float duration);
    static Tweener* Fade(ui::Graphic* g, float to, float duration);
    static Tweener* FadeGroup(ui::CanvasGroup* g, float to, float duration);
    static Tweener* FillAmount(ui::Image* image, float to, float duration);
    static Tweener* ColorTo(ui::Graphic* g, Color to, float duration);

    // Internal.
    void RunTicks() override;
    const char* BatchName() const override { return "tweens"; }
    std::unique_ptr<Tween> Release(Tween* t);
    void NoteKilled() { _anyKilled = true; }

private:
    Tweens();
    Tweener* NewTweener();
    template <class T>
    T* Add(std::unique_ptr<T> t);
    void Sweep();

    std::vector<std::unique_ptr<Tween>> _tweens;
    std::vector<std::unique_ptr<Tweener>> _pool;
    bool _updating = false;
    bool _anyKilled = false;
};

}  // namespace engine::tween
