#pragma once
// An animation clip: keyframed curves that drive properties of an object and its descendants over a
// length of time, and named events at points on the clip. It is a content type of its own ("animation"):
//   {"length": 1.0, "wrapMode": "Once" | "Loop" | "PingPong",
//    "curves": [{"path": "Panel/Title", "property": "anchoredPosition.y",
//                "keys": [[0, -200], [0.5, 0, 0, 0]]}],          // [time, value] or [time, value, in, out]
//    "events": [{"time": 1.0, "function": "OnFinished"}, {"time": 0.5, "function": "Say", "argument": "hi"}]}
// A key with tangents (slopes in value per second) on both sides of a stretch makes that stretch a cubic
// Hermite; otherwise values are interpolated linearly. Before the first key and after the last the curve
// holds. Properties: localPosition.x|y|z, localScale.x|y|z, localEulerAngles.x|y|z (transforms),
// anchoredPosition.x|y, sizeDelta.x|y, anchorMin.x|y, anchorMax.x|y (rectangles), alpha (a canvas group's,
// else the graphic's colour alpha), color.r|g|b|a (graphics), fillAmount (images).
// A malformed clip is refused at load with the file and the field named.
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/reflection.h"

namespace engine::content {
struct CatalogEntry;
class LoadContext;
}  // namespace engine::content

namespace engine::tween {

struct Keyframe {
    float time = 0.0f;
    float value = 0.0f;
    float inTangent = 0.0f;
    float outTangent = 0.0f;
    bool hasTangents = false;
};

enum class AnimatedProperty : int32_t {
    LocalPositionX,
    LocalPositionY,
    LocalPositionZ,
    LocalScaleX,
    LocalScaleY,
    LocalScaleZ,
    LocalEulerX,
    LocalEulerY,
    LocalEulerZ,
    AnchoredPositionX,
    AnchoredPositionY,
    SizeDeltaX,
    SizeDeltaY,
    AnchorMinX,
    AnchorMinY,
    AnchorMaxX,
    AnchorMaxY,
    Alpha,
    ColorR,
    ColorG,
    ColorB,
    ColorA,
    FillAmount,
};

struct AnimationCurve {
    std::string path;  // below the animated object, "" for itself
    AnimatedProperty property = AnimatedProperty::LocalPositionX;
    std::vector<Keyframe> keys;  // by time

    float Evaluate(float time) const;
};

struct AnimationEvent {
    float time = 0.0f;
    std::string function;
    std::string argument;
    bool hasArgument = false;
};

class AnimationClip : public Asset {
public:
    enum class WrapMode : int32_t { Once = 0, Loop = 1, PingPong = 2 };

    static void Describe(ClassBuilder<AnimationClip>& c);

    float length = 0.0f;
    WrapMode wrapMode = WrapMode::Once;
    std::vector<AnimationCurve> curves;
    std::vector<AnimationEvent> events;  // by time

    float Length() const { return length; }
    int32_t CurveCount() const { return static_cast<int32_t>(curves.size()); }
    int32_t EventCount() const { return static_cast<int32_t>(events.size()); }

    // Throws std::invalid_argument "<sourceName>: <field>: <reason>".
    static std::shared_ptr<AnimationClip> Parse(std::string_view json, std::string_view sourceName);
    // "animation" content loader; a bad clip is a ContentError naming the entry's path and the field.
    static std::shared_ptr<Asset> Load(std::span<const std::byte> bytes, const content::CatalogEntry& entry,
                                       content::LoadContext& context);
    // The property name as clips write it, or empty for none.
    static std::string_view PropertyName(AnimatedProperty p);
};

}  // namespace engine::tween
