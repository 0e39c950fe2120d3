/*
 * Calls ClassOf once for each listed type and discards the returned description, because the call
 * is wanted for its side effect of making the type known to the registry. A type missing from this
 * list could be looked up by name only after some other C++ code had asked for its description, so
 * a new control or asset type needs its own line here.
 */
#include "engine/ui/ui_classes.h"

#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/canvas_group.h"
#include "engine/ui/click_event.h"
#include "engine/ui/dropdown.h"
#include "engine/ui/event_system.h"
#include "engine/ui/font_asset.h"
#include "engine/ui/graphic.h"
#include "engine/ui/image.h"
#include "engine/ui/input_field.h"
#include "engine/ui/layout_group.h"
#include "engine/ui/mask.h"
#include "engine/ui/material_asset.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/scroll_view.h"
#include "engine/ui/selectable.h"
#include "engine/ui/slider.h"
#include "engine/ui/sprite.h"
#include "engine/ui/sprite_atlas.h"
#include "engine/ui/text_label.h"
#include "engine/ui/texture.h"
#include "engine/ui/toggle.h"

namespace engine::ui {

void RegisterUiClasses() {
    ClassOf<RectTransform>();
    ClassOf<Canvas>();
    ClassOf<CanvasGroup>();
    ClassOf<Graphic>();
    ClassOf<Image>();
    ClassOf<TextLabel>();
    ClassOf<Selectable>();
    // Event types are listed beside the controls because they are described classes in their own
    // right: Toggle, for one, holds a BoolEvent as a field.
    ClassOf<ClickEvent>();
    ClassOf<Button>();
    ClassOf<BoolEvent>();
    ClassOf<FloatEvent>();
    ClassOf<IntEvent>();
    ClassOf<StringEvent>();
    ClassOf<Vector2Event>();
    ClassOf<Toggle>();
    ClassOf<ToggleGroup>();
    ClassOf<DirectedControl>();
    ClassOf<Slider>();
    ClassOf<Scrollbar>();
    ClassOf<ScrollView>();
    ClassOf<InputField>();
    ClassOf<Dropdown>();
    ClassOf<LayoutGroup>();
    ClassOf<HorizontalOrVerticalLayoutGroup>();
    ClassOf<HorizontalLayoutGroup>();
    ClassOf<VerticalLayoutGroup>();
    ClassOf<GridLayoutGroup>();
    ClassOf<LayoutRebuilder>();
    ClassOf<EventSystem>();
    ClassOf<Texture>();
    ClassOf<Sprite>();
    ClassOf<SpriteAtlas>();
    ClassOf<FontAsset>();
    ClassOf<MaterialAsset>();
    ClassOf<Mask>();
}

}  // namespace engine::ui
