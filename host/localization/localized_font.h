#pragma once
// Puts the current language's font and style of a preset on a text label when the component starts.
// A later language change does not reach labels already shown: they keep their font until made again.
#include "engine/core/component.h"
#include "engine/core/reflection.h"
#include "engine/ui/text_label.h"
#include "host/localization/font_preset.h"

namespace Localization {

class LocalizedFont : public engine::Component {
public:
    static void Describe(engine::ClassBuilder<LocalizedFont>& c);
    const engine::ClassDescription& Class() const override { return engine::ClassOf<LocalizedFont>(); }

    Managers::FontPreset fontPreset = Managers::FontPreset::DefaultFont_normal;
    engine::ObjectRef<engine::ui::TextLabel> targetText;  // none: the label on this component's object

    // Hands this component to FontManager.SetFontPreset.
    void RefreshFont();
    // targetText, or else the label on this component's object; null when there is neither.
    engine::ui::TextLabel* Label();

protected:
    void OnCreate() override;
    void OnStart() override;
};

}  // namespace Localization
