/*
 * Owns the running tweens, ticks them and builds the ready-made ones for transforms and UI
 * objects. A factory such as Move wraps the target in a getter and a setter, and To takes a
 * Tweener from the pool or makes one and puts it in _tweens. The world's tick batch then reaches
 * Update, which advances each playing tween. Killed tweens stay in the list until Sweep takes them
 * out, destroying them or moving recyclable Tweeners to _pool. Sweep does nothing while _updating
 * is set, so callbacks may kill tweens without disturbing the loop that is running them.
 */
#include "engine/tween/tweens.h"

#include "engine/core/time.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"
#include "engine/ui/canvas_group.h"
#include "engine/ui/graphic.h"
#include "engine/ui/image.h"
#include "engine/ui/rect_transform.h"

namespace engine::tween {

// The first call of Instance registers the manager for the frame tick, so making the first tween
// is enough to start the ticking.
Tweens::Tweens() {
    World::Instance().AddTickBatch(kFrameTick, this);
}

Tweens& Tweens::Instance() {
    static Tweens* instance = new Tweens();  // lives as long as the process: the world keeps a pointer
    return *instance;
}

// Both deltas are passed on because the choice between them is made for each tween, by
// UsesRealTime.
void Tweens::RunTicks() {
    Update(Time::deltaTime, Time::unscaledDeltaTime);
}

template <class T>
T* Tweens::Add(std::unique_ptr<T> t) {
    // Taken before the move, which leaves `t` null. The pointer stays good when the vector grows,
    // since only the unique_ptrs move, but it is borrowed: the manager still owns the tween.
    T* raw = t.get();
    _tweens.push_back(std::move(t));
    return raw;
}

Tweener* Tweens::NewTweener() {
    Tweens& self = Instance();
    std::unique_ptr<Tweener> t;
    if (!self._pool.empty()) {
        t = std::move(self._pool.back());
        self._pool.pop_back();
        t->ResetTweener();
    } else {
        t = std::make_unique<Tweener>();
        // A new tweener is reset like a pooled one, so both kinds start out through the same code.
        t->ResetTweener();
    }
    return self.Add(std::move(t));
}

Tweener* Tweens::To(Tweener::Getter getter, Tweener::Setter setter, Vector4 endValue, int components, float duration) {
    // Checked before a tweener is taken, so a refused call leaves nothing behind in the list.
    if (!getter || !setter) throw ValueError("a tween needs both a getter and a setter");
    Tweener* t = Instance().NewTweener();
    t->Setup(std::move(getter), std::move(setter), endValue, components, duration);
    return t;
}

Tweener* Tweens::ToFloat(std::function<float()> getter, std::function<void(float)> setter, float endValue,
                         float duration) {
    // To cannot catch this: the lambdas below are never empty themselves, even when the function
    // they wrap is.
    if (!getter || !setter) throw ValueError("Tweens.ToFloat needs both a getter and a setter");
    return To([getter] { return Vector4(getter(), 0, 0, 0); }, [setter](const Vector4& v) { setter(v.x); },
              Vector4(endValue, 0, 0, 0), 1, duration);
}

Sequence* Tweens::NewSequence() {
    auto s = std::make_unique<Sequence>();
    s->ResetBase();
    // Set after ResetBase, which puts the settings back. Linear lets the sequence's own time run
    // evenly, leaving the shaping to the eases of the tweens inside it.
    s->_ease = Ease::Linear;
    return Instance().Add(std::move(s));
}

// Hands ownership of `t` to the caller, or returns null when the manager does not hold it. The
// search runs from the back, where the newest tweens are.
std::unique_ptr<Tween> Tweens::Release(Tween* t) {
    for (size_t i = _tweens.size(); i-- > 0;) {
        if (_tweens[i].get() != t) continue;
        std::unique_ptr<Tween> owned = std::move(_tweens[i]);
        // Keeps the order of the rest: tweens run in the order they were made.
        _tweens.erase(_tweens.begin() + static_cast<std::ptrdiff_t>(i));
        return owned;
    }
    return nullptr;
}

namespace {
// Calls `f` on each live tween and counts those for which it returns true. Indexes are used
// because a callback that adds a tween can reallocate the vector. With three tweens and one added
// on the way, `count` stays 3 and the new one is not visited; the second bound covers a list that
// gets shorter meanwhile.
template <class F>
int32_t ForEachLive(std::vector<std::unique_ptr<Tween>>& tweens, F&& f) {
    int32_t n = 0;
    // Index loop over the tweens present now: callbacks may add more.
    for (size_t i = 0, count = tweens.size(); i < count && i < tweens.size(); ++i) {
        Tween* t = tweens[i].get();
        if (t && t->IsActive() && f(*t)) ++n;
    }
    return n;
}
}  // namespace

int32_t Tweens::Kill(Object* target, bool complete) {
    // Without this, null would match every tween that has no target.
    if (!target) return 0;
    Tweens& self = Instance();
    const int32_t n = ForEachLive(self._tweens, [&](Tween& t) {
        auto* seq = dynamic_cast<Sequence*>(&t);
        // A sequence holding a tween with this target is killed as a whole and counts as one.
        if (t.TargetKey() != target && !(seq && seq->HasTarget(target))) return false;
        t.Kill(complete);
        return true;
    });
    self.Sweep();
    return n;
}

// Compares only the ids of the tweens in the manager's own list; unlike Kill, it does not ask a
// sequence about its contents.
int32_t Tweens::KillById(std::string id, bool complete) {
    Tweens& self = Instance();
    const int32_t n = ForEachLive(self._tweens, [&](Tween& t) {
        if (t.Id() != id) return false;
        t.Kill(complete);
        return true;
    });
    self.Sweep();
    return n;
}

// Tweens added by a kill callback are outside the fixed count of ForEachLive, so they survive this
// call.
int32_t Tweens::KillAll(bool complete) {
    Tweens& self = Instance();
    const int32_t n = ForEachLive(self._tweens, [&](Tween& t) {
        t.Kill(complete);
        return true;
    });
    self.Sweep();
    return n;
}

int32_t Tweens::CompleteAll() {
    Tweens& self = Instance();
    const int32_t n = ForEachLive(self._tweens, [](Tween& t) {
        // A finished tween that is still active is passed over, so its complete callback is not
        // raised again.
        if (t.IsComplete()) return false;
        t.Complete();
        return true;
    });
    self.Sweep();
    return n;
}

// Needs no Sweep, as pausing takes nothing out of the list. The count covers only tweens that were
// playing.
int32_t Tweens::PauseAll() {
    return ForEachLive(Instance()._tweens, [](Tween& t) {
        if (!t.IsPlaying()) return false;
        t.Pause();
        return true;
    });
}

int32_t Tweens::PlayAll() {
    return ForEachLive(Instance()._tweens, [](Tween& t) {
        // IsPlaying is also false for a completed tween, so one that is still active gets Play too
        // and is counted.
        if (t.IsPlaying()) return false;
        t.Play();
        return true;
    });
}

void Tweens::Clear(bool destroy) {
    // Must come before the pool is emptied: the sweep inside KillAll may move recyclable tweeners
    // into it.
    KillAll(false);
    ClearCachedTweens();
    if (destroy) {
        Tweens& self = Instance();
        // During an Update the sweep has been put off and the list still holds the killed tweens,
        // so it is left alone.
        if (!self._updating) self._tweens.shrink_to_fit();
        self._pool.shrink_to_fit();
    }
}

void Tweens::ClearCachedTweens() {
    Instance()._pool.clear();
}

// Tests only for being active, so a paused tween, or a finished one not yet killed, also counts as
// tweening.
bool Tweens::IsTweening(Object* target) {
    if (!target) return false;
    for (auto& t : Instance()._tweens) {
        if (!t || !t->IsActive()) continue;
        auto* seq = dynamic_cast<Sequence*>(t.get());
        if (t->TargetKey() == target || (seq && seq->HasTarget(target))) return true;
    }
    return false;
}

int32_t Tweens::ActiveCount() {
    int32_t n = 0;
    // The list may still hold killed tweens waiting for a sweep, so its size would be too high. A
    // sequence counts as one.
    for (auto& t : Instance()._tweens) n += t && t->IsActive() ? 1 : 0;
    return n;
}

int32_t Tweens::PooledCount() {
    return static_cast<int32_t>(Instance()._pool.size());
}

void Tweens::Update(float scaledDelta, float unscaledDelta) {
    Tweens& self = Instance();
    if (self._tweens.empty()) return;
    // A callback may call Update again. Only the outermost call clears the flag and sweeps,
    // because the outer loop is still walking the list when the inner one ends.
    const bool outer = !self._updating;
    self._updating = true;
    // Tweens added during this pass wait for the next one: with five at the start, the loop ends
    // after index 4 even if callbacks append two more.
    const size_t count = self._tweens.size();
    for (size_t i = 0; i < count && i < self._tweens.size(); ++i) {
        Tween* t = self._tweens[i].get();
        if (!t || !t->IsPlaying()) continue;
        t->Advance(t->UsesRealTime() ? unscaledDelta : scaledDelta);
    }
    if (outer) {
        self._updating = false;
        self.Sweep();
    }
}

// Closes the gaps in one pass while keeping the order. For A, dead B, C, dead D: A stays, C moves
// to slot 1, `out` ends at 2 and resize drops the emptied tail.
void Tweens::Sweep() {
    if (_updating || !_anyKilled) return;
    _anyKilled = false;
    size_t out = 0;
    for (size_t i = 0; i < _tweens.size(); ++i) {
        std::unique_ptr<Tween>& t = _tweens[i];
        if (t && t->IsActive()) {
            if (out != i) _tweens[out] = std::move(t);
            ++out;
            continue;
        }
        if (t && t->Recyclable())
            if (auto* tweener = dynamic_cast<Tweener*>(t.get())) {
                // Ownership passes from the Tween pointer to the pool's Tweener pointer, so the
                // reset below finds null. NewTweener may hand the same object out again, so
                // callers must let go of a recyclable tween once it is killed. Sequences fail the
                // cast and are destroyed.
                t.release();
                _pool.emplace_back(tweener);
            }
        t.reset();
    }
    _tweens.resize(out);
}

// ---- shortcuts ----

namespace {
template <class T>
T* Require(T* p, const char* op) {
    if (!p) throw ValueError(std::string("Tweens.") + op + " needs a target");
    return p;
}
// The shortcuts' lambdas hold a bare pointer, which does not keep the object alive. Setting the
// target is what lets the tween be killed when the object dies, and what Kill and IsTweening
// search by.
Tweener* Targeted(Tweener* t, Object* target) {
    t->SetTarget(target);
    return t;
}
Vector4 V(Vector3 v) {
    return {v.x, v.y, v.z, 0.0f};
}
Vector4 V(Vector2 v) {
    return {v.x, v.y, 0.0f, 0.0f};
}
Vector4 V(float f) {
    return {f, 0.0f, 0.0f, 0.0f};
}
Vector3 V3(const Vector4& v) {
    return {v.x, v.y, v.z};
}

// One component of a vector property: `axis` of what `get` reads, written back through `set` whole.
template <class Vec, class Get, class Set>
Tweener* AxisTween(Object* target, int axis, float to, float duration, Get get, Set set) {
    // Axis 0 is x and any other value is y, so z cannot be reached this way.
    auto component = [](Vec& v, int a) -> float& { return a == 0 ? v.x : v.y; };
    return Targeted(Tweens::To(
                        [get, axis, component] {
                            Vec v = get();
                            return V(component(v, axis));
                        },
                        [get, set, axis, component](const Vector4& x) {
                            // Read again at each write, so the other components keep what others
                            // gave them. At (2, 5, 0), an x tween writing 3 gives (3, 5, 0), which
                            // lets LocalMoveX and LocalMoveY run together.
                            Vec v = get();
                            component(v, axis) = x.x;
                            set(v);
                        },
                        V(to), 1, duration),
                    target);
}
}  // namespace

Tweener* Tweens::Move(Transform* t, Vector3 to, float duration) {
    Require(t, "Move");
    return Targeted(
        To([t] { return V(t->Position()); }, [t](const Vector4& v) { t->SetPosition(V3(v)); }, V(to), 3, duration), t);
}

// Writes all three components each time, so it overrides a LocalMoveX or LocalMoveY running on the
// same transform.
Tweener* Tweens::LocalMove(Transform* t, Vector3 to, float duration) {
    Require(t, "LocalMove");
    return Targeted(To([t] { return V(t->LocalPosition()); }, [t](const Vector4& v) { t->SetLocalPosition(V3(v)); },
                       V(to), 3, duration),
                    t);
}

Tweener* Tweens::LocalMoveX(Transform* t, float to, float duration) {
    Require(t, "LocalMoveX");
    return AxisTween<Vector3>(
        t, 0, to, duration, [t] { return t->LocalPosition(); }, [t](const Vector3& v) { t->SetLocalPosition(v); });
}

Tweener* Tweens::LocalMoveY(Transform* t, float to, float duration) {
    Require(t, "LocalMoveY");
    return AxisTween<Vector3>(
        t, 1, to, duration, [t] { return t->LocalPosition(); }, [t](const Vector3& v) { t->SetLocalPosition(v); });
}

Tweener* Tweens::Scale(Transform* t, Vector3 to, float duration) {
    Require(t, "Scale");
    return Targeted(
        To([t] { return V(t->LocalScale()); }, [t](const Vector4& v) { t->SetLocalScale(V3(v)); }, V(to), 3, duration),
        t);
}

Tweener* Tweens::ScaleUniform(Transform* t, float to, float duration) {
    // Checked here as well as in Scale, so the error names the method that was called.
    return Scale(Require(t, "ScaleUniform"), Vector3(to, to, to), duration);
}

Tweener* Tweens::ScaleX(Transform* t, float to, float duration) {
    Require(t, "ScaleX");
    return AxisTween<Vector3>(
        t, 0, to, duration, [t] { return t->LocalScale(); }, [t](const Vector3& v) { t->SetLocalScale(v); });
}

Tweener* Tweens::ScaleY(Transform* t, float to, float duration) {
    Require(t, "ScaleY");
    return AxisTween<Vector3>(
        t, 1, to, duration, [t] { return t->LocalScale(); }, [t](const Vector3& v) { t->SetLocalScale(v); });
}

// The angles are handled as three plain numbers with no wrapping here: from a reading of 350 to
// 10, a linear tween goes down through 180 and not the short way over 360.
Tweener* Tweens::LocalRotate(Transform* t, Vector3 eulerTo, float duration) {
    Require(t, "LocalRotate");
    return Targeted(To([t] { return V(t->LocalEulerAngles()); },
                       [t](const Vector4& v) { t->SetLocalEulerAngles(V3(v)); }, V(eulerTo), 3, duration),
                    t);
}

Tweener* Tweens::AnchorPos(ui::RectTransform* r, Vector2 to, float duration) {
    Require(r, "AnchorPos");
    return Targeted(To([r] { return V(r->AnchoredPosition()); },
                       [r](const Vector4& v) {
                           r->SetAnchoredPosition({v.x, v.y});
                       },
                       V(to), 2, duration),
                    r);
}

Tweener* Tweens::AnchorPosX(ui::RectTransform* r, float to, float duration) {
    Require(r, "AnchorPosX");
    return AxisTween<Vector2>(
        r, 0, to, duration, [r] { return r->AnchoredPosition(); },
        [r](const Vector2& v) { r->SetAnchoredPosition(v); });
}

Tweener* Tweens::AnchorPosY(ui::RectTransform* r, float to, float duration) {
    Require(r, "AnchorPosY");
    return AxisTween<Vector2>(
        r, 1, to, duration, [r] { return r->AnchoredPosition(); },
        [r](const Vector2& v) { r->SetAnchoredPosition(v); });
}

Tweener* Tweens::SizeDelta(ui::RectTransform* r, Vector2 to, float duration) {
    Require(r, "SizeDelta");
    return Targeted(To([r] { return V(r->SizeDelta()); },
                       [r](const Vector4& v) {
                           r->SetSizeDelta({v.x, v.y});
                       },
                       V(to), 2, duration),
                    r);
}

// Touches only the alpha, so red, green and blue can be changed by others meanwhile.
Tweener* Tweens::Fade(ui::Graphic* g, float to, float duration) {
    Require(g, "Fade");
    return Targeted(To([g] { return V(g->color.a); }, [g](const Vector4& v) { g->color.a = v.x; }, V(to), 1, duration),
                    g);
}

Tweener* Tweens::FadeGroup(ui::CanvasGroup* g, float to, float duration) {
    Require(g, "FadeGroup");
    // The cast settles which overload of V is meant, the float one.
    return Targeted(To([g] { return V(static_cast<float>(g->alpha)); }, [g](const Vector4& v) { g->alpha = v.x; },
                       V(to), 1, duration),
                    g);
}

Tweener* Tweens::FillAmount(ui::Image* image, float to, float duration) {
    Require(image, "FillAmount");
    return Targeted(To([image] { return V(static_cast<float>(image->fillAmount)); },
                       [image](const Vector4& v) { image->fillAmount = v.x; }, V(to), 1, duration),
                    image);
}

// Carries red, green, blue and alpha in x, y, z and w and writes all four, so it competes with a
// Fade on the same graphic.
Tweener* Tweens::ColorTo(ui::Graphic* g, Color to, float duration) {
    Require(g, "ColorTo");
    return Targeted(To([g] { return Vector4(g->color.r, g->color.g, g->color.b, g->color.a); },
                       [g](const Vector4& v) { g->color = Color(v.x, v.y, v.z, v.w); }, Vector4(to.r, to.g, to.b, to.a),
                       4, duration),
                    g);
}

}  // namespace engine::tween
