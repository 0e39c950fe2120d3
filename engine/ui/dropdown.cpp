/*
 * Keeps a chosen index inside the options, mirrors it in the caption and builds the pick list anew
 * each time it opens. Value changes by index go through Set, which clamps, refreshes the caption
 * and then notifies. Show makes one row per option and ties it to its index; picking a row sets
 * the value and calls Hide, which destroys the rows. The record traits at the end convert an
 * option to and from a named value, with the text as the name and the sprite as the value.
 */
#include "engine/ui/dropdown.h"

#include "engine/core/scene_object.h"
#include "engine/ui/button.h"
#include "engine/ui/image.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/sprite.h"
#include "engine/ui/text_label.h"
#include "engine/ui/toggle.h"

namespace engine::ui {

void Dropdown::Describe(ClassBuilder<Dropdown>& c) {
    c.Name("Dropdown")
        .Namespace("Engine")
        .Base<Selectable>()
        .RecordList("options", &Dropdown::options)
        .Field("captionText", &Dropdown::captionText)
        .Field("captionImage", &Dropdown::captionImage)
        .Field("listRoot", &Dropdown::listRoot)
        .Field("listContent", &Dropdown::listContent)
        .Field("itemTemplate", &Dropdown::itemTemplate)
        .Property("value", &Dropdown::Value, &Dropdown::SetValue)
        .Property("optionCount", &Dropdown::OptionCount)
        .Property("isExpanded", &Dropdown::IsExpanded)
        .Property("onValueChanged", [](const Dropdown& d) { return const_cast<IntEvent*>(&d.onValueChanged); })
        .RecordListOf<PersistentCall>(
            "onValueChangedListeners", [](Dropdown & d) -> auto& { return d.onValueChanged.PersistentCalls(); })
        .Method("SetValueWithoutNotify", &Dropdown::SetValueWithoutNotify)
        .Method("AddOptions", &Dropdown::AddOptions)
        .Method("AddOption", &Dropdown::AddOption)
        .Method("ClearOptions", &Dropdown::ClearOptions)
        .Method("GetOptionText", &Dropdown::OptionText)
        .Method("RefreshShownValue", &Dropdown::RefreshShownValue)
        .Method("Show", &Dropdown::Show)
        .Method("Hide", &Dropdown::Hide)
        .Method("Press", &Dropdown::Press);
}

void Dropdown::SetValue(int32_t value) {
    Set(value, true);
}
void Dropdown::SetValueWithoutNotify(int32_t value) {
    Set(value, false);
}

void Dropdown::Set(int32_t value, bool notify) {
    // With 3 options, 7 becomes 2 and -1 becomes 0. No options is a case of its own, since
    // std::clamp must not be given an upper bound of -1 below its lower bound of 0.
    const int32_t clamped = options.empty() ? 0 : std::clamp(value, 0, OptionCount() - 1);
    const bool changed = clamped != _value;
    _value = clamped;
    // Runs even when the value is unchanged, as the option's text may differ, and before the
    // event, so listeners find the caption up to date.
    RefreshShownValue();
    if (changed && notify) onValueChanged.Invoke(_value);
}

void Dropdown::AddOptions(std::vector<std::string> texts) {
    for (std::string& t : texts) options.push_back({std::move(t), nullptr});
    RefreshShownValue();
}

void Dropdown::AddOption(std::string text, std::shared_ptr<Sprite> image) {
    options.push_back({std::move(text), std::move(image)});
    RefreshShownValue();
}

// The value drops to 0 without raising onValueChanged.
void Dropdown::ClearOptions() {
    options.clear();
    _value = 0;
    RefreshShownValue();
}

std::string Dropdown::OptionText(int32_t index) const {
    // Unlike setting the value, asking for an index out of range throws instead of clamping.
    if (index < 0 || index >= OptionCount())
        throw std::out_of_range("Dropdown option " + std::to_string(index) + " does not exist (it has " +
                                std::to_string(options.size()) + ")");
    return options[static_cast<size_t>(index)].text;
}

void Dropdown::RefreshShownValue() {
    // The index is checked again because `options` is public and may have shrunk since the value
    // was set; the caption is then blanked.
    const DropdownOption* shown =
        _value >= 0 && _value < OptionCount() ? &options[static_cast<size_t>(_value)] : nullptr;
    if (TextLabel* label = captionText.Get()) label->text = shown ? shown->text : std::string();
    if (Image* image = captionImage.Get()) {
        image->sprite = shown ? shown->image : nullptr;
        // Disabled when there is no sprite to show, and enabled again once an option has one.
        image->SetEnabled(shown && shown->image);
    }
}

void Dropdown::OnPointerClick(PointerEvent& event) {
    event.Use();
    Press();
}

void Dropdown::Press() {
    if (!IsInteractable()) return;
    if (_expanded)
        Hide();
    else
        Show();
}

void Dropdown::Show() {
    SceneObject* root = listRoot.Get();
    SceneObject* item = itemTemplate.Get();
    // Opening twice would add a second set of rows, so an open list is left as it is.
    if (_expanded || !root || !item || !IsActiveAndEnabled()) return;
    Transform* parent = listContent.Get() ? static_cast<Transform*>(listContent.Get()) : &root->GetTransform();
    // Switched off so the template does not show among the options; each copy is switched on once
    // it is filled in.
    item->SetActive(false);
    for (size_t i = 0; i < options.size(); ++i) {
        SceneObject* row = SceneObject::Instantiate(*item, parent);
        row->SetName(item->Name() + " " + std::to_string(i) + ": " + options[i].text);
        if (auto* label = row->GetComponentInChildren<TextLabel>(true)) label->text = options[i].text;
        // An option without an image leaves the row with the template's own sprite.
        if (auto* image = row->GetComponentInChildren<Image>(true); image && options[i].image)
            image->sprite = options[i].image;
        const int32_t index = static_cast<int32_t>(i);
        if (auto* toggle = row->GetComponentInChildren<Toggle>(true)) {
            // Done before the listener is added and without notifying, so marking the current row
            // is not taken for a pick.
            toggle->SetIsOnWithoutNotify(index == _value);
            toggle->onValueChanged.AddListener([this, index](bool on) {
                // Toggles also report being switched off; only switching on is a pick.
                if (!on) return;
                SetValue(index);
                Hide();
            });
        } else if (auto* button = row->GetComponentInChildren<Button>(true)) {
            button->onClick.AddListener([this, index] {
                // Set before closing, so onValueChanged listeners run while the list is still
                // expanded.
                SetValue(index);
                Hide();
            });
        }
        row->SetActive(true);
        _rows.emplace_back(row);
    }
    root->SetActive(true);
    _expanded = true;
}

void Dropdown::Hide() {
    if (!_expanded) return;
    // Cleared first, so a call to Hide during the teardown returns at once.
    _expanded = false;
    for (auto& row : _rows)
        if (SceneObject* o = row.Get()) SceneObject::Destroy(o);
    _rows.clear();
    if (SceneObject* root = listRoot.Get()) root->SetActive(false);
}

}  // namespace engine::ui

namespace engine {

NamedValue RecordTraits<ui::DropdownOption>::To(const ui::DropdownOption& o) {
    NamedValue out{o.text, {}, {}};
    // Without an image the value stays empty, which From reads back as a null sprite.
    if (o.image) out.value = std::static_pointer_cast<Asset>(o.image);
    return out;
}

ui::DropdownOption RecordTraits<ui::DropdownOption>::From(const NamedValue& in) {
    ui::DropdownOption o{in.name, nullptr};
    if (auto* asset = std::get_if<std::shared_ptr<Asset>>(&in.value)) {
        o.image = std::dynamic_pointer_cast<ui::Sprite>(*asset);
        // Throws only when an asset is present but is not a sprite; a null asset gives an option
        // without an image.
        if (*asset && !o.image) throw ValueError("dropdown option '" + in.name + "' needs a sprite for its image");
    }
    return o;
}

bool RecordTraits<ui::DropdownOption>::Accepts(const Value& v) {
    // An empty value is accepted because the image is optional.
    if (std::holds_alternative<std::monostate>(v)) return true;
    auto* asset = std::get_if<std::shared_ptr<Asset>>(&v);
    return asset && std::dynamic_pointer_cast<ui::Sprite>(*asset);
}

}  // namespace engine
