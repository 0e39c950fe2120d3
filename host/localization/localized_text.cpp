/*
 * Writes looked-up or plain text to a label. SetTextId stores the key and its parameters and then
 * shares RefreshText with OnStart, which does the lookup and formatting. Writing needs a label, so
 * both ways go through RequireLabel, which searches once more before it throws.
 */
#include "host/localization/localized_text.h"

#include <stdexcept>

#include "engine/core/scene_object.h"
#include "host/boot/text_format.h"
#include "host/localization/localization_manager.h"
#include "host/localization/optional_argument.h"

namespace Localization {

void LocalizedText::Describe(engine::ClassBuilder<LocalizedText>& c) {
    c.Name("LocalizedText")
        .Namespace("Localization")
        .Base<engine::Component>()
        .Field("targetText", &LocalizedText::targetText)
        .Field("staticText", &LocalizedText::staticText)
        .Field("textId", &LocalizedText::textId)
        .Method("SetTextId", &LocalizedText::SetTextId, engine::Defaults(std::optional<std::vector<std::string>>{}))
        .Method("SetPlainText", &LocalizedText::SetPlainText);
}

void LocalizedText::OnCreate() {
    if (!targetText) targetText = GetComponent<engine::ui::TextLabel>();
}

void LocalizedText::OnStart() {
    if (staticText) RefreshText();
}

void LocalizedText::SetTextId(std::string aTextId, std::optional<std::vector<std::string>> param) {
    textId = std::move(aTextId);
    _param = std::move(param);
    RefreshText();
}

void LocalizedText::SetPlainText(std::string_view plainText) {
    // The stored key is untouched, so a later RefreshText replaces this text if textId is not
    // empty.
    RequireLabel().text = std::string(plainText);
}

void LocalizedText::RefreshText() {
    // Checked before the label is required, so a component with neither key nor label does not
    // throw.
    if (textId.empty()) return;
    engine::ui::TextLabel& label = RequireLabel();
    std::string text = Managers::LocalizationManager::Instance().GetLocalizedText(textId);
    // Tests whether a list was given, not whether it has entries: an empty list still goes through
    // FormatText. With the parameter "5", "Level {0}" becomes "Level 5".
    if (_param) {
        std::vector<host::FormatArg> args(_param->begin(), _param->end());
        text = host::FormatText(text, args);
    }
    label.text = std::move(text);
}

engine::ui::TextLabel& LocalizedText::RequireLabel() {
    if (!targetText) targetText = GetComponent<engine::ui::TextLabel>();
    if (auto* label = targetText.Get()) return *label;
    throw std::logic_error("LocalizedText on '" + Owner().Name() + "' has no text label");
}

}  // namespace Localization
