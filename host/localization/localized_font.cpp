/*
 * Ties a text label to a font preset: the component looks for its label on creation and passes
 * itself to FontManager on start or whenever RefreshFont is called.
 */
#include "host/localization/localized_font.h"

#include "engine/core/scene_object.h"
#include "host/localization/font_manager.h"

namespace Localization {

void LocalizedFont::Describe(engine::ClassBuilder<LocalizedFont>& c) {
    c.Name("LocalizedFont")
        .Namespace("Localization")
        .Base<engine::Component>()
        .Field("fontPreset", &LocalizedFont::fontPreset)
        .Field("targetText", &LocalizedFont::targetText)
        .Method("RefreshFont", &LocalizedFont::RefreshFont);
}

void LocalizedFont::OnCreate() {
    // A label assigned beforehand wins; only an empty reference is filled from this object.
    if (!targetText) targetText = GetComponent<engine::ui::TextLabel>();
}

void LocalizedFont::OnStart() {
    RefreshFont();
}

void LocalizedFont::RefreshFont() {
    Managers::FontManager::Instance().SetFontPreset(this);
}

engine::ui::TextLabel* LocalizedFont::Label() {
    // Searched again because the label may be asked for before OnCreate has run or be added after
    // it.
    if (!targetText) targetText = GetComponent<engine::ui::TextLabel>();
    return targetText.Get();
}

}  // namespace Localization
