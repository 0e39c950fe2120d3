#pragma once
// The editor-configured named values a script-bound component hands its instance table: one record kind per
// value type, each a plain GenericField of that type (the kinds add nothing; they exist so that each list has
// its own name in templates and tools).
#include <memory>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/core/reflection.h"
#include "engine/core/scene_object.h"
#include "engine/tween/animation_player.h"
#include "engine/ui/button.h"
#include "engine/ui/image.h"
#include "engine/ui/input_field.h"
#include "engine/ui/layout_group.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/scroll_view.h"
#include "engine/ui/sprite.h"
#include "engine/ui/text_label.h"
#include "engine/ui/toggle.h"

namespace Localization {
class LocalizedText;
}
class LuaBehaviour;

template <class V>
struct GenericField {
    std::string name;
    V value{};
};

using SceneObjectRef = engine::ObjectRef<engine::SceneObject>;
using SpritePtr = std::shared_ptr<engine::ui::Sprite>;

struct LuaSceneObject : GenericField<SceneObjectRef> {};
struct LuaSceneObjectArray : GenericField<std::vector<SceneObjectRef>> {};
struct LuaSprite : GenericField<SpritePtr> {};
struct LuaSpriteArray : GenericField<std::vector<SpritePtr>> {};
struct LuaBoolean : GenericField<bool> {};
struct LuaNumber : GenericField<float> {};
struct LuaString : GenericField<std::string> {};
struct LuaColor : GenericField<engine::Color> {};
struct LuaText : GenericField<engine::ObjectRef<engine::ui::TextLabel>> {};
struct LuaImage : GenericField<engine::ObjectRef<engine::ui::Image>> {};
struct LuaButton : GenericField<engine::ObjectRef<engine::ui::Button>> {};
struct LuaToggle : GenericField<engine::ObjectRef<engine::ui::Toggle>> {};
struct LuaTextInput : GenericField<engine::ObjectRef<engine::ui::InputField>> {};
struct LuaUIRect : GenericField<engine::ObjectRef<engine::ui::RectTransform>> {};
struct LuaScrollView : GenericField<engine::ObjectRef<engine::ui::ScrollView>> {};
struct LuaLocalizedText : GenericField<engine::ObjectRef<Localization::LocalizedText>> {};
struct LuaGridLayout : GenericField<engine::ObjectRef<engine::ui::GridLayoutGroup>> {};
struct LuaVerticalLayout : GenericField<engine::ObjectRef<engine::ui::VerticalLayoutGroup>> {};
// The engine has no snapping page scroller or timeline director yet: those lists hold any component, so
// templates can already name them.
struct LuaPageSnap : GenericField<engine::ObjectRef<engine::Component>> {};
struct LuaBehaviourAdapter : GenericField<engine::ObjectRef<LuaBehaviour>> {};
// A content-catalogue reference is the entry's address.
struct LuaContentReference : GenericField<std::string> {};
// Any engine object: a scene object or component (by reference) or an asset (held).
struct LuaObject {
    std::string name;
    engine::ObjectRef<engine::Object> object;
    std::shared_ptr<engine::Asset> asset;
};

// Templates give an any-object record either an object ("#/path") or an asset ("@address").
template <>
struct engine::RecordTraits<LuaObject> {
    static constexpr ValueKind kind = ValueKind::ObjectReference;
    static constexpr bool array = false;
    static NamedValue To(const LuaObject& r) {
        NamedValue out{r.name, {}, {}};
        if (r.asset)
            out.value = r.asset;
        else
            out.value = r.object.Get();
        return out;
    }
    static LuaObject From(const NamedValue& in) {
        LuaObject r;
        r.name = in.name;
        if (auto* asset = std::get_if<std::shared_ptr<Asset>>(&in.value))
            r.asset = *asset;
        else
            r.object = ObjectRef<Object>(ValueToObject(in.value));
        return r;
    }
    static bool Accepts(const Value& v) {
        return std::holds_alternative<Object*>(v) || std::holds_alternative<std::shared_ptr<Asset>>(v) ||
               std::holds_alternative<std::monostate>(v);
    }
};
struct LuaTimelineDirector : GenericField<engine::ObjectRef<engine::Component>> {};
struct LuaAnimator : GenericField<engine::ObjectRef<engine::tween::AnimationPlayer>> {};
