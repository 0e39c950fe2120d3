/*
 * Builds the descriptions through which scripts and diagnostics see the tween library: a name, a
 * namespace, methods, enums and static members. RegisterTweenClasses asks for each class through
 * ClassOf, while the Describe functions fill a ClassBuilder for the tween types and their manager.
 * Tweener and Sequence name Tween as their base, so the shared settings and controls are listed
 * once, on Tween. The strings are an interface of their own: renaming a C++ method leaves scripts
 * untouched, but changing a string breaks the scripts that use it.
 */
#include "engine/tween/tween_classes.h"

#include "engine/core/transform.h"
#include "engine/tween/animation_clip.h"
#include "engine/tween/animation_player.h"
#include "engine/tween/tweens.h"
#include "engine/ui/canvas_group.h"
#include "engine/ui/graphic.h"
#include "engine/ui/image.h"
#include "engine/ui/rect_transform.h"

namespace engine::tween {

// A method pointer carries no default arguments, so those that scripts may leave out are repeated
// through Defaults and must be kept equal to the ones in tween.h: LoopType::Restart for SetLoops,
// false for Kill. With them SetLoops(3) means three loops of kind Restart. The enum tables are
// written by hand as well, so a new LoopType or Ease value has no script name until it gets a row
// here. Delay, Loops and Id are among the public getters not listed.
void Tween::Describe(ClassBuilder<Tween>& c) {
    c.Name("Tween")
        .Namespace("Engine")
        .Method("SetDelay", &Tween::SetDelay)
        .Method("SetLoops", &Tween::SetLoops, Defaults(LoopType::Restart))
        .Method("SetEase", &Tween::SetEase)
        .Method("SetUpdate", &Tween::SetUpdate)
        .Method("SetAutoKill", &Tween::SetAutoKill)
        .Method("SetId", &Tween::SetId)
        .Method("SetTarget", &Tween::SetTarget)
        .Method("SetRecyclable", &Tween::SetRecyclable)
        .Method("OnStart", &Tween::OnStart)
        .Method("OnUpdate", &Tween::OnUpdate)
        .Method("OnStepComplete", &Tween::OnStepComplete)
        .Method("OnComplete", &Tween::OnComplete)
        .Method("OnKill", &Tween::OnKill)
        .Method("Play", &Tween::Play)
        .Method("Pause", &Tween::Pause)
        .Method("Restart", &Tween::Restart)
        .Method("Complete", &Tween::Complete)
        .Method("Kill", &Tween::Kill, Defaults(false))
        .Method("IsActive", &Tween::IsActive)
        .Method("IsPlaying", &Tween::IsPlaying)
        .Method("IsComplete", &Tween::IsComplete)
        .Method("Duration", &Tween::Duration)
        .Method("Elapsed", &Tween::Elapsed)
        .Method("CompletedLoops", &Tween::CompletedLoops)
        .Enum<LoopType>(
            "LoopType",
            {{"Restart", LoopType::Restart}, {"Yoyo", LoopType::Yoyo}, {"Incremental", LoopType::Incremental}})
        .Enum<Ease>("Ease", {{"Unset", Ease::Unset},           {"Linear", Ease::Linear},
                             {"InSine", Ease::InSine},         {"OutSine", Ease::OutSine},
                             {"InOutSine", Ease::InOutSine},   {"InQuad", Ease::InQuad},
                             {"OutQuad", Ease::OutQuad},       {"InOutQuad", Ease::InOutQuad},
                             {"InCubic", Ease::InCubic},       {"OutCubic", Ease::OutCubic},
                             {"InOutCubic", Ease::InOutCubic}, {"InQuart", Ease::InQuart},
                             {"OutQuart", Ease::OutQuart},     {"InOutQuart", Ease::InOutQuart},
                             {"InQuint", Ease::InQuint},       {"OutQuint", Ease::OutQuint},
                             {"InOutQuint", Ease::InOutQuint}, {"InExpo", Ease::InExpo},
                             {"OutExpo", Ease::OutExpo},       {"InOutExpo", Ease::InOutExpo},
                             {"InCirc", Ease::InCirc},         {"OutCirc", Ease::OutCirc},
                             {"InOutCirc", Ease::InOutCirc},   {"InElastic", Ease::InElastic},
                             {"OutElastic", Ease::OutElastic}, {"InOutElastic", Ease::InOutElastic},
                             {"InBack", Ease::InBack},         {"OutBack", Ease::OutBack},
                             {"InOutBack", Ease::InOutBack},   {"InBounce", Ease::InBounce},
                             {"OutBounce", Ease::OutBounce},   {"InOutBounce", Ease::InOutBounce}});
}

// Delay, loops, ease, callbacks and control come in through Base<Tween>, so only Tweener's own
// settings are listed. From and ChangeEndValue are not among them, so this description offers no
// way to set a start value or move the end of a tween already made.
void Tweener::Describe(ClassBuilder<Tweener>& c) {
    c.Name("Tweener")
        .Namespace("Engine")
        .Base<Tween>()
        .Method("SetRelative", &Tweener::SetRelative)
        .Method("SetSnapping", &Tweener::SetSnapping);
}

// Scripts get a sequence from Tweens.Sequence, which also hands it to the manager, and then fill
// it with these methods. There are no Defaults, so every argument has to be given; Insert and
// InsertCallback take the position first and the item second.
void Sequence::Describe(ClassBuilder<Sequence>& c) {
    c.Name("Sequence")
        .Namespace("Engine")
        .Base<Tween>()
        .Method("Append", &Sequence::Append)
        .Method("Join", &Sequence::Join)
        .Method("Insert", &Sequence::Insert)
        .Method("Prepend", &Sequence::Prepend)
        .Method("AppendInterval", &Sequence::AppendInterval)
        .Method("PrependInterval", &Sequence::PrependInterval)
        .Method("AppendCallback", &Sequence::AppendCallback)
        .Method("InsertCallback", &Sequence::InsertCallback);
}

// Two script names differ from the methods they call: Sequence runs NewSequence and Color runs
// ColorTo. activeCount goes through a lambda, so it is counted afresh at each read, and it has no
// setter. The three default settings are given by address, so the description refers to the
// manager's own variables and not to copies.
void Tweens::Describe(ClassBuilder<Tweens>& c) {
    c.Name("Tweens")
        .Namespace("Engine")
        .StaticMethod("ToFloat", &Tweens::ToFloat)
        .StaticMethod("Sequence", &Tweens::NewSequence)
        .StaticMethod("Kill", &Tweens::Kill, Defaults(false))
        .StaticMethod("KillById", &Tweens::KillById, Defaults(false))
        .StaticMethod("KillAll", &Tweens::KillAll, Defaults(false))
        .StaticMethod("CompleteAll", &Tweens::CompleteAll)
        .StaticMethod("PauseAll", &Tweens::PauseAll)
        .StaticMethod("PlayAll", &Tweens::PlayAll)
        .StaticMethod("Clear", &Tweens::Clear, Defaults(false))
        .StaticMethod("ClearCachedTweens", &Tweens::ClearCachedTweens)
        .StaticMethod("IsTweening", &Tweens::IsTweening)
        .StaticProperty("activeCount", [] { return Tweens::ActiveCount(); })
        .StaticField("defaultEase", &Tweens::defaultEase)
        .StaticField("defaultAutoKill", &Tweens::defaultAutoKill)
        .StaticField("defaultRecyclable", &Tweens::defaultRecyclable)
        .StaticMethod("Move", &Tweens::Move)
        .StaticMethod("LocalMove", &Tweens::LocalMove)
        .StaticMethod("LocalMoveX", &Tweens::LocalMoveX)
        .StaticMethod("LocalMoveY", &Tweens::LocalMoveY)
        .StaticMethod("Scale", &Tweens::Scale)
        .StaticMethod("ScaleUniform", &Tweens::ScaleUniform)
        .StaticMethod("ScaleX", &Tweens::ScaleX)
        .StaticMethod("ScaleY", &Tweens::ScaleY)
        .StaticMethod("LocalRotate", &Tweens::LocalRotate)
        .StaticMethod("AnchorPos", &Tweens::AnchorPos)
        .StaticMethod("AnchorPosX", &Tweens::AnchorPosX)
        .StaticMethod("AnchorPosY", &Tweens::AnchorPosY)
        .StaticMethod("SizeDelta", &Tweens::SizeDelta)
        .StaticMethod("Fade", &Tweens::Fade)
        .StaticMethod("FadeGroup", &Tweens::FadeGroup)
        .StaticMethod("FillAmount", &Tweens::FillAmount)
        .StaticMethod("Color", &Tweens::ColorTo);
}

// The results of ClassOf are dropped, as the calls are made for the registration itself. Tween
// comes before Tweener and Sequence, which name it as their base. A class added to the library
// needs its own line here.
void RegisterTweenClasses() {
    ClassOf<Tween>();
    ClassOf<Tweener>();
    ClassOf<Sequence>();
    ClassOf<Tweens>();
    ClassOf<AnimationClip>();
    ClassOf<AnimationPlayer>();
}

}  // namespace engine::tween
