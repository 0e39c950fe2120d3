#pragma once
// A control that shows one of its options (a text and an optional image) and, when clicked, a list of all
// of them to pick from. The list is `listRoot` (kept inactive while closed); each option's row is a copy of
// `itemTemplate` made under the list's `listContent` (the list itself when unset), with its first text
// label and first image below the row showing the option and its toggle (or button) picking it. Picking
// closes the list; a change of value updates the caption and raises onValueChanged with the new index.
// The value is kept inside the options (0 when there are none).
#include <memory>
#include <string>
#include <vector>

#include "engine/ui/click_event.h"
#include "engine/ui/pointer_handlers.h"
#include "engine/ui/selectable.h"

namespace engine::ui {

class Image;
class RectTransform;
class Sprite;
class TextLabel;

struct DropdownOption {
    std::string text;
    std::shared_ptr<Sprite> image;
};

class Dropdown : public Selectable, public PointerClickHandler {
public:
    static void Describe(ClassBuilder<Dropdown>& c);
    const ClassDescription& Class() const override { return ClassOf<Dropdown>(); }

    std::vector<DropdownOption> options;
    ObjectRef<TextLabel> captionText;
    ObjectRef<Image> captionImage;
    ObjectRef<SceneObject> listRoot;
    ObjectRef<RectTransform> listContent;
    ObjectRef<SceneObject> itemTemplate;
    IntEvent onValueChanged;

    int32_t Value() const { return _value; }
    void SetValue(int32_t value);
    void SetValueWithoutNotify(int32_t value);
    int32_t OptionCount() const { return static_cast<int32_t>(options.size()); }
    void AddOptions(std::vector<std::string> texts);
    void AddOption(std::string text, std::shared_ptr<Sprite> image);
    void ClearOptions();
    std::string OptionText(int32_t index) const;
    // Shows the current option in the caption (after options were changed directly).
    void RefreshShownValue();

    bool IsExpanded() const { return _expanded; }
    void Show();
    void Hide();

    void OnPointerClick(PointerEvent& event) override;
    // Clicks the dropdown without a pointer: same rules as a click.
    void Press();

protected:
    void OnEnable() override { RefreshShownValue(); }
    void OnDisable() override { Hide(); }

private:
    void Set(int32_t value, bool notify);

    int32_t _value = 0;
    bool _expanded = false;
    std::vector<ObjectRef<SceneObject>> _rows;
};

}  // namespace engine::ui

template <>
struct engine::RecordTraits<engine::ui::DropdownOption> {
    static constexpr ValueKind kind = ValueKind::AssetReference;
    static constexpr bool array = false;
    static NamedValue To(const ui::DropdownOption& o);
    static ui::DropdownOption From(const NamedValue& in);
    static bool Accepts(const Value& v);
};
