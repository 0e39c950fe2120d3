#pragma once
// A list header with two modes: in search mode a text field reports its lower-cased text once typing has
// paused for searchWhileTypingDelay seconds (or at once when the edit ends); in sort mode a dropdown
// reports the chosen sort order. Disabling the bar keeps the player's text: it is there again, and not
// reported anew, when the bar comes back.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/object.h"

namespace engine {
class SceneObject;
}
namespace engine::ui {
class InputField;
}

namespace UI::Components {

class SearchBar : public engine::Component {
public:
    static void Describe(engine::ClassBuilder<SearchBar>& c);
    const engine::ClassDescription& Class() const override { return engine::ClassOf<SearchBar>(); }

    SearchBar() { EnableTicks(engine::kFrameTick); }

    engine::ObjectRef<engine::SceneObject> searchContainer;
    engine::ObjectRef<engine::SceneObject> sortContainer;
    engine::ObjectRef<engine::ui::InputField> inputField;
    float searchWhileTypingDelay = 4.0f;
    std::function<void(std::string)> onSearchInputChange;
    std::function<void(int32_t)> onSortChanged;
    std::function<void(bool)> onModeChanged;

    // The options' texts; the caption shows the first. The index is selected even for an empty list.
    void InitDropDown(std::vector<std::string> options, int32_t initIndex = 0);
    void OnDropDownValueChanged(int32_t index);
    std::string GetText() const;
    void ResetInput();
    void OnClickedToggleButton();
    void OnValueChanged(std::string text);
    void OnEndEditing(std::string text);
    void OnSelect(std::string text);
    void OnDeselect(std::string text);

    bool IsTyping() const { return _isTyping; }
    bool SearchMode() const { return _searchMode; }
    const std::string& CurrentSearchString() const { return _currentSearchString; }

protected:
    void OnCreate() override;
    void Tick() override;

private:
    void EndSearch();
    void ShowPlaceholder(bool show);

    bool _isTyping = false;
    float _currentDelay = 0;
    std::string _currentSearchString;
    bool _searchMode = true;
};

}  // namespace UI::Components
