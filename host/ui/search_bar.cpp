/*
 * Turns edits of a text field into search reports and switches between a search and a sort
 * container. Each change of the text restarts a countdown that Tick advances; when it runs out, or
 * the edit ends, EndSearch reads the field, normalises the text and compares it with the last
 * reported string before calling out. Sorting and mode changes are passed straight to their
 * callbacks.
 */
#include "host/ui/search_bar.h"

#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/ui/dropdown.h"
#include "engine/ui/graphic.h"
#include "engine/ui/input_field.h"

namespace UI::Components {

void SearchBar::Describe(engine::ClassBuilder<SearchBar>& c) {
    using S = SearchBar;
    c.Name("SearchBar")
        .Namespace("UI.Components")
        .Base<engine::Component>()
        .Field("searchContainer", &S::searchContainer)
        .Field("sortContainer", &S::sortContainer)
        .Field("inputField", &S::inputField)
        .Field("searchWhileTypingDelay", &S::searchWhileTypingDelay)
        .Property(
            "onSearchInputChange", [](const S& s) { return s.onSearchInputChange; },
            [](S& s, std::function<void(std::string)> f) { s.onSearchInputChange = std::move(f); })
        .Property(
            "onSortChanged", [](const S& s) { return s.onSortChanged; },
            [](S& s, std::function<void(int32_t)> f) { s.onSortChanged = std::move(f); })
        .Property(
            "onModeChanged", [](const S& s) { return s.onModeChanged; },
            [](S& s, std::function<void(bool)> f) { s.onModeChanged = std::move(f); })
        .Method("InitDropDown", &S::InitDropDown, engine::Defaults(0))
        .Method("OnDropDownValueChanged", &S::OnDropDownValueChanged)
        .Method("GetText", &S::GetText)
        .Method("ResetInput", &S::ResetInput)
        .Method("OnClickedToggleButton", &S::OnClickedToggleButton)
        .Method("OnValueChanged", &S::OnValueChanged)
        .Method("OnEndEditing", &S::OnEndEditing)
        .Method("OnSelect", &S::OnSelect)
        .Method("OnDeselect", &S::OnDeselect);
}

void SearchBar::OnCreate() {
    if (auto* field = inputField.Get()) {
        // The listeners hold an ObjectRef and not a bare this, because the field may outlive the
        // bar; a call that arrives when the reference yields null is dropped.
        engine::ObjectRef<SearchBar> self(this);
        field->onEndEdit.AddListener([self](std::string t) {
            if (auto* s = self.Get()) s->OnEndEditing(std::move(t));
        });
        field->onSelect.AddListener([self](std::string t) {
            if (auto* s = self.Get()) s->OnSelect(std::move(t));
        });
        field->onDeselect.AddListener([self](std::string t) {
            if (auto* s = self.Get()) s->OnDeselect(std::move(t));
        });
        field->onValueChanged.AddListener([self](std::string t) {
            if (auto* s = self.Get()) s->OnValueChanged(std::move(t));
        });
    }
    // Matches the initial _searchMode of true; the two must agree, or the first toggle would show
    // the wrong container.
    if (auto* o = searchContainer.Get()) o->SetActive(true);
    if (auto* o = sortContainer.Get()) o->SetActive(false);
}

void SearchBar::OnValueChanged(std::string) {
    _isTyping = true;
    // Starting again from 0 makes the delay count from the latest change, so steady typing holds
    // the report back.
    _currentDelay = 0;
}

void SearchBar::Tick() {
    if (!_isTyping) return;
    _currentDelay += engine::Time::deltaTime;
    if (_currentDelay < searchWhileTypingDelay) return;
    EndSearch();
    // EndSearch has cleared the flag. Setting it again keeps Tick checking once per delay until
    // the edit ends; text that has not changed since is filtered out in EndSearch.
    _isTyping = true;
    _currentDelay = 0;
}

void SearchBar::OnEndEditing(std::string) {
    EndSearch();
}

// Lower-cases ASCII letters only; other bytes, such as those of UTF-8 sequences, pass unchanged.
// Changing "Foo" to "foo" therefore reports nothing, and neither does an empty field before any
// report.
void SearchBar::EndSearch() {
    _isTyping = false;
    _currentDelay = 0;
    std::string t = GetText();
    for (char& ch : t)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    if (t == _currentSearchString) return;
    // Stored before the callback, so a callback that ends the search again with the same text does
    // not report it twice.
    _currentSearchString = t;
    if (onSearchInputChange) onSearchInputChange(t);
}

std::string SearchBar::GetText() const {
    return inputField ? inputField->Text() : std::string();
}

void SearchBar::ShowPlaceholder(bool show) {
    if (auto* field = inputField.Get())
        if (auto* placeholder = field->placeholder.Get()) placeholder->Owner().SetActive(show);
}

void SearchBar::OnSelect(std::string) {
    ShowPlaceholder(false);
}
// The hint comes back only over an empty field; otherwise it would cover the text.
void SearchBar::OnDeselect(std::string) {
    ShowPlaceholder(GetText().empty());
}

void SearchBar::ResetInput() {
    if (auto* field = inputField.Get()) field->SetText("");
    ShowPlaceholder(true);
}

void SearchBar::OnClickedToggleButton() {
    _searchMode = !_searchMode;
    if (auto* o = searchContainer.Get()) o->SetActive(_searchMode);
    if (auto* o = sortContainer.Get()) o->SetActive(!_searchMode);
    if (onModeChanged) onModeChanged(_searchMode);
}

// Looks the dropdown up under sortContainer on each call; without one the options are silently
// dropped. Old options are cleared first, so a repeated call replaces the list and does not extend
// it.
void SearchBar::InitDropDown(std::vector<std::string> options, int32_t initIndex) {
    auto* container = sortContainer.Get();
    auto* dropdown = container ? container->GetComponentInChildren<engine::ui::Dropdown>(true) : nullptr;
    if (!dropdown) return;
    dropdown->ClearOptions();
    if (!options.empty()) dropdown->AddOptions(std::move(options));
    dropdown->SetValue(initIndex);
    dropdown->RefreshShownValue();
}

// OnCreate adds no listener to the dropdown, so this call has to come from outside the class.
void SearchBar::OnDropDownValueChanged(int32_t index) {
    if (onSortChanged) onSortChanged(index);
}

}  // namespace UI::Components
