/*
 * Turns a clip's JSON into an AnimationClip and answers what a curve's value is at a given time.
 * Load wraps the raw bytes in a view, Parse builds the clip field by field, and the first bad
 * field throws through Fail, so a caller gets a complete clip or an exception. Length is read
 * before events because event times are checked against it. Parse also establishes what playback
 * leans on: curves with at least one key, keys in time order, and events sorted by time. Evaluate
 * and AnimationPlayer then read the clip without checking these again.
 */
#include "engine/tween/animation_clip.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "engine/content/catalog_data.h"
#include "engine/content/content_error.h"

namespace engine::tween {

namespace {

// Pairs the spelling used in clip files with its enum value. The one table serves both directions:
// Parse searches it by name and PropertyName by value, so a new property needs a row here as well
// as an enum entry.
struct PropertyEntry {
    const char* name;
    AnimatedProperty property;
};
constexpr PropertyEntry kProperties[] = {
    {"localPosition.x", AnimatedProperty::LocalPositionX},
    {"localPosition.y", AnimatedProperty::LocalPositionY},
    {"localPosition.z", AnimatedProperty::LocalPositionZ},
    {"localScale.x", AnimatedProperty::LocalScaleX},
    {"localScale.y", AnimatedProperty::LocalScaleY},
    {"localScale.z", AnimatedProperty::LocalScaleZ},
    {"localEulerAngles.x", AnimatedProperty::LocalEulerX},
    {"localEulerAngles.y", AnimatedProperty::LocalEulerY},
    {"localEulerAngles.z", AnimatedProperty::LocalEulerZ},
    {"anchoredPosition.x", AnimatedProperty::AnchoredPositionX},
    {"anchoredPosition.y", AnimatedProperty::AnchoredPositionY},
    {"sizeDelta.x", AnimatedProperty::SizeDeltaX},
    {"sizeDelta.y", AnimatedProperty::SizeDeltaY},
    {"anchorMin.x", AnimatedProperty::AnchorMinX},
    {"anchorMin.y", AnimatedProperty::AnchorMinY},
    {"anchorMax.x", AnimatedProperty::AnchorMaxX},
    {"anchorMax.y", AnimatedProperty::AnchorMaxY},
    {"alpha", AnimatedProperty::Alpha},
    {"color.r", AnimatedProperty::ColorR},
    {"color.g", AnimatedProperty::ColorG},
    {"color.b", AnimatedProperty::ColorB},
    {"color.a", AnimatedProperty::ColorA},
    {"fillAmount", AnimatedProperty::FillAmount},
};

// Builds the "source: field: reason" message. Being noreturn, it lets the parsing code use a value
// straight after its check without an else branch.
[[noreturn]] void Fail(std::string_view source, const std::string& field, const std::string& reason) {
    throw std::invalid_argument(std::string(source) + ": " + field + ": " + reason);
}

// Integers are accepted as well as decimals, since GetDouble converts any JSON number. The
// finiteness check is made on the double, before it is narrowed to float.
float Number(const rapidjson::Value& v, std::string_view source, const std::string& field) {
    if (!v.IsNumber()) Fail(source, field, "expected a number");
    const double d = v.GetDouble();
    if (!std::isfinite(d)) Fail(source, field, "expected a finite number");
    return static_cast<float>(d);
}

}  // namespace

// Finds the two keys around the time and blends them, linearly or as a cubic. The curve holds its
// first and last values outside the keys, and a curve without keys gives 0.
float AnimationCurve::Evaluate(float time) const {
    if (keys.empty()) return 0.0f;
    if (time <= keys.front().time) return keys.front().value;
    if (time >= keys.back().time) return keys.back().value;
    // Finds the first key strictly later than the time. The two checks above put the time strictly
    // inside the key range, so both this key and the one before it exist. With keys at 0, 0.5, 0.5
    // and 1, time 0.5 picks the key at 1 and the second key at 0.5, so the curve steps to that
    // second key's value exactly at 0.5.
    auto next = std::upper_bound(keys.begin(), keys.end(), time, [](float t, const Keyframe& k) { return t < k.time; });
    const Keyframe& b = *next;
    const Keyframe& a = *(next - 1);
    const float span = b.time - a.time;
    // Keeps the division below from ever seeing a zero or negative span.
    if (span <= 0.0f) return b.value;
    // Fraction of the way from a to b: keys [0, -200] and [0.5, 0] at time 0.25 give 0.5, and so
    // -100 when linear.
    const float t = (time - a.time) / span;
    // One key without tangents is enough to make the stretch linear.
    if (!(a.hasTangents && b.hasTangents)) return a.value + (b.value - a.value) * t;
    const float t2 = t * t, t3 = t2 * t;
    // Tangents are slopes per second while t runs from 0 to 1, so each is multiplied by the span.
    // Going from 0 to 10 over 2 seconds, with an out tangent of 4 and an in tangent of 0, the
    // midpoint is 5 from the values plus 0.125 * 2 * 4 = 1, giving 6.
    return (2 * t3 - 3 * t2 + 1) * a.value + (t3 - 2 * t2 + t) * span * a.outTangent + (-2 * t3 + 3 * t2) * b.value +
           (t3 - t2) * span * b.inTangent;
}

std::string_view AnimationClip::PropertyName(AnimatedProperty p) {
    for (const PropertyEntry& e : kProperties)
        if (e.property == p) return e.name;
    return {};
}

// Length and the two counts are registered with a getter alone; wrapMode is registered as a field.
void AnimationClip::Describe(ClassBuilder<AnimationClip>& c) {
    c.Name("AnimationClip")
        .Namespace("Engine")
        .Property("length", &AnimationClip::Length)
        .Property("curveCount", &AnimationClip::CurveCount)
        .Property("eventCount", &AnimationClip::EventCount)
        .Field("wrapMode", &AnimationClip::wrapMode)
        .Enum<WrapMode>("WrapMode",
                        {{"Once", WrapMode::Once}, {"Loop", WrapMode::Loop}, {"PingPong", WrapMode::PingPong}});
}

// Checks run in file-format order and stop at the first failure. Missing "wrapMode", "curves" and
// "events" are allowed and leave the clip's defaults, while "length" is required.
std::shared_ptr<AnimationClip> AnimationClip::Parse(std::string_view json, std::string_view source) {
    rapidjson::Document doc;
    // The iterative parser keeps its nesting state on the heap instead of recursing, so deeply
    // nested input does not use up the call stack.
    doc.Parse<rapidjson::kParseIterativeFlag>(json.data(), json.size());
    // The parser reports a byte offset; it is turned into a line number so the message points to a
    // place an editor can show.
    if (doc.HasParseError())
        Fail(source, "line " + std::to_string(content::LineOfOffset(json, doc.GetErrorOffset())),
             rapidjson::GetParseError_En(doc.GetParseError()));
    if (!doc.IsObject()) Fail(source, "(top)", "expected an object");
    auto clip = std::make_shared<AnimationClip>();

    auto length = doc.FindMember("length");
    if (length == doc.MemberEnd()) Fail(source, "length", "missing");
    clip->length = Number(length->value, source, "length");
    if (clip->length < 0.0f) Fail(source, "length", "must not be negative");

    if (auto wrap = doc.FindMember("wrapMode"); wrap != doc.MemberEnd()) {
        const std::string mode = wrap->value.IsString() ? wrap->value.GetString() : "";
        if (mode == "Once")
            clip->wrapMode = WrapMode::Once;
        else if (mode == "Loop")
            clip->wrapMode = WrapMode::Loop;
        else if (mode == "PingPong")
            clip->wrapMode = WrapMode::PingPong;
        else
            Fail(source, "wrapMode", "expected \"Once\", \"Loop\" or \"PingPong\"");
    }

    if (auto curves = doc.FindMember("curves"); curves != doc.MemberEnd()) {
        if (!curves->value.IsArray()) Fail(source, "curves", "expected a list");
        for (rapidjson::SizeType i = 0; i < curves->value.Size(); ++i) {
            // The label grows with the nesting, so a bad number is reported as, for example,
            // "curves[2].keys[0][1]".
            const std::string at = "curves[" + std::to_string(i) + "]";
            const rapidjson::Value& c = curves->value[i];
            if (!c.IsObject()) Fail(source, at, "expected an object");
            AnimationCurve curve;
            if (auto p = c.FindMember("path"); p != c.MemberEnd()) {
                if (!p->value.IsString()) Fail(source, at + ".path", "expected a string");
                curve.path = p->value.GetString();
            }
            auto prop = c.FindMember("property");
            if (prop == c.MemberEnd() || !prop->value.IsString())
                Fail(source, at + ".property", "expected a property name");
            const std::string name = prop->value.GetString();
            // Names must match the table exactly, including case.
            auto known = std::find_if(std::begin(kProperties), std::end(kProperties),
                                      [&](const PropertyEntry& e) { return name == e.name; });
            if (known == std::end(kProperties)) Fail(source, at + ".property", "no animatable property '" + name + "'");
            curve.property = known->property;
            auto keys = c.FindMember("keys");
            // An empty list is refused too, so a parsed curve never reaches Evaluate's no-keys
            // answer.
            if (keys == c.MemberEnd() || !keys->value.IsArray() || keys->value.Empty())
                Fail(source, at + ".keys", "expected a list of at least one key");
            for (rapidjson::SizeType k = 0; k < keys->value.Size(); ++k) {
                const std::string keyAt = at + ".keys[" + std::to_string(k) + "]";
                const rapidjson::Value& key = keys->value[k];
                // Three elements are refused: tangents come as a pair or not at all.
                if (!key.IsArray() || (key.Size() != 2 && key.Size() != 4))
                    Fail(source, keyAt, "expected [time, value] or [time, value, in, out]");
                Keyframe kf;
                kf.time = Number(key[0], source, keyAt + "[0]");
                kf.value = Number(key[1], source, keyAt + "[1]");
                if (key.Size() == 4) {
                    kf.inTangent = Number(key[2], source, keyAt + "[2]");
                    kf.outTangent = Number(key[3], source, keyAt + "[3]");
                    kf.hasTangents = true;
                }
                // Keys are checked rather than sorted, because Evaluate's binary search needs them
                // in order. Equal times pass, which is how a clip writes a sudden step.
                if (!curve.keys.empty() && kf.time < curve.keys.back().time)
                    Fail(source, keyAt, "keys must be in time order");
                curve.keys.push_back(kf);
            }
            clip->curves.push_back(std::move(curve));
        }
    }

    if (auto events = doc.FindMember("events"); events != doc.MemberEnd()) {
        if (!events->value.IsArray()) Fail(source, "events", "expected a list");
        for (rapidjson::SizeType i = 0; i < events->value.Size(); ++i) {
            const std::string at = "events[" + std::to_string(i) + "]";
            const rapidjson::Value& e = events->value[i];
            if (!e.IsObject()) Fail(source, at, "expected an object");
            AnimationEvent event;
            auto time = e.FindMember("time");
            if (time == e.MemberEnd()) Fail(source, at + ".time", "missing");
            event.time = Number(time->value, source, at + ".time");
            // Both ends are allowed: in a clip of length 1, events at 0 and at 1 are valid.
            if (event.time < 0.0f || event.time > clip->length) Fail(source, at + ".time", "outside the clip");
            auto fn = e.FindMember("function");
            if (fn == e.MemberEnd() || !fn->value.IsString() || fn->value.GetStringLength() == 0)
                Fail(source, at + ".function", "expected the name of an operation");
            event.function = fn->value.GetString();
            if (auto arg = e.FindMember("argument"); arg != e.MemberEnd()) {
                if (!arg->value.IsString()) Fail(source, at + ".argument", "expected a string");
                event.argument = arg->value.GetString();
                // Kept apart from the text itself, so the player can tell an event with no
                // argument from one whose argument is empty.
                event.hasArgument = true;
            }
            clip->events.push_back(std::move(event));
        }
        // Unlike keys, events may be listed in any order. The stable sort keeps events at the same
        // time in the order the file lists them, which is also the order they fire in when playing
        // forwards.
        std::stable_sort(clip->events.begin(), clip->events.end(),
                         [](const AnimationEvent& a, const AnimationEvent& b) { return a.time < b.time; });
    }
    return clip;
}

// Parses in place, without copying the bytes into a string first; the explicit size means they
// need no terminating zero. The clip is named after the entry's address, whichever name error
// messages use.
std::shared_ptr<Asset> AnimationClip::Load(std::span<const std::byte> bytes, const content::CatalogEntry& entry,
                                           content::LoadContext&) {
    const std::string_view json(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Errors name the path when there is one and fall back to the address.
    const std::string source = entry.path.empty() ? entry.address : entry.path;
    try {
        auto clip = Parse(json, source);
        clip->SetName(entry.address);
        return clip;
    } catch (const std::invalid_argument& e) {
        // Only the failures raised as invalid_argument are translated to the content system's
        // error type; other exceptions pass through unchanged.
        throw content::ContentError("animation clip " + std::string(e.what()));
    }
}

}  // namespace engine::tween
